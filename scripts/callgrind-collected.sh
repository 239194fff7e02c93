# shellcheck shell=bash
# Sourced by the instruction-count scripts; they set $work to a scratch directory first.
# shellcheck disable=SC2154

# Instructions callgrind counted inside the functions matching $1 while running the rest of the arguments.
collected() {
    local toggle=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="$toggle" "$@" \
        >"$work/stdout" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
    local total
    total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
    if [ -z "$total" ] || [ "$total" -eq 0 ]; then
        echo "callgrind counted nothing in $toggle" >&2
        cat "$work/log" >&2
        exit 1
    fi
    echo "$total"
}
