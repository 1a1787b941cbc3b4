#!/usr/bin/env bash
# The web UI's tools, with the right Node and the locked packages:
#   web.sh build OUTDIR     type-checked production build into OUTDIR
#   web.sh test             type check, lint and unit tests
#   web.sh e2e BINARY       browser tests against the built program
#   web.sh bench BINARY     the UI benchmark
# Packages are installed with `npm ci` whenever package-lock.json changed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WEB="$ROOT/web"
# shellcheck source=node.sh
. "$ROOT/scripts/node.sh"
ll_use_node "$ROOT"

ensure_packages() {
  mkdir -p "$ROOT/.cache"
  (
    flock 9
    # Installed packages belong to one lock file and one Node version (native
    # bindings are picked at install time).
    local stamp="$WEB/node_modules/.ll-lock-stamp" want
    want=$({ node -p 'process.version'; cat "$WEB/package-lock.json"; } | sha256sum | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
      echo "web: npm ci" >&2
      local try
      for try in 1 2 3; do
        if (cd "$WEB" && npm ci --no-audit --no-fund >&2); then
          echo "$want" > "$stamp"
          exit 0
        fi
        sleep 3
      done
      exit 1
    fi
  ) 9>"$ROOT/.cache/npm.lock"
}

cmd=${1:-}
shift || true
case "$cmd" in
  build)
    out=${1:?web.sh build OUTDIR}
    ensure_packages
    cd "$WEB"
    LL_WEB_OUT="$out" npx vite build --logLevel warn
    ;;
  test)
    ensure_packages
    cd "$WEB"
    npx tsc -p tsconfig.json --noEmit
    npx eslint . --max-warnings 0
    npx vitest run
    ;;
  e2e)
    bin=$(realpath "${1:?web.sh e2e BINARY}")
    shift
    ensure_packages
    cd "$WEB"
    node e2e/run.mjs "$bin" "$@"
    ;;
  bench)
    bin=$(realpath "${1:?web.sh bench BINARY}")
    shift
    ensure_packages
    cd "$WEB"
    node bench/ui_bench.mjs "$bin" "$@"
    ;;
  *)
    echo "usage: web.sh build OUTDIR | test | e2e BINARY | bench BINARY" >&2
    exit 2
    ;;
esac
