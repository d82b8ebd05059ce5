#!/usr/bin/env bash
# Installs what is missing, builds Millrune and starts it. The program keeps
# its settings files in the directory it is started from (or, where that
# cannot be written, under ~/.config/Millrune), so this starts it in the
# directory the command was given in.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# The tests' tree (build/) is a sanitizer build; the program has its own.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-release -j "$(nproc)" --target Millrune
program="$(pwd)/build-release/millrune"
cd "$here"
exec "$program" "$@"
