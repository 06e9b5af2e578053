# bash completion for the vortimance programs (one file, installed under each
# program's name so that bash-completion finds it for any of them).

_vortimance_files() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
    compopt -o filenames 2>/dev/null
}

_vortimance_dirs() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$1"))
    compopt -o filenames 2>/dev/null
}

_vortimance_complete() {
    local cmd=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $cmd in
    vortimance-play)
        case $prev in
        --render) COMPREPLY=($(compgen -W "native original 640x480 1280x960" -- "$cur")); return ;;
        --scale-filter) COMPREPLY=($(compgen -W "linear nearest integer" -- "$cur")); return ;;
        --msaa) COMPREPLY=($(compgen -W "0 2 4 8" -- "$cur")); return ;;
        --interpolation) COMPREPLY=($(compgen -W "none linear cubic sinc" -- "$cur")); return ;;
        --data | --watch) _vortimance_files "$cur"; return ;;
        --screenshots) _vortimance_dirs "$cur"; return ;;
        --motion) COMPREPLY=($(compgen -W "smooth keyed" -- "$cur")); return ;;
        --window) [[ $cur != -* ]] && COMPREPLY=($(compgen -W "1280x960 1600x1200 1920x1440" -- "$cur")) && return ;;
        --start | --volume | --av-offset | --stereo-separation) return ;;
        esac
        COMPREPLY=($(compgen -W "--window --fullscreen --render --scale-filter --msaa --start
            --loop --volume --av-offset --interpolation --stereo-separation --data --watch
            --motion --screenshots --help --version" -- "$cur"))
        ;;
    vortimance-capture)
        case $prev in
        --data | --video | --wav | --log) _vortimance_files "$cur"; return ;;
        --png) _vortimance_dirs "$cur"; return ;;
        --msaa) COMPREPLY=($(compgen -W "0 2 4 8" -- "$cur")); return ;;
        --scale) COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur")); return ;;
        --motion) COMPREPLY=($(compgen -W "keyed smooth" -- "$cur")); return ;;
        --fps | --size | --from | --to) return ;;
        esac
        COMPREPLY=($(compgen -W "--data --fps --scale --size --msaa --from --to --png --video
            --wav --log --force --bench --motion --number-from-time --help --version" -- "$cur"))
        ;;
    cfl)
        if ((COMP_CWORD == 1)); then
            COMPREPLY=($(compgen -W "list cat extract verify pack --help --version" -- "$cur"))
        elif [[ $prev == --method ]]; then
            COMPREPLY=($(compgen -W "stored zlib1 zlib lzss 0 1 2 3" -- "$cur"))
        elif [[ ${COMP_WORDS[1]} == pack && $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--method" -- "$cur"))
        elif [[ ${COMP_WORDS[1]} == extract && COMP_CWORD -eq 3 ]]; then
            _vortimance_dirs "$cur"
        else
            _vortimance_files "$cur"
        fi
        ;;
    vortimance-build)
        case $prev in
        -o | --append-to) _vortimance_files "$cur"; return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-o --append-to --check --help --version" -- "$cur"))
        else
            _vortimance_files "$cur"
        fi
        ;;
    vortimance-export)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--force --help --version" -- "$cur"))
        elif ((COMP_CWORD == 2)); then
            _vortimance_dirs "$cur"
        else
            _vortimance_files "$cur"
        fi
        ;;
    vortimance-content)
        case $prev in
        --look) _vortimance_dirs "$cur"; return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--look --append --help --version" -- "$cur"))
        else
            _vortimance_files "$cur"
        fi
        ;;
    vortimance)
        # The show takes one text: two or more characters ask for the device.
        ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W "-select" -- "$cur"))
        ;;
    esac
}

complete -F _vortimance_complete vortimance vortimance-play vortimance-capture cfl \
    vortimance-build vortimance-export vortimance-content
