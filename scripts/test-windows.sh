#!/usr/bin/env bash
# Builds the Windows version with mingw-w64 and runs its tests under Wine,
# from a bare Debian machine if need be: installs the packages, builds the
# dependencies into build-windows/deps, boots the Wine prefix, configures,
# builds (the program and its installer, bq-authkey-VERSION-x64.msi), runs
# `ctest --preset windows`, makes the zip, and stops Wine again. Each step does
# only what is not done yet, so a second run is quick.
# Uses ccache when it is installed. BQ_AUTHKEY_JOBS sets the build's jobs
# (default: the number of processors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${BQ_AUTHKEY_JOBS:-$(nproc)}
export BQ_AUTHKEY_JOBS=$jobs

step() { echo "== windows: $* (at ${SECONDS} s)"; }

step setup
BQ_AUTHKEY_WITH_WINDOWS=1 ./scripts/setup.sh
step dependencies
./scripts/windows-deps.sh

step wine
trap './scripts/wine-prefix.sh stop' EXIT
./scripts/wine-prefix.sh start

step configure
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake --preset windows -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON "${launcher[@]}" >/dev/null
step build
cmake --build --preset windows -j"$jobs"
step test
# Each test removes the folders it makes under the prefix's temporary folder;
# one left behind is a fault of its own, and since Wine hands process numbers
# out again soon, a later test could take it over with what it holds.
leftovers() { find build-windows/wine/drive_c/users -mindepth 3 -maxdepth 3 -path '*/Temp/bq-authkey-test-*' -print0; }
leftovers | xargs -0 -r rm -rf --
# Under load Wine itself fails now and then (a process it cannot start, its
# loader crashing as a program ends), so what failed runs once more, alone;
# both runs stay in the log, and what failed twice fails the suite. The
# POSIX suites run the same shared code without a second chance.
if ! ctest --preset windows -j"$jobs"; then
  step "test: what failed, once more"
  leftovers | xargs -0 -r rm -rf --  # a process that Wine lost cleaned up nothing
  ctest --preset windows --rerun-failed
  echo "== windows: the tests above failed once and passed when run again"
fi
left=$(leftovers | tr '\0' '\n')
[[ -z $left ]] || { printf 'the tests left these behind:\n%s\n' "$left" >&2; exit 1; }
step package
(cd build-windows && rm -f ./*.zip && cpack -G ZIP >/dev/null)
zip=$(ls build-windows/bq-authkey-*.zip)
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for file in bq-authkey.exe README.md LICENSE THIRD-PARTY-NOTICES; do
  grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
done
echo "$zip: $(tr '\n' ' ' <<<"$listing")"
# The installer is built with the program, and the tests have installed it.
msi=build-windows/bq-authkey-$(sed -E 's/^.*bq-authkey-(.*)-win64\.zip$/\1/' <<<"$zip")-x64.msi
[[ -s $msi ]] || { echo "$msi is missing" >&2; exit 1; }
echo "$msi: $(msiinfo export "$msi" Property | awk '$1 == "ProductVersion" || $1 == "ProductCode" || $1 == "UpgradeCode"' | tr '\t\n' '= ')"
step "done"
