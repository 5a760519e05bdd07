#!/usr/bin/env bash
# The Windows installer under Wine, from the build machine:
#   - an older version is installed, then this one, which replaces it: the
#     system lists one bq-authkey, of this version;
#   - the install folder is on the user's PATH once, so that a new
#     `cmd /c bq-authkey -h` finds the program and prints the listing;
#   - the listing names the install folder (InstallLocation);
#   - the same version built again does not install beside it: one
#     bq-authkey of this version stays listed (Windows refuses the other
#     package, 1638; Wine takes it as a reinstall);
#   - the older version does not install over this one;
#   - uninstalling removes the program, its folder, its PATH entry and its
#     listing, and the Programs folder when the install made it.
# Idempotent: whatever an earlier run left installed is removed first.
# Usage: installer.sh BQ-AUTHKEY.MSI OLDER.MSI REBUILT.MSI SOURCE-DIR
set -euo pipefail
msi=Z:$1
older=Z:$2
rebuilt=Z:$3
source_dir=$4
work=$(mktemp -d)
programs='C:\users\'"$(id -un)"'\AppData\Local\Programs'
folder=$programs'\bq-authkey\'
fail() { echo "FAILED: $*" >&2; exit 1; }

# The installed copies of bq-authkey that the system lists: a line each, with
# the product code and the version.
installed() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
    tr -d '\r' | awk '
      function show() { if (name == "bq-authkey") print code, version }
      /^HKEY/ { show(); name = ""; version = ""; code = $0; sub(/.*\\/, "", code) }
      $1 == "DisplayName" { name = $3 }
      $1 == "DisplayVersion" { version = $3 }
      END { show() }'
}
# Their versions on one line.
listed() { installed | awk '{ printf "%s ", $2 }'; }
# The install folder that the listing names.
install_location() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY/ { name = ""; location = "" }
      $1 == "DisplayName" { name = $3 }
      $1 == "InstallLocation" { location = $3 }
      name == "bq-authkey" && location != "" { print location; exit }'
}
# Whether a folder is there, as Windows sees it.
exists() { wine cmd /c "if exist \"$1\" (exit 0) else (exit 1)" </dev/null >/dev/null 2>&1; }
# Removes every copy, whichever build installed it.
uninstall() {
  local code
  for code in $(installed | awk '{ print $1 }'); do
    wine msiexec /x "$code" /qn </dev/null >/dev/null 2>&1 || true
  done
}
cleanup() {
  uninstall
  rm -rf "$work"
}
trap cleanup EXIT
# How often the install folder is on the user's PATH.
on_path() {
  wine reg query 'HKCU\Environment' /v PATH </dev/null 2>/dev/null | tr -d '\r' | tr ';' '\n' |
    sed 's/^.*REG_SZ *//' | grep -cixF "$folder" || true
}
# `bq-authkey -h` in a new command interpreter, through PATH.
run_through_path() {
  wine cmd /c bq-authkey -h </dev/null >"$work/help.out" 2>&1
}

uninstall
[[ -z $(listed) ]] || fail "bq-authkey is still listed: $(listed)"
run_through_path && fail "bq-authkey runs before it is installed"
programs_before=0
exists "$programs" && programs_before=1

echo "== install $2"
wine msiexec /i "$older" /qn </dev/null || fail "installing the older version ended with status $?"
[[ $(listed) == "0.0.1 " ]] || fail "listed after the older version: $(listed)"

echo "== install $1 over it"
wine msiexec /i "$msi" /qn </dev/null || fail "installing ended with status $?"
version=$(basename "$1" | sed -E 's/^bq-authkey-(.*)-x64\.msi$/\1/')
[[ $(listed) == "$version " ]] || fail "listed after the upgrade: $(listed)"
[[ $(on_path) == 1 ]] || fail "the folder is on PATH $(on_path) times"
run_through_path || fail "cmd /c bq-authkey -h ended with status $?: $(cat "$work/help.out")"
head -n 1 "$work/help.out" | grep -q '^Usage of bq-authkey' || fail "heading: $(head -n 1 "$work/help.out")"
tail -n +2 "$work/help.out" | cmp - "$source_dir/tests/windows/option_listing.txt" || fail "the listing differs"
[[ $(install_location) == "$folder" ]] || fail "the listing's install folder is '$(install_location)'"

echo "== the same version, built again"
status=0
wine msiexec /i "$rebuilt" /qn </dev/null || status=$?
[[ $status == 0 || $status == 1638 ]] || fail "installing the same version again ended with status $status"
[[ $(listed) == "$version " ]] || fail "listed after the same version again: $(listed)"

echo "== the older version again"
wine msiexec /i "$older" /qn </dev/null && fail "the older version installed over this one"
[[ $(listed) == "$version " ]] || fail "listed after the refused downgrade: $(listed)"

echo "== uninstall"
wine msiexec /x "$msi" /qn </dev/null || fail "uninstalling ended with status $?"
[[ -z $(listed) ]] || fail "still listed after uninstalling: $(listed)"
[[ $(on_path) == 0 ]] || fail "the folder is still on PATH"
exists "$folder" && fail "the folder $folder is still there"
((programs_before)) || ! exists "$programs" || fail "the install made $programs, and the uninstall left it"
run_through_path && fail "bq-authkey still runs after uninstalling"
echo "the installer under Wine passed"
