#!/usr/bin/env bash
# Whole runs of bq-authkey.exe under Wine, from the build machine:
#   - `-h` prints the option listing byte for byte (the program name apart);
#   - a run against a loopback provider, with the browser opened the Windows
#     way (rundll32 url.dll,FileProtocolHandler). Wine hands the address to
#     the command named under HKCU\Software\Wine\WineBrowser; a stand-in there
#     follows it as a browser would, so the callback reaches the tool. The
#     key file must hold the key and the run must end with status 0.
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
mkdir "$work/run"
printf 'AuthURL: http://127.0.0.1:%s/authorize\nTokenURL: http://127.0.0.1:%s/token\n' "$port" "$port" \
  >"$work/run/config.yml"
status=0
(cd "$work/run" && timeout 100 wine "$exe" -clientKey id -clientSecret secret) >"$work/run.out" 2>&1 || status=$?
cat "$work/run.out"
[[ $status -eq 0 ]] || fail "the run ended with status $status"
[[ -s $work/opened ]] || fail "the browser stand-in was not started"
grep -q '^http://127.0.0.1:'"$port"'/authorize?' "$work/opened" || fail "the browser got $(cat "$work/opened")"
[[ $(cat "$work/run/generatedKey") == "secret||||1//bench" ]] || fail "the key file holds $(cat "$work/run/generatedKey")"
grep -q 'Authentication key has been written to file: ' "$work/run.out" || fail "no notice of the key file"
echo "whole runs under Wine passed"
