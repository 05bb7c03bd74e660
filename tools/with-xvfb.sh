#!/usr/bin/env bash
# Runs a command against a private X server (Xvfb) started for it, and stops the server after.
# For tests of the player's real window: screenshots, xdotool keys and clicks.
#
# Usage: tools/with-xvfb.sh [--screen WxHxD] COMMAND [ARGUMENTS...]
# The command sees DISPLAY set to the new server (and SDL_VIDEODRIVER=x11). Its exit status is
# passed on; 77 means Xvfb is not installed (the test's "skipped").
#
# A screenshot of the whole screen as raw RGB bytes, from inside the command:
#   xwd -root -silent | convert xwd:- -depth 8 rgb:shot.rgb
set -euo pipefail

screen=1024x768x24
if [[ ${1:-} == --screen ]]; then
    screen=$2
    shift 2
fi
[[ $# -ge 1 ]] || { sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is not installed (Debian: xvfb)" >&2
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qivo-xvfb-XXXXXX")
xvfb_pid=""
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/displayfd" \
    2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 20 number <"$work/displayfd"; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

status=0
DISPLAY=":$number" SDL_VIDEODRIVER=x11 "$@" || status=$?
exit "$status"
