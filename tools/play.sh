#!/usr/bin/env bash
# Builds the demonstration set and plays it. Usage: tools/play.sh BUILD_DIR
set -euo pipefail
build=${1:-build/default}
"$build/qivo" --version
