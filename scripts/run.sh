#!/usr/bin/env bash
# Installs what is missing, builds Millrune and starts it. The program keeps
# its settings files in the directory it is started from (or, where that
# cannot be written, under ~/.config/Millrune), so this starts it in the
# directory the command was given in.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target Millrune
program="$(pwd)/build/millrune"
cd "$here"
exec "$program" "$@"
