#!/usr/bin/env bash
# Builds every release package and checks each with its platform's own tools,
# failing on the first fault:
#   .deb     (preset deb: Debian's shared libraries) lintian -EvIL +pedantic,
#            no error or warning; Depends exactly as dpkg-shlibdeps finds it;
#            a copyright file with every licence's text; README compressed;
#            no .comment section; the program and man page unpacked;
#   .rpm     (preset release: the libraries linked in) rpmlint with
#            packaging/rpm/bq-authkey.rpmlintrc, no error or warning; its
#            file list, URL, Recommends and bundled() Provides; not
#            relocatable; the program unpacked;
#   .tar.gz  (the same build) its file list; the program and man page unpacked;
#   .zip, .msi  (bq-authkey.exe, from build-windows when scripts/test-windows.sh
#            has built it there, else built here without the tests) the zip's
#            file list; ASLR, 64-bit ASLR and NX; the msi's ProductCode (derived
#            from the version), the program's file version, InstallLocation,
#            and every folder it creates in the profile removed again (ICE64);
#   every Linux program hardening-check (any "no" fails; see below for
#            control-flow protection), every program the flags it was built with;
#   every package that holds a library's code its THIRD-PARTY-NOTICES or
#            copyright file, from packaging/third-party.cmake;
#   the man page mandoc -Tlint and man --warnings, both without a word.
# SOURCE_DATE_EPOCH is the last commit's time (or the Debian changelog's
# date outside git) unless set, so that the packages are reproducible.
# Usage: scripts/package.sh [--reproducible]
#   --reproducible  also builds every package again from a copy of the tracked
#                   files in build-reproduce/ and fails unless each is
#                   byte-identical to the first (.deb, .rpm, .tar.gz, .zip
#                   and the .exe in it).
# BQ_AUTHKEY_JOBS sets the build's jobs (default: the number of processors).
# The packages are left in build-release/ and build-windows/ (or
# build-windows-package/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
reproducible=0
case "${1:-}" in
  --reproducible) reproducible=1 ;;
  "") ;;
  *) echo "usage: $0 [--reproducible]" >&2; exit 2 ;;
esac
jobs=${BQ_AUTHKEY_JOBS:-$(nproc)}
export BQ_AUTHKEY_JOBS=$jobs
step() { echo "== package: $* (at ${SECONDS} s)"; }

step setup
BQ_AUTHKEY_WITH_PACKAGING=1 BQ_AUTHKEY_WITH_WINDOWS=1 ./scripts/setup.sh
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -STimestamp)
  fi
fi
export SOURCE_DATE_EPOCH
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC'))"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# build_linux: the two release builds and their packages, in the current
# folder. build_windows FOLDER: bq-authkey.exe, its installer and its zip.
build_linux() {
  rm -f build-release/bq-authkey_*.deb build-release/bq-authkey-*.rpm build-release/bq-authkey-*.tar.gz
  local preset
  for preset in release deb; do
    cmake --preset "$preset" -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build --preset "$preset" -j"$jobs" >/dev/null
    cpack --preset "$preset" >/dev/null
  done
}
build_windows() {
  local folder=$1
  ./scripts/windows-deps.sh >/dev/null
  if [[ ! -e $folder/CMakeCache.txt ]]; then
    cmake --preset windows -B "$folder" -DBQ_AUTHKEY_TESTS=OFF -DBQ_AUTHKEY_WARNINGS_AS_ERRORS=ON >/dev/null
  fi
  local targets=(bq-authkey)
  grep -q '^BQ_AUTHKEY_WIXL:FILEPATH=/' "$folder/CMakeCache.txt" && targets+=(msi)
  cmake --build "$folder" --target "${targets[@]}" -j"$jobs" >/dev/null
  (cd "$folder" && rm -f ./bq-authkey-*.zip && cpack -G ZIP >/dev/null)
}

step "build: release (.rpm, .tar.gz) and deb (.deb)"
build_linux
# The test stage's Windows build when there is one, else one without tests.
windows=build-windows
[[ -e $windows/CMakeCache.txt ]] || windows=build-windows-package
step "build: Windows in $windows"
build_windows "$windows"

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
# A notices file names each library that the build holds, and holds the
# text of each licence.
check_notices() {
  local file=$1 library licence
  shift
  [[ -s $file ]] || fail "$file is missing"
  for library in "$@"; do
    grep -q "^$library [0-9]" "$file" || fail "$file does not name $library"
  done
  for licence in $(sed -n 's/^  Licence: .*(texts below: \(.*\))$/\1/p' "$file" | tr -d ',' | tr ' ' '\n' | sort -u); do
    grep -qx "$licence" "$file" || fail "$file lacks the text of $licence"
  done
  echo "$file: $(grep -c '^  Licence:' "$file") libraries, licence texts $(grep -A1 -x -- '-\{72\}' "$file" |
    grep -v -- '^-' | grep -v -e '^  ' -e '^$' | grep -v ' [0-9]' | tr '\n' ' ')"
}
# Linux programs: hardening-check, any "no" fails. Control-flow protection
# is left to the objects: Debian 12's C start-up files (Scrt1.o, crti.o)
# and static libraries carry no IBT/SHSTK mark, so the linker can mark no
# program built there; every object of ours must carry it.
check_hardening() {
  local program=$1 status=0
  hardening-check --nocfprotection "$program" >"$scratch/hardening.txt" 2>&1 || status=$?
  cat "$scratch/hardening.txt"
  if [[ $status -ne 0 ]] || grep ': no' "$scratch/hardening.txt" | grep -vq '(ignored)$'; then
    fail "hardening-check found a protection missing in $program"
  fi
}
check_objects_marked() {
  local build=$1 object count=0
  while IFS= read -r -d '' object; do
    readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' || fail "$object has no IBT/SHSTK mark (-fcf-protection)"
    count=$((count + 1))
  done < <(find "$build/src" -name '*.o' -print0)
  ((count > 0)) || fail "no objects in $build/src"
  echo "$build: all $count objects of ours carry the IBT/SHSTK mark of -fcf-protection"
}
# Every compile of the program's own sources in BUILD had each FLAG.
check_flags() {
  local build=$1 flag
  shift
  for flag in "$@"; do
    python3 - "$build/compile_commands.json" "$flag" "$root/src/" <<'EOF' || fail "$build: a source was compiled without $flag"
import json, sys
commands = [c for c in json.load(open(sys.argv[1])) if c["file"].startswith(sys.argv[3])]
missing = [c["file"] for c in commands if sys.argv[2] not in c["command"].split()]
if not commands or missing:
    print("\n".join(missing or ["no compile commands"]), file=sys.stderr)
    sys.exit(1)
EOF
  done
  echo "$build: every source of the program compiled with $*"
}

step "check: the man page"
mandoc -Tlint packaging/bq-authkey.1 || fail "mandoc -Tlint found the above in the man page"
check_man packaging/bq-authkey.1
echo "mandoc -Tlint and man --warnings: no word; NAME: $(lexgrog packaging/bq-authkey.1 | sed 's/^[^:]*: //')"

step "check: the licence texts"
# The committed texts that Debian keeps too are Debian's, word for word.
for pair in Apache-2.0:Apache-2.0 GPL-3.0:GPL-3; do
  cmp -s "packaging/licenses/${pair%%:*}" "/usr/share/common-licenses/${pair#*:}" ||
    fail "packaging/licenses/${pair%%:*} differs from /usr/share/common-licenses/${pair#*:}"
done
echo "packaging/licenses/: $(ls packaging/licenses | tr '\n' ' ')(Apache-2.0 and GPL-3.0 as Debian has them)"

step "check: the .deb"
deb=$(echo build-release/bq-authkey_*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends Homepage
# Shown overrides count as failures in lintian's exit status (2), so the
# verdict is read from the tags: no error (E:) and no warning (W:).
status=0
lintian -EvIL +pedantic --show-overrides "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
[[ $status -eq 0 || $status -eq 2 ]] || fail "lintian failed (status $status)"
if grep -q '^[EW]: ' "$scratch/lintian.txt"; then
  fail "lintian found errors or warnings in $deb"
fi
grep -q '^N: .*override' "$scratch/lintian.txt" && fail "lintian used overrides in $deb"
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
check_list "$deb" "./usr/bin/bq-authkey
./usr/share/doc/bq-authkey/README.md.gz
./usr/share/doc/bq-authkey/changelog.gz
./usr/share/doc/bq-authkey/copyright
./usr/share/man/man1/bq-authkey.1.gz" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
check_help "$scratch/deb/usr/bin/bq-authkey"
check_man "$scratch/deb/usr/share/man/man1/bq-authkey.1.gz"
check_hardening "$scratch/deb/usr/bin/bq-authkey"
readelf -S "$scratch/deb/usr/bin/bq-authkey" | grep -q '\.comment' && fail "$deb: the program has a .comment section"
# Depends is dpkg-shlibdeps' answer, and that names Debian's own libraries.
mkdir "$scratch/deb/debian"
: >"$scratch/deb/debian/control"
found=$(cd "$scratch/deb" && dpkg-shlibdeps -O usr/bin/bq-authkey 2>"$scratch/shlibdeps.txt") ||
  fail "dpkg-shlibdeps failed: $(cat "$scratch/shlibdeps.txt")"
found=${found#shlibs:Depends=}
stated=$(dpkg-deb --field "$deb" Depends)
[[ $stated == "$found" ]] || fail "Depends ($stated) is not dpkg-shlibdeps' answer ($found)"
for library in libssl3 libyaml-0-2 libboost-url1.81.0 libstdc++6; do
  [[ ", $stated," == *", $library"[\ ,]* ]] || fail "Depends ($stated) lacks $library"
done
# The copyright file: every stand-alone licence paragraph has its text.
copyright=$scratch/deb/usr/share/doc/bq-authkey/copyright
awk 'starts && /^License: / { name = $0; text = 0 }
     name && /^ / { text = 1 }
     /^$/ { if (name && !text) bad = bad name "; "; name = ""; starts = 1; next }
     { starts = 0 }
     END { if (name && !text) bad = bad name; if (bad) { print "no text after " bad; exit 1 } }' "$copyright" ||
  fail "$deb: the copyright file has a licence without text"
grep -q '^License: BSL-1.0$' "$copyright" && grep -q '^ Boost Software License - Version 1.0' "$copyright" ||
  fail "$deb: the copyright file lacks BSL-1.0's text"
echo "lintian clean, no override; Depends is dpkg-shlibdeps' answer; copyright:" \
  "$(awk 'p == "" && /^License: / { sub(/^License: /, ""); printf "%s%s", n++ ? ", " : "", $0 } { p = $0 }' "$copyright")," \
  "each with its text"

step "check: the .rpm"
rpm=$(echo build-release/bq-authkey-*.rpm)
rpm -qpi "$rpm" | grep -E '^(Name|Version|Release|License|URL|Group|Packager|Build Date|Build Host|Relocations) '
[[ $(rpm -qp --qf '%{URL}' "$rpm") == https://* ]] || fail "$rpm has no URL"
[[ $(rpm -qp --qf '%{PREFIXES}' "$rpm") == "(none)" ]] || fail "$rpm is relocatable"
recommends=$(rpm -qp --recommends "$rpm" | LC_ALL=C sort | tr '\n' ' ')
[[ $recommends == "ca-certificates xdg-utils " ]] || fail "$rpm recommends $recommends"
provides=$(rpm -qp --provides "$rpm" | grep '^bundled(' | tr '\n' ' ')
for library in openssl libyaml boost nlohmann_json; do
  [[ $provides == *"bundled($library) = "[0-9]* ]] || fail "$rpm does not provide bundled($library)"
done
echo "Provides: $provides"
echo "Recommends: $recommends"
check_list "$rpm" "/usr/bin/bq-authkey
/usr/share/doc/bq-authkey
/usr/share/doc/bq-authkey/LICENSE
/usr/share/doc/bq-authkey/README.md
/usr/share/doc/bq-authkey/THIRD-PARTY-NOTICES
/usr/share/man/man1/bq-authkey.1.gz" "$(rpm -qpl "$rpm")"
[[ $(rpm -qpL "$rpm" | LC_ALL=C sort | tr '\n' ' ') == \
   "/usr/share/doc/bq-authkey/LICENSE /usr/share/doc/bq-authkey/THIRD-PARTY-NOTICES " ]] ||
  fail "$rpm marks other licence files: $(rpm -qpL "$rpm" | tr '\n' ' ')"
status=0
rpmlint -r packaging/rpm/bq-authkey.rpmlintrc "$rpm" >"$scratch/rpmlint.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$scratch/rpmlint.txt" || true
[[ $status -eq 0 ]] || fail "rpmlint failed (status $status)"
grep -q ' 0 errors, 0 warnings' "$scratch/rpmlint.txt" || fail "rpmlint found errors or warnings in $rpm"
mkdir "$scratch/rpm"
rpm2archive - <"$rpm" | tar -xz -C "$scratch/rpm"
check_help "$scratch/rpm/usr/bin/bq-authkey"
check_hardening "$scratch/rpm/usr/bin/bq-authkey"
check_notices "$scratch/rpm/usr/share/doc/bq-authkey/THIRD-PARTY-NOTICES" OpenSSL libyaml Boost nlohmann/json "GCC runtime libraries"

step "check: the .tar.gz"
tarball=$(echo build-release/bq-authkey-*-linux-*.tar.gz)
top=$(basename "$tarball" .tar.gz)
check_list "$tarball" "$top/LICENSE
$top/README.md
$top/THIRD-PARTY-NOTICES
$top/bq-authkey
$top/bq-authkey.1" "$(tar -tzf "$tarball" | LC_ALL=C sort)"
mkdir "$scratch/tarball"
tar -xzf "$tarball" -C "$scratch/tarball"
check_help "$scratch/tarball/$top/bq-authkey"
check_man "$scratch/tarball/$top/bq-authkey.1"
check_hardening "$scratch/tarball/$top/bq-authkey"
check_notices "$scratch/tarball/$top/THIRD-PARTY-NOTICES" OpenSSL libyaml Boost nlohmann/json "GCC runtime libraries"

step "check: how the Linux programs were built"
linux_flags=(-fstack-protector-strong -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection)
for build in build-release build-deb; do
  check_flags "$build" "${linux_flags[@]}"
  check_objects_marked "$build"
done

step "check: the .zip and the .msi"
zip=$(echo "$windows"/bq-authkey-*-win64.zip)
top=$(basename "$zip" .zip)
check_list "$zip" "$top/LICENSE
$top/README.md
$top/THIRD-PARTY-NOTICES
$top/bq-authkey.exe" "$(python3 -c 'import sys, zipfile
print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip" | LC_ALL=C sort)"
mkdir "$scratch/zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$scratch/zip"
check_notices "$scratch/zip/$top/THIRD-PARTY-NOTICES" libyaml Boost nlohmann/json "GCC runtime libraries" "mingw-w64 runtime"
exe=$scratch/zip/$top/bq-authkey.exe
characteristics=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/^DllCharacteristics/,/^[A-Z]/p')
for mark in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -q "$mark" <<<"$characteristics" || fail "$exe is not marked $mark"
done
echo "$exe: $(grep -oE 'HIGH_ENTROPY_VA|DYNAMIC_BASE|NX_COMPAT' <<<"$characteristics" | tr '\n' ' ')"
# The stripped program has no symbols left: the build's own copy shows that
# the canary and the checked copies are linked in.
symbols=$(x86_64-w64-mingw32-nm "$windows/bq-authkey.exe")
grep -q ' __stack_chk_fail$' <<<"$symbols" || fail "$windows/bq-authkey.exe has no stack protector"
grep -qE ' __[a-z]+_chk$' <<<"$symbols" || fail "$windows/bq-authkey.exe has no checked copies (_FORTIFY_SOURCE)"
echo "$windows/bq-authkey.exe: __stack_chk_fail and $(grep -cE ' __[a-z]+_chk$' <<<"$symbols") checked functions linked in"
check_flags "$windows" -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fcf-protection
msi=$(echo "$windows"/bq-authkey-*-x64.msi)
if [[ -s $msi ]]; then
  version=$(sed -E 's/^.*bq-authkey-(.*)-x64\.msi$/\1/' <<<"$msi")
  for table in Property File CustomAction InstallExecuteSequence Directory RemoveFile Component; do
    (cd "$scratch" && msiinfo export "$root/$msi" "$table" >"$table.idt")
  done
  property() { awk -F'\t' -v name="$1" '$1 == name { print $2 }' "$scratch/Property.idt" | tr -d '\r'; }
  upgrade_code=$(property UpgradeCode | tr -d '{}')
  expected=$(python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "bq-authkey " + sys.argv[2])).upper())' \
    "$upgrade_code" "$version")
  product_code=$(property ProductCode | tr -d '{}')
  [[ $product_code == "$expected" ]] || fail "$msi: ProductCode $product_code, not $expected (derived from $version)"
  file_version=$(awk -F'\t' '$1 == "ProgramFile" { print $5 }' "$scratch/File.idt" | tr -d '\r')
  [[ $file_version == "${version}.0" ]] || fail "$msi: the program's file version is '$file_version'"
  grep -q $'^SetInstallLocation\t51\tARPINSTALLLOCATION\t\\[INSTALLDIR\\]' "$scratch/CustomAction.idt" &&
    grep -q $'^SetInstallLocation\t' "$scratch/InstallExecuteSequence.idt" ||
    fail "$msi does not set ARPINSTALLLOCATION"
  grep -q $'^NoticesFile\t' "$scratch/File.idt" || fail "$msi does not install THIRD-PARTY-NOTICES"
  # ICE64: each folder below the profile's LocalAppDataFolder is removed on
  # uninstall (a RemoveFile row for the folder itself, On uninstall or both).
  python3 - "$scratch" <<'EOF' || fail "$msi leaves folders behind (ICE64)"
import sys
def table(name):
    rows = [line.rstrip("\r\n").split("\t") for line in open(f"{sys.argv[1]}/{name}.idt", encoding="utf-8")]
    return rows[3:]
parent = {row[0]: row[1] for row in table("Directory")}
def in_profile(directory):
    while directory in parent:
        directory = parent[directory]
        if directory == "LocalAppDataFolder":
            return True
    return False
removed = {row[3] for row in table("RemoveFile") if row[2] == "" and row[4] in ("2", "3")}
missing = [d for d in parent if in_profile(d) and d not in removed]
print("ICE64: folders in the profile, each removed on uninstall:", ", ".join(sorted(d for d in parent if in_profile(d))))
sys.exit(1 if missing else 0)
EOF
  echo "$msi: ProductCode {$product_code} (derived from $version), UpgradeCode {$upgrade_code}," \
    "ProductVersion $(property ProductVersion), bq-authkey.exe file version $file_version," \
    "ARPINSTALLLOCATION=[INSTALLDIR]"
else
  echo "no .msi (no wixl): not checked"
fi

if ((reproducible)); then
  step "reproduce: a second build from a copy of the tracked files in build-reproduce/"
  second=$root/build-reproduce
  rm -rf "$second"
  mkdir -p "$second"
  # Files of the time of the copy (-m), as a new checkout has them.
  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
    tar -x -m -C "$second"
  (
    cd "$second"
    build_linux
    build_windows build-windows
  )
  step "reproduce: the two builds compared"
  same=1
  for package in build-release/bq-authkey_*.deb build-release/bq-authkey-*.rpm \
                 build-release/bq-authkey-*.tar.gz "$windows"/bq-authkey-*-win64.zip; do
    other=$second/${package/#$windows\//build-windows/}
    if cmp -s "$package" "$other"; then
      echo "identical: $(sha256sum "$package" | cut -c1-16)  $package"
    else
      echo "DIFFERENT: $package and $other" >&2
      same=0
    fi
  done
  python3 - "$zip" "$second/${zip/#$windows\//build-windows/}" <<'EOF' || same=0
import hashlib, sys, zipfile
first, second = (zipfile.ZipFile(name) for name in sys.argv[1:])
for info in first.infolist():
    a, b = first.read(info), second.read(info.filename)
    if a != b:
        print(f"DIFFERENT: {info.filename} in the two zips", file=sys.stderr)
        sys.exit(1)
    if info.filename.endswith(".exe"):
        print(f"identical: {hashlib.sha256(a).hexdigest()[:16]}  {info.filename} (in the zip)")
EOF
  ((same)) || fail "the second build differs (build-reproduce/ keeps it)"
fi
step done
