#!/usr/bin/env bash
# Whole runs of bq-authkey.exe under Wine, from the build machine:
#   - `-h` prints the option listing byte for byte (the program name apart);
#   - runs against a loopback provider, with the browser opened the Windows
#     way (rundll32 url.dll,FileProtocolHandler). Wine hands the address to
#     the command named under HKCU\Software\Wine\WineBrowser; a stand-in there
#     follows it as a browser would, so the callback reaches the tool. The
#     key file must hold the key and the run must end with status 0; the
#     browser must get the address as logged, with an authorization endpoint
#     whose path holds a blank and a quote percent-encoded;
#   - a run whose key file cannot be written, with Wine's messages in German:
#     the reason keeps the capitals of its language.
# Usage: whole_run.sh BQ-AUTHKEY.EXE SOURCE-DIR
set -euo pipefail
exe=$1
source_dir=$2
work=$(mktemp -d)
provider_pid=
cleanup() {
  [[ -n $provider_pid ]] && kill "$provider_pid" 2>/dev/null || true
  wine reg delete 'HKCU\Software\Wine\WineBrowser' /v Browsers /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== -h"
status=0
timeout 60 wine "$exe" -h >"$work/help.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "-h ended with status $status"
head -n 1 "$work/help.out" | grep -q '^Usage of .*bq-authkey.exe:$' || fail "heading: $(head -n 1 "$work/help.out")"
tail -n +2 "$work/help.out" | cmp - "$source_dir/tests/windows/option_listing.txt" || fail "the listing differs"

echo "== whole run"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$source_dir/bench/provider.py" "$port" &
provider_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
cat >"$work/browser" <<SCRIPT
#!/bin/sh
echo "\$1" > '$work/opened'
(curl -s -o /dev/null -L "\$1") &
exit 0
SCRIPT
chmod +x "$work/browser"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$work/browser" /f >/dev/null 2>&1
settings() {  # settings FOLDER AUTH-PATH: the folder, with a config.yml for the provider
  mkdir "$1"
  rm -f "$work/opened"
  printf "AuthURL: 'http://127.0.0.1:%s%s'\nTokenURL: http://127.0.0.1:%s/token\n" "$port" "$2" "$port" \
    >"$1/config.yml"
}

# One run in a folder of its own, with the authorization endpoint at the
# path given; the address logged must begin as given, and the browser must
# be handed exactly that address.
whole_run() {  # whole_run NAME AUTH-PATH LOGGED-PREFIX
  local run=$work/$1
  settings "$run" "$2"
  local status=0
  (cd "$run" && timeout 100 wine "$exe" -clientKey id -clientSecret secret) >"$run.out" 2>&1 || status=$?
  cat "$run.out"
  [[ $status -eq 0 ]] || fail "$1: the run ended with status $status"
  [[ -s $work/opened ]] || fail "$1: the browser stand-in was not started"
  # The address as logged, with its blanks and quotes encoded.
  local logged opened
  logged=$(grep -o "http://127.0.0.1:$port/.*" "$run.out" | head -n 1)
  [[ $logged == "$3"* ]] || fail "$1: the logged address is $logged"
  logged=${logged// /%20}
  opened=$(cat "$work/opened")
  [[ $opened == "${logged//\"/%22}" ]] || fail "$1: the browser got $opened"
  [[ $(cat "$run/generatedKey") == "secret||||1//bench" ]] || fail "$1: the key file holds $(cat "$run/generatedKey")"
  grep -q 'Authentication key has been written to file: ' "$run.out" || fail "$1: no notice of the key file"
}

whole_run plain /authorize "http://127.0.0.1:$port/authorize?access_type=offline&client_id=id&"
# The launcher encodes a blank or a quote in the address, since Windows'
# rundll32 hands the handler the rest of its command line unsplit, quotes
# and all (Wine's mends a quoted address itself, so only the unit test of
# the command line shows that). Here: the encoded address arrives whole.
echo "== whole run, an address with a blank and a quote"
whole_run blank-and-quote '/o auth"/authorize' "http://127.0.0.1:$port/o auth\"/authorize?"
# Reasons keep the capitals of a language other than English; Wine shows
# the system's messages in German under a German locale.
echo "== a key file that cannot be written, with the system's messages in German"
settings "$work/german" /authorize
status=0
(cd "$work/german" && LC_ALL=de_DE.UTF-8 timeout 100 wine "$exe" -clientKey id -clientSecret secret \
  -filePath 'missing\generatedKey') >"$work/german.out" 2>&1 || status=$?
cat "$work/german.out"
[[ $status -eq 1 ]] || fail "german: the run ended with status $status"
# The fatal line: the logger's header, then the error.
grep -Eq '^[0-9/]{10} [0-9:]{8} open missing\\generatedKey: Pfad nicht gefunden$' "$work/german.out" ||
  fail "german: no line with the reason in German as the system gives it"
echo "whole runs under Wine passed"
