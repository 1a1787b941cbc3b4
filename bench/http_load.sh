#!/usr/bin/env bash
# HTTP load on a server over a generated corpus, on loopback, bounded in time.
#   bench/http_load.sh [CORPUS_DIR] [SECONDS]
# Without CORPUS_DIR a 2,000-session corpus is generated in a temporary
# folder. Prints requests/s, p99 latency and non-2xx replies per endpoint
# (medians of three rounds of SECONDS each, 32 connections).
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

# Each endpoint runs three rounds; the medians are printed (this machine is
# shared, single rounds are noisy). The "gzip" rows send what a browser sends.
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk '{v=$1; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.2f\n", v}'; }
printf '%-26s %10s %9s %7s   %s\n' endpoint "req/s" "p99 (ms)" non2xx "p99 of each round (ms)"
run() {
  local label="$1"; shift
  local rps_all="" p99_all="" bad_total=0
  for _ in 1 2 3; do
    out=$(wrk -t2 -c32 -d"${secs}s" --latency -H "Host: localhost" "$@")
    rps_all+="$(awk '/Requests\/sec/ {print $2}' <<<"$out")"$'\n'
    p99_all+="$(awk '$1=="99%" {print $2}' <<<"$out" | ms)"$'\n'
    bad=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
    bad_total=$((bad_total + ${bad:-0}))
  done
  printf '%-26s %10s %9s %7s   %s\n' "$label" "$(median <<<"${rps_all%$'\n'}")" \
    "$(median <<<"${p99_all%$'\n'}")" "$bad_total" "$(tr '\n' ' ' <<<"${p99_all%$'\n'}")"
}
for path in /api/healthz /api/sessions /api/dashboard "/api/search?q=fix"; do
  run "$path" "http://127.0.0.1:$port$path"
done
run "/api/sessions (gzip)" -H "Accept-Encoding: gzip" "http://127.0.0.1:$port/api/sessions"
