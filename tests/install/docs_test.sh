#!/usr/bin/env bash
# --version, the man pages and bash completion against each program's own
# --help, so that none of them can drift from the options the program takes.
#   docs_test.sh BIN_DIR MAN_DIR COMPLETION VERSION PROGRAM...
set -u
. "$(dirname "$0")/lib.sh"
bin=$1 man=$2 completion=$3 version=$4
shift 4
programs=("$@")

# The candidates completion offers for the last of the words given.
complete_at() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           _vortimance_complete "$1"; printf "%s " "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
for p in "${programs[@]}"; do
  page=$man/$p.1.gz
  [[ -f $page ]] || { bad "$p: no man page $page"; continue; }
  source=$(gzip -dc "$page")
  # Every page has the sections a reader looks for.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH $section\|\.SH \"$section\"" <<<"$source" || bad "$p: page has no $section section"
  done
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] && ok "$p: page renders without warnings" || bad "$p: man --warnings: $warnings"
  grep -q "^\.TH .*\"vortimance $version\"" <<<"$source" || bad "$p: page does not carry version $version"

  # The show itself takes no options (its command line is one text).
  [[ $p == vortimance ]] && continue
  out=$("$bin/$p" --version); code=$?
  check "$p --version: exit code" "$code" 0
  [[ $out =~ ^$p\ ${version//./\\.}(\ \(git\ [^\)]+\))?$ ]] && ok "$p --version: $out" \
    || bad "$p --version printed '$out', want '$p $version' (and the git description)"

  options=$(help_options "$bin/$p")
  grep -qx -- --version <<<"$options" || bad "$p: --help does not list --version"
  # Options are offered where options may stand: first, and (for cfl) after
  # "pack OUT".
  words=$( (complete_at "$p" -; complete_at "$p" pack out.dat -) | tr ' ' '\n')
  for o in $options; do
    grep -qF -- "${o//-/\\-}" <<<"$source" || bad "$p: option $o of --help is not in the man page"
    # -h is --help's short form, which completion leaves out.
    [[ $o == -h ]] && continue
    grep -qx -- "$o" <<<"$words" || bad "$p: option $o of --help is not completed"
  done
  ok "$p: man page and completion name all of: $(tr '\n' ' ' <<<"$options")"
done

# What completion offers where a value is due: a table of word lists and the
# candidates they must give.
while IFS='|' read -r words want; do
  # shellcheck disable=SC2086
  got=$(complete_at $words "")
  check "completion after '$words'" "${got% }" "$want"
done <<'TABLE'
vortimance-capture --msaa|0 2 4 8
vortimance-capture --scale|1 2 3 4
vortimance-play --scale-filter|linear nearest integer
vortimance-play --interpolation|none linear cubic sinc
cfl|list cat extract verify pack --help --version
cfl pack out.dat --method|stored zlib1 zlib lzss 0 1 2 3
TABLE
got=$(complete_at vortimance-play --render o)
check "completion of 'vortimance-play --render o'" "${got% }" original
finish
