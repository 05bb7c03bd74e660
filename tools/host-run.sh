#!/usr/bin/env bash
# Runs a program of the player's as on a machine without display or sound card: the picture goes
# to SDL's offscreen video driver and the sound to a file through SDL's disk audio driver. Says
# on standard error where the output went; the program's own standard output is left alone.
#
# Usage: tools/host-run.sh [--auto] [--sound FILE] PROGRAM [ARGUMENTS...]
#   --auto        use the real display and sound device where there are any; stand in only for
#                 what is missing, and say what that is
#   --sound FILE  where the sound goes (default: a new file under ${TMPDIR:-/tmp})
# The program's exit status is passed on.
set -euo pipefail

usage() {
    sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

auto=false
sound=""
while [[ $# -gt 0 ]]; do
    case $1 in
        --auto) auto=true; shift ;;
        --sound) [[ $# -ge 2 ]] || usage; sound=$2; shift 2 ;;
        -h|--help) usage ;;
        --) shift; break ;;
        -*) echo "host-run: unknown option $1" >&2; usage ;;
        *) break ;;
    esac
done
[[ $# -ge 1 ]] || usage

have_display() {
    if [[ -n ${WAYLAND_DISPLAY:-} && -S ${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY ]]; then
        return 0
    fi
    [[ -n ${DISPLAY:-} ]] || return 1
    if command -v xdotool >/dev/null; then
        xdotool getdisplaygeometry >/dev/null 2>&1
    else
        return 0  # nothing to ask; let SDL try, it falls back by itself
    fi
}

have_sound() {
    local runtime=${XDG_RUNTIME_DIR:-/nonexistent}
    [[ -S $runtime/pulse/native || -S $runtime/pipewire-0 ]] && return 0
    compgen -G '/dev/snd/pcmC*D*p' >/dev/null
}

stand_in_video=true
stand_in_sound=true
if $auto; then
    if have_display; then stand_in_video=false; else echo "host-run: no display found" >&2; fi
    if have_sound; then stand_in_sound=false; else echo "host-run: no sound device found" >&2; fi
fi

if $stand_in_video; then
    export SDL_VIDEODRIVER=offscreen
fi
if $stand_in_sound; then
    if [[ -z $sound ]]; then
        sound=$(mktemp "${TMPDIR:-/tmp}/qivo-sound-XXXXXX.raw")
    fi
    : >"$sound"
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$sound
fi

status=0
"$@" || status=$?

if $stand_in_video; then
    echo "host-run: the picture went to SDL's offscreen video driver (not shown)" >&2
fi
if $stand_in_sound; then
    bytes=$(stat -c %s "$sound" 2>/dev/null || echo 0)
    echo "host-run: the sound went to $sound ($bytes bytes of 22050 Hz unsigned 8-bit mono)" >&2
    echo "host-run: to hear it: aplay -t raw -f U8 -r 22050 -c 1 $sound" >&2
fi
exit "$status"
