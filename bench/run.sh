#!/usr/bin/env bash
# Measures the built tool: whole runs against a loopback provider, start-up
# of -h beside an empty C program, not-found replies per second from the
# listener, the time from the callback to the process's exit, and pastes
# into a masked question on a pseudo-terminal.
# Usage: bench/run.sh [RUNS] [PRESET]   (default 10 runs of the release build;
#        PRESET default measures the development build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
preset=${2:-release}
BQ_AUTHKEY_WITH_BENCH_TOOLS=1 "$root/scripts/setup.sh"
cmake --preset "$preset" -S "$root" >/dev/null
cmake --build --preset "$preset" --target bq-authkey -j"$(nproc)" >/dev/null
case $preset in
  default) tool=$root/build/bq-authkey ;;
  *) tool=$root/build-$preset/bq-authkey ;;
esac
echo "== measuring $tool"

work=$(mktemp -d)
provider_pid=
tool_pid=
cleanup() {
  [[ -n $tool_pid ]] && kill "$tool_pid" 2>/dev/null || true
  [[ -n $provider_pid ]] && kill "$provider_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$root/bench/provider.py" "$port" &
provider_pid=$!
mkdir -p "$work/run" "$work/bin" "$work/idle-bin"
printf 'AuthURL: http://127.0.0.1:%s/authorize\nTokenURL: http://127.0.0.1:%s/token\n' "$port" "$port" >"$work/run/config.yml"
# The fake browser notes when it sends the callback, then follows the address in the background.
cat >"$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
(sleep 0; date +%s%N > '$work/callback-start'; curl -s -o /dev/null -L "\$1") &
exit 0
SCRIPT
printf '#!/bin/sh\nexit 0\n' >"$work/idle-bin/xdg-open"
chmod +x "$work/bin/xdg-open" "$work/idle-bin/xdg-open"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

run_tool() { (cd "$work/run" && PATH="$work/bin:$PATH" "$tool" -clientKey id -clientSecret secret 2>/dev/null >/dev/null); }

echo "== whole run against a loopback provider ($runs runs)"
: >"$work/wall"; : >"$work/rss"; : >"$work/callback"
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  (cd "$work/run" && PATH="$work/bin:$PATH" /usr/bin/time -f '%M' -o "$work/one-rss" \
    "$tool" -clientKey id -clientSecret secret >/dev/null 2>&1)
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" >>"$work/wall"
  cat "$work/one-rss" >>"$work/rss"
  echo "$(( (end - $(cat "$work/callback-start")) / 1000 ))" >>"$work/callback"
  [[ $(cat "$work/run/generatedKey") == "secret||||1//bench" ]] || { echo "wrong key" >&2; exit 1; }
done
echo -n "wall time minus the 1.6 s of pauses: "
awk '{print $1/1000}' "$work/wall" | python3 "$root/bench/stats.py" ms 1600
echo -n "peak resident memory: "
awk '{print $1/1024}' "$work/rss" | python3 "$root/bench/stats.py" MB
echo -n "callback sent to process exit (key written): "
awk '{print $1/1000}' "$work/callback" | python3 "$root/bench/stats.py" ms

echo "== start to exit: bq-authkey -h beside an empty C program"
printf 'int main(void){return 0;}\n' >"$work/empty.c"
cc -O2 -o "$work/empty" "$work/empty.c"
hyperfine -N --warmup 20 --runs 300 --export-json "$work/startup.json" \
  "$tool -h" "$work/empty" >/dev/null 2>&1
python3 - "$work/startup.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    t = sorted(r["times"])
    print(f"{r['command'].split('/')[-1]}: median {r['median']*1000:.2f} ms (range {t[0]*1000:.2f} to {t[-1]*1000:.2f})")
print(f"difference of medians: {(results[0]['median'] - results[1]['median'])*1000:.2f} ms")
PY

echo "== not-found replies per second from the listener (keep-alive, wrk -t2 -c32 -d5s)"
: >"$work/rps"
for _ in 1 2 3; do
  (cd "$work/run" && PATH="$work/idle-bin:$PATH" exec "$tool" -clientKey id -clientSecret secret >/dev/null 2>&1) &
  tool_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null http://127.0.0.1:14565/ && break; sleep 0.1; done
  wrk -t2 -c32 -d5s http://127.0.0.1:14565/not-found | awk '/Requests\/sec/ {print $2}' >>"$work/rps"
  kill "$tool_pid"; wait "$tool_pid" 2>/dev/null || true
  tool_pid=
  sleep 0.5
done
python3 "$root/bench/stats.py" "replies/s" <"$work/rps"

echo "== paste into the masked question, 80 columns, then Enter (3 runs each; bench/paste.py)"
for characters in 1000 20000 50000 100000; do
  echo -n "$characters characters: "
  for _ in 1 2 3; do python3 "$root/bench/paste.py" "$tool" "$characters" enter 80; done |
    awk '{print $1*1000}' | python3 "$root/bench/stats.py" ms
done
echo -n "Ctrl-C behind 100000 pasted characters, from the terminal taking it to exit: "
for _ in 1 2 3; do python3 "$root/bench/paste.py" "$tool" 100000 ctrl-c 80; done |
  awk '{print $2*1000}' | python3 "$root/bench/stats.py" ms
