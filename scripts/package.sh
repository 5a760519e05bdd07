#!/usr/bin/env bash
# Builds the stripped release binary and its .deb, then installs the package
# into a scratch root and runs the installed tool's help from there.
# Usage: scripts/package.sh   (the package is left in build-release/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
(cd build-release && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls build-release/bq-authkey_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
status=0
"$scratch/usr/bin/bq-authkey" -h >"$scratch/help.txt" 2>&1 || status=$?
head -n 1 "$scratch/help.txt"
if [[ $status -ne 0 ]] || ! grep -q -- '-clientSecret string' "$scratch/help.txt"; then
  echo "the installed bq-authkey -h failed (status $status)" >&2
  exit 1
fi
echo "installed package runs"
