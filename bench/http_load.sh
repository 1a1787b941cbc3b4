#!/usr/bin/env bash
# HTTP load on a server over a generated corpus, on loopback, bounded in time.
#   bench/http_load.sh [CORPUS_DIR] [SECONDS]
# Without CORPUS_DIR a 2,000-session corpus is generated in a temporary
# folder. Prints requests/s, p99 latency and non-2xx replies per endpoint.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus="${1:-}"
secs="${2:-5}"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

if ! command -v wrk >/dev/null; then
  echo "http_load: installing wrk" >&2
  apt-get install -y -q --no-install-recommends wrk >/dev/null
fi
if [ -z "$corpus" ]; then
  corpus="$work/corpus"
  python3 tests/fixtures/gen.py --out "$corpus" --sessions 2000 --projects 25 >/dev/null
fi
[ -x build/ledgerlight ] || make build >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
XDG_CONFIG_HOME="$work/config" build/ledgerlight -dir "$corpus" -port "$port" >/dev/null 2>"$work/err.log" &
pid=$!
for _ in $(seq 1 600); do
  curl -sf "http://127.0.0.1:$port/api/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done

printf '%-28s %12s %10s %8s\n' endpoint "req/s" p99 non2xx
for path in /api/healthz /api/sessions /api/dashboard "/api/search?q=fix"; do
  out=$(wrk -t2 -c32 -d"${secs}s" --latency -H "Host: localhost" "http://127.0.0.1:$port$path")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  bad=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  printf '%-28s %12s %10s %8s\n' "$path" "$rps" "$p99" "${bad:-0}"
done
