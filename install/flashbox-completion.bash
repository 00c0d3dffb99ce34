# bash completion for flashbox: commands, options, cables, the ftdi cable's
# board layouts and the simulated receiver's parts. All of them are asked of
# the flashbox being completed (--help, --list-layouts, --list-parts), so
# they are never older than the program. Needs nothing from the
# bash-completion package.

# The first word of each entry of a list of flashbox --help (ORDEN, CABLE):
# "  sim:FICHERO[,OPCION...]" gives "sim:", "  openocd[:EQUIPO" "openocd".
_flashbox_help_list() {
    "$1" --help 2>/dev/null | sed -n "/^$2/,/^\$/p" | grep -o '^  [a-z][a-z-]*:\?' | sed 's/^  //'
}

# flashbox itself, as the line names it.
_flashbox_program() {
    local program=$1
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    command -v -- "$program" >/dev/null 2>&1 || program=flashbox
    printf '%s\n' "$program"
}

# The first word of each line of a listing, after $1 (what the value holds
# before it, printed as it is: a file name may hold any character).
_flashbox_names() {
    local before=$1
    shift
    "$@" 2>/dev/null | while read -r name _; do printf '%s\n' "$before$name"; done
}

# Candidates for a cable value; $1 the program, $2 the value so far.
_flashbox_cable_values() {
    local program=$1 value=$2 head option
    case $value in
    sim:*,* | ftdi*,*)
        head=${value%,*},
        option=${value##*,}
        case $option in
        part=*) _flashbox_names "${head}part=" "$program" --list-parts ;;
        layout=*) _flashbox_names "${head}layout=" "$program" --list-layouts ;;
        *)
            if [[ $value == sim:* ]]; then
                printf '%s\n' "${head}part="
            else
                printf '%s\n' "${head}layout=" "${head}serial=" "${head}channel=" "${head}tck="
            fi
            ;;
        esac
        ;;
    sim:*) compgen -f -- "${value#sim:}" | sed 's|^|sim:|' ;;
    *) compgen -W "$(_flashbox_help_list "$program" CABLE:)" -- "$value" ;;
    esac
}

_flashbox() {
    local line=${COMP_LINE:0:COMP_POINT}
    # Words split at blanks only: a cable keeps its ':', ',' and '='.
    local -a words
    read -r -a words <<<"$line"
    local cur=""
    if [[ -n $line && $line != *[[:space:]] ]]; then
        cur=${words[${#words[@]}-1]}
        unset 'words[${#words[@]}-1]'
    fi
    local prev=""
    ((${#words[@]} > 0)) && prev=${words[${#words[@]}-1]}
    local program
    program=$(_flashbox_program "${words[0]:-flashbox}")

    # The command and its own words so far, past the host options.
    local command="" after=0 i
    for ((i = 1; i < ${#words[@]}; i++)); do
        case ${words[i]} in
        --cable | --trace | --log) ((i++)) ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then command=${words[i]}; else ((after++)); fi
            ;;
        esac
    done

    local -a candidates=()
    local files=0
    if [[ $cur == --cable=* ]]; then
        mapfile -t candidates < <(_flashbox_cable_values "$program" "${cur#--cable=}" | sed 's|^|--cable=|')
    elif [[ $prev == --cable ]]; then
        mapfile -t candidates < <(_flashbox_cable_values "$program" "$cur")
    elif [[ $prev == --verify ]]; then
        mapfile -t candidates < <(compgen -W "full spot none" -- "$cur")
    elif [[ $prev == --address || $prev == --length || $prev == --sectors || $prev == --keep || $prev == --tck ]]; then
        candidates=()
    elif [[ $prev == --trace || $prev == --log || $prev == --backup ]]; then
        files=1
    elif [[ $cur == -* ]]; then
        mapfile -t candidates < <(compgen -W "$("$program" --help 2>/dev/null |
            grep -o -- '--[a-z][a-z0-9-]*' | sort -u)" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t candidates < <(compgen -W "$(_flashbox_help_list "$program" ORDEN)" -- "$cur")
    elif [[ $command == svf && $after == 0 ]]; then
        mapfile -t candidates < <(compgen -W "program" -- "$cur")
    elif [[ $command == erase ]]; then
        mapfile -t candidates < <(compgen -W "all" -- "$cur")
    elif [[ $command != info && $command != diagnose ]]; then
        files=1
    fi
    if ((files)); then
        mapfile -t candidates < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
    fi

    # bash replaces only what follows the last word-break character (':' and
    # '=' among them) of the word: the candidates drop what comes before.
    local cut=0
    for ((i = 0; i < ${#cur}; i++)); do
        [[ $COMP_WORDBREAKS == *"${cur:i:1}"* ]] && cut=$((i + 1))
    done
    COMPREPLY=()
    local c
    for c in "${candidates[@]}"; do
        [[ $c == "$cur"* ]] || continue
        COMPREPLY+=("${c:cut}")
        [[ $c == *[:=,] ]] && compopt -o nospace 2>/dev/null
    done
    return 0
}

complete -F _flashbox flashbox
