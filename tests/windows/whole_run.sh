#!/usr/bin/env bash
# Whole runs of bq-authkey.exe under Wine, from the build machine:
#   - `-h` prints the option listing byte for byte (the program name apart);
#   - without a config.yml, in German and in French: the system's messages
#     come in the user's language, and a missing settings file is passed
#     over in any of them, while another failure of the file keeps the
#     system's own text (which shows that the language took effect);
#   - runs against a loopback provider, with the browser opened the Windows
#     way (rundll32 url.dll,FileProtocolHandler). Wine hands the address to
#     the command named under HKCU\Software\Wine\WineBrowser; a stand-in there
#     follows it as a browser would, so the callback reaches the tool. The
#     key file must hold the key and the run must end with status 0; the
#     browser must get the address as logged, with an authorization endpoint
#     whose path holds a blank and a quote percent-encoded;
#   - a run whose key file cannot be written, with Wine's messages in German:
#     the reason keeps the capitals of its language, and it is told before
#     the address is shown or the browser opened.
# Usage: whole_run.sh BQ-AUTHKEY.EXE SOURCE-DIR
set -euo pipefail
exe=$1
source_dir=$2
work=$(mktemp -d)
provider_pid=
holder_pid=
cleanup() {
  [[ -n $provider_pid ]] && kill "$provider_pid" 2>/dev/null || true
  [[ -n $holder_pid ]] && kill "$holder_pid" 2>/dev/null || true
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

# The browser stand-in follows loopback addresses only: the tool never
# reaches another host from here.
cat >"$work/browser" <<SCRIPT
#!/bin/sh
echo "\$1" > '$work/opened'
case "\$1" in
  http://127.0.0.1:*) (curl -s -o /dev/null -L "\$1") & ;;
esac
exit 0
SCRIPT
chmod +x "$work/browser"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$work/browser" /f >/dev/null 2>&1

echo "== no settings file, in German and in French"
# Wine speaks the language that LC_ALL names, even where the system has no
# such locale generated. Port 14565 is held, so that a run that gets past
# the settings file ends at once with a "listen: " line.
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 14565)); s.listen(); open(sys.argv[1], "w").close(); time.sleep(600)' "$work/holding" &
holder_pid=$!
for _ in $(seq 50); do [[ -e $work/holding ]] && break; sleep 0.1; done
[[ -e $work/holding ]] || fail "port 14565 could not be held"
in_locale() {  # in_locale LOCALE FOLDER OUTPUT: a run with both credentials given
  local status=0
  (cd "$2" && LANG=$1 LC_ALL=$1 timeout 60 wine "$exe" -clientKey id -clientSecret secret </dev/null) >"$3" 2>&1 ||
    status=$?
  return $status
}
mkdir -p "$work/english/config.yml"
in_locale C.UTF-8 "$work/english" "$work/english.out" && fail "a folder as config.yml was read"
english=$(sed -n 's/^.* open .*config\.yml: //p' "$work/english.out")
[[ -n $english ]] || fail "no open failure in English: $(cat "$work/english.out")"
for locale in de_DE.UTF-8 fr_FR.UTF-8; do
  mkdir "$work/$locale"
  status=0
  in_locale "$locale" "$work/$locale" "$work/$locale.out" || status=$?
  cat "$work/$locale.out"
  [[ $status -eq 1 ]] || fail "$locale: the run ended with status $status"
  grep -q 'config\.yml' "$work/$locale.out" && fail "$locale: the missing config.yml was reported"
  grep -q ' listen: ' "$work/$locale.out" || fail "$locale: the run did not get to the listener"
  [[ ! -e $work/opened ]] || fail "$locale: a browser was opened"
  # Another failure of the file is fatal, in the system's words.
  mkdir "$work/$locale/config.yml"
  status=0
  in_locale "$locale" "$work/$locale" "$work/$locale.out" || status=$?
  cat "$work/$locale.out"
  [[ $status -eq 1 ]] || fail "$locale: a folder as config.yml ended with status $status"
  reason=$(sed -n 's/^.* open .*config\.yml: //p' "$work/$locale.out")
  [[ -n $reason && $reason != "$english" ]] || fail "$locale: the reason is \"$reason\", not in $locale"
done
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=

echo "== whole run"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$source_dir/bench/provider.py" "$port" &
provider_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
# The loopback provider's endpoints can only come from a settings file.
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
# Found before the address is shown: the browser is not opened.
[[ ! -e $work/opened ]] || fail "german: the browser was opened for a key file that cannot be written"
if grep -q 'You will now be taken' "$work/german.out"; then fail "german: the address was shown first"; fi
echo "whole runs under Wine passed"
