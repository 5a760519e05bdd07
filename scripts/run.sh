#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine if needed, builds, and runs the tool
# with the given arguments in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" >&2
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build" --target bq-authkey -j"$(nproc)" >/dev/null
exec "$root/build/bq-authkey" "$@"
