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
#     whose path holds a blank and a quote percent-encoded; the address must
#     carry an S256 code challenge and the token request its verifier, which
#     the provider checks (bench/provider.py refuses a verifier that does not
#     match, as a server that knows PKCE does);
#   - a run whose key file cannot be written, with Wine's messages in German:
#     the reason keeps the capitals of its language, and it is told before
#     the address is shown or the browser opened;
#   - a refused consent: the run ends at once with the server's error, the
#     browser is told that the authorization was not given, and no key file
#     is made; a token reply without a refresh token: the browser is told
#     that no key was made, not "Success!".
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
  http://127.0.0.1:*) (curl -s -o '$work/page.html' -L "\$1") & ;;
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
python3 "$source_dir/bench/provider.py" "$port" "$work/verifiers" &
provider_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
# The provider's own check: after an authorization with the challenge of the
# example of RFC 7636, a verifier other than the example's is refused.
rfc_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM
curl -s -o /dev/null "http://127.0.0.1:$port/authorize?state=s&code_challenge_method=S256&code_challenge=$rfc_challenge"
token_status() {  # token_status VERIFIER: the status of a token request that carries it
  curl -s -o /dev/null -w '%{http_code}' --data "grant_type=authorization_code&code=bench&code_verifier=$1" \
    "http://127.0.0.1:$port/token"
}
[[ $(token_status dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXA) == 400 ]] || fail "the provider took a wrong verifier"
[[ $(token_status dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk) == 200 ]] || fail "the provider refused the verifier"
: >"$work/verifiers"
# The loopback provider's endpoints can only come from a settings file.
settings() {  # settings FOLDER AUTH-PATH [TOKEN-PATH]: the folder, with a config.yml for the provider
  mkdir "$1"
  rm -f "$work/opened" "$work/page.html"
  printf "AuthURL: 'http://127.0.0.1:%s%s'\nTokenURL: http://127.0.0.1:%s%s\n" "$port" "$2" "$port" "${3:-/token}" \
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
  # The challenge in the address, and the verifier of the token request that
  # the provider took: they must match, and the verifier is never shown.
  local challenge verifier
  challenge=$(sed -n 's/.*&code_challenge=\([A-Za-z0-9_-]\{43\}\)&code_challenge_method=S256&prompt=consent&.*/\1/p' \
    "$run.out" | head -n 1)
  [[ -n $challenge ]] || fail "$1: no S256 code challenge in the address $logged"
  verifier=$(tail -n 1 "$work/verifiers")
  [[ $verifier =~ ^[A-Za-z0-9_-]{43}$ ]] || fail "$1: the token request carried the verifier '$verifier'"
  [[ $(python3 -c 'import base64, hashlib, sys
print(base64.urlsafe_b64encode(hashlib.sha256(sys.argv[1].encode()).digest()).rstrip(b"=").decode())' "$verifier") \
    == "$challenge" ]] || fail "$1: the verifier $verifier does not match the challenge $challenge"
  grep -qF -- "$verifier" "$run.out" && fail "$1: the verifier was shown"
  echo "$1: challenge $challenge, verifier accepted"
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

# A run that ends without a key, and soon: its last line, and what the browser got.
no_key_run() {  # no_key_run NAME AUTH-PATH TOKEN-PATH LAST-LINE PAGE-BANNER
  local run=$work/$1
  settings "$run" "$2" "$3"
  local status=0 started=$SECONDS
  (cd "$run" && timeout 100 wine "$exe" -clientKey id -clientSecret secret) >"$run.out" 2>&1 || status=$?
  cat "$run.out"
  [[ $status -eq 1 ]] || fail "$1: the run ended with status $status"
  (( SECONDS - started < 60 )) || fail "$1: the run took $((SECONDS - started)) s"
  [[ ! -e $run/generatedKey ]] || fail "$1: a key file was made"
  tail -n 1 "$run.out" | grep -Eq "^[0-9/]{10} [0-9:]{8} $4\$" || fail "$1: the last line is not $4"
  for _ in $(seq 50); do grep -q '</p>' "$work/page.html" 2>/dev/null && break; sleep 0.1; done
  grep -q ">$5</div>" "$work/page.html" || fail "$1: the browser got $(cat "$work/page.html" 2>/dev/null)"
  grep -q 'Success!' "$work/page.html" && fail "$1: the browser was told Success!"
  return 0
}
echo "== consent refused"
no_key_run refused /refuse/authorize /token \
  'the authorization was not given, so no key was made and the key file was left as it was' \
  'Authorization not given'
# The server's error in red just before, right after the timer's line; nothing exchanged.
tail -n 3 "$work/refused.out" | head -n 2 | sed -E 's/^[0-9/]{10} [0-9:]{8} //' >"$work/refused.lines"
printf '%s\n' 'Authentication will be cancelled in 120 seconds' \
  'The authorization server answered with the error access_denied (The user denied access)' |
  cmp -s - "$work/refused.lines" || fail "refused: the lines before the last are $(cat "$work/refused.lines")"
grep -q 'oauthoauthConfig' "$work/refused.out" && fail "refused: a code was exchanged"
echo "== a token reply without a refresh token"
no_key_run no-refresh /authorize /token-without-refresh \
  'the token endpoint sent no refresh token, so no key was made and the key file was left as it was; .*' \
  'No key was made'
echo "whole runs under Wine passed"
