#!/usr/bin/env bash
# cmake --install of this build: what lands where, that the programs which
# carry the show still carry it (also with --strip), and that the installed
# capture tool draws, from another folder, what the build tree's draws.
#   tree_test.sh BUILD_DIR BUILD_CAPTURE PROGRAM...
set -u
. "$(dirname "$0")/lib.sh"
build=$1 build_capture=$2
shift 2
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for how in plain strip; do
  root=$work/$how
  args=(--prefix /usr)
  [[ $how == strip ]] && args+=(--strip)
  DESTDIR=$root cmake --install "$build" "${args[@]}" >"$work/$how.log" 2>&1 \
    || { bad "cmake --install ${args[*]}: $(tail -n 3 "$work/$how.log")"; continue; }
  usr=$root/usr

  # Nothing of the build tree but what a user's machine needs.
  stray=$(cd "$root" && find . -type f | grep -vE '^\./usr/(bin/[^/]+|share/(man/man1/[^/]+\.1\.gz|applications/vortimance-play\.desktop|metainfo/[^/]+\.metainfo\.xml|icons/hicolor/([0-9]+x[0-9]+/apps/vortimance\.png|scalable/apps/vortimance\.svg)|bash-completion/completions/[^/]+|doc/vortimance/.+))$')
  check "$how: no file outside the expected places" "$stray" ""
  check "$how: the programs in bin/" "$(ls "$usr/bin" | sort | tr '\n' ' ')" \
    "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')"
  for p in "${programs[@]}"; do
    [[ -f $usr/share/man/man1/$p.1.gz ]] || bad "$how: no man page for $p"
    [[ -f $usr/share/bash-completion/completions/$p ]] || bad "$how: no completion for $p"
  done
  for f in examples/my-first-show/show.toml examples/my-first-show/make_scenes.py copyright changelog.gz; do
    [[ -f $usr/share/doc/vortimance/$f ]] || bad "$how: no doc/vortimance/$f"
  done

  # The AppStream data, the menu entry and the icon as installed, together.
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1) && ok "$how: appstreamcli validate-tree" \
    || bad "$how: appstreamcli validate-tree: $out"

  # The show's programs end in the archive's trailer, and the archive checks.
  for p in vortimance vortimance-play vortimance-capture; do
    check "$how: $p ends in the archive's trailer" "$(tail -c 4 "$usr/bin/$p")" 2CFL
    "$usr/bin/cfl" verify "$usr/bin/$p" >"$work/verify.log" 2>&1 \
      && ok "$how: cfl verify $p" || bad "$how: cfl verify $p: $(tail -n 2 "$work/verify.log")"
  done
done

# The installed capture tool, run where no zivi.dat is, against the build's.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && "$work/strip/usr/bin/vortimance-capture" --from 0 --to 1 --png installed \
  >/dev/null 2>"$work/installed.log") || bad "installed capture: $(tail -n 2 "$work/installed.log")"
"$build_capture" --from 0 --to 1 --png "$work/built" >/dev/null 2>"$work/built.log" \
  || bad "build tree's capture: $(tail -n 2 "$work/built.log")"
frames=$(ls "$work/elsewhere/installed" 2>/dev/null | wc -l)
check "installed capture: frames of the first second" "$frames" 25
if diff -r "$work/built" "$work/elsewhere/installed" >/dev/null; then
  ok "installed capture: the same frames as the build tree's"
else
  bad "installed capture: frames differ from the build tree's"
fi
finish
