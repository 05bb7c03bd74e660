#!/usr/bin/env bash
# Makes the demonstration set and plays it: in a window with sound on a desktop, or, on a machine
# without a display or a sound device, with SDL's stand-ins, saying where the output went.
# Usage: tools/play.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/default}" && pwd)
demo="$build/demo"

"$build/qvo" demo "$demo" >/dev/null
echo "Demonstration set in $demo"
if [[ ! -f "${QIVO_DRIVE_C:-${XDG_DATA_HOME:-$HOME/.local/share}/qivo/c}/KIVRA3.INI" ]]; then
    echo "No configuration yet: the player measures this machine with two test movies first, then"
    echo "starts kv3setup to write it."
fi
cd "$demo"
# Without a sound device the sound goes to one file in the build directory, replaced on each run,
# rather than to a new file in the temporary directory every time.
exec "$here/host-run.sh" --auto --sound "$build/play-sound.raw" "$build/qivo"
