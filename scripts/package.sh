#!/usr/bin/env bash
# Builds the stripped release binary and its three packages, then checks each:
#   .deb     lintian (any error or warning fails), its dependency on glibc,
#            and the program and man page unpacked into a scratch root;
#   .rpm     its file list, and the program unpacked into a scratch root;
#   .tar.gz  its file list, and the program and man page unpacked.
# Usage: scripts/package.sh   (the packages are left in build-release/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BQ_AUTHKEY_WITH_PACKAGING=1 ./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
rm -f build-release/bq-authkey_*.deb build-release/bq-authkey-*.rpm build-release/bq-authkey-*.tar.gz
cpack --preset release >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package.sh: $*" >&2
  exit 1
}
# The unpacked program answers -h with status 0 and the option listing.
check_help() {
  local status=0
  "$1" -h >"$scratch/help.txt" 2>&1 || status=$?
  if [[ $status -ne 0 ]] || ! grep -q -- '-clientSecret string' "$scratch/help.txt"; then
    fail "$1 -h failed (status $status)"
  fi
}
# The man page renders without a word from man or groff, as lintian runs it.
check_man() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "the man page $1 has warnings: $warnings"
}
# The package holds exactly the files expected.
check_list() {
  local name=$1 expected=$2 actual=$3
  if ! diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"); then
    fail "$name holds other files than expected (above)"
  fi
}

deb=$(echo build-release/bq-authkey_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
# Shown overrides count as failures in lintian's exit status (2), so the
# verdict is read from the tags: no error (E:) and no warning (W:).
status=0
lintian --show-overrides "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
[[ $status -eq 0 || $status -eq 2 ]] || fail "lintian failed (status $status)"
if grep -q '^[EW]: ' "$scratch/lintian.txt"; then
  fail "lintian found errors or warnings in $deb"
fi
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
check_help "$scratch/deb/usr/bin/bq-authkey"
check_man "$scratch/deb/usr/share/man/man1/bq-authkey.1.gz"
# Depends is written by hand: it must name every package that
# dpkg-shlibdeps finds, at a version no lower than its answer.
mkdir "$scratch/deb/debian"
: >"$scratch/deb/debian/control"
# (Its warning that the program is not installed yet is beside the point.)
found=$(cd "$scratch/deb" && dpkg-shlibdeps -O usr/bin/bq-authkey 2>"$scratch/shlibdeps.txt") ||
  fail "dpkg-shlibdeps failed: $(cat "$scratch/shlibdeps.txt")"
found=${found#shlibs:Depends=}
stated=$(dpkg-deb --field "$deb" Depends)
IFS=, read -ra needs <<<"$found"
for need in "${needs[@]}"; do
  [[ $need =~ ^\ *([^ ]+)\ \(\>=\ ([^\)]+)\)$ ]] || fail "unexpected dpkg-shlibdeps answer: $found"
  package=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
  [[ $stated =~ (^|, )$package\ \(\>=\ ([^\)]+)\) ]] || fail "Depends ($stated) lacks $package"
  dpkg --compare-versions "${BASH_REMATCH[2]}" ge "$version" ||
    fail "Depends ($stated) is below dpkg-shlibdeps' $package (>= $version)"
done
echo "lintian clean; Depends covers dpkg-shlibdeps' $found; unpacked program and man page work"

rpm=$(echo build-release/bq-authkey-*.rpm)
echo "== $rpm"
rpm -qpi "$rpm" | grep -E '^(Name|Version|Release|License|Summary) '
check_list "$rpm" "/usr/bin/bq-authkey
/usr/share/doc/bq-authkey
/usr/share/doc/bq-authkey/LICENSE
/usr/share/doc/bq-authkey/README.md
/usr/share/man/man1/bq-authkey.1.gz" "$(rpm -qpl "$rpm")"
mkdir "$scratch/rpm"
rpm2archive - <"$rpm" | tar -xz -C "$scratch/rpm"
check_help "$scratch/rpm/usr/bin/bq-authkey"
echo "file list as expected; unpacked program works"

tarball=$(echo build-release/bq-authkey-*-linux-*.tar.gz)
top=$(basename "$tarball" .tar.gz)
echo "== $tarball"
check_list "$tarball" "$top/LICENSE
$top/README.md
$top/bq-authkey
$top/bq-authkey.1" "$(tar -tzf "$tarball" | LC_ALL=C sort)"
mkdir "$scratch/tarball"
tar -xzf "$tarball" -C "$scratch/tarball"
check_help "$scratch/tarball/$top/bq-authkey"
check_man "$scratch/tarball/$top/bq-authkey.1"
echo "file list as expected; unpacked program and man page work"
