#!/usr/bin/env bash
# The UI benchmark in headless Chromium: bench/ui_bench.sh BINARY [options]
# (options: see web/bench/ui_bench.mjs).
set -euo pipefail
exec "$(dirname "$0")/../scripts/web.sh" bench "$@"
