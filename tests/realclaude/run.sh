#!/usr/bin/env bash
# End-to-end test against the real `claude` program, fully offline.
#
#   tests/realclaude/run.sh [--browser] LEDGERLIGHT_BIN [CACHE_DIR]
#
# Installs the pinned CLI from the npm registry into CACHE_DIR (kept between
# runs; default: a folder beside the binary), then runs e2e.py (with --browser:
# browser.py, which drives the session page in Chromium) inside a private
# mount and network namespace: only loopback exists, /home is a fresh tmpfs
# (HOME=/home/e2e), and the variables below switch off everything the program
# would otherwise try to reach besides the model API, which is our fake on
# 127.0.0.1. Needs root or unprivileged user namespaces, python3 and npm;
# --browser also needs chromium and the web UI's packages (web/node_modules).
set -euo pipefail

CLI_VERSION="${LL_CLAUDE_VERSION:-2.1.347}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" = "--inner" ]; then
  # --------------------------------------------------------------- inside
  script=$2 ledgerlight=$3 claude=$4 work=$5
  mount -t tmpfs -o mode=755 tmpfs /home
  mkdir -p /home/e2e/.tmp
  if command -v ip >/dev/null 2>&1; then
    ip link set lo up
  else
    python3 - <<'PY'
import fcntl, socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
req = struct.pack("16sH", b"lo", 0)
flags = struct.unpack("16sH", fcntl.ioctl(s, 0x8913, req))[1]      # SIOCGIFFLAGS
fcntl.ioctl(s, 0x8914, struct.pack("16sH", b"lo", flags | 1))      # SIOCSIFFLAGS, IFF_UP
PY
  fi
  # Nothing inherited may point the program elsewhere.
  for v in $(env | sed -n 's/^\(HTTPS\?_PROXY\|https\?_proxy\|ALL_PROXY\|all_proxy\|ANTHROPIC_[A-Z_]*\|CLAUDE[A-Z_]*\|XDG_[A-Z_]*\)=.*/\1/p'); do
    unset "$v"
  done
  export HOME=/home/e2e USER=e2e LOGNAME=e2e SHELL=/bin/bash
  export TMPDIR=/home/e2e/.tmp CLAUDE_CODE_TMPDIR=/home/e2e/.tmp
  export ANTHROPIC_API_KEY=sk-ant-e2e-dummy-key
  export CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_TELEMETRY=1 DISABLE_ERROR_REPORTING=1
  export DISABLE_AUTOUPDATER=1 DISABLE_BUG_COMMAND=1 CLAUDE_CODE_DISABLE_FEEDBACK_SURVEY=1
  export DISABLE_COST_WARNINGS=1 NO_PROXY=127.0.0.1,localhost
  export IS_SANDBOX=1  # as root the program refuses bypassPermissions without it
  exec python3 "$here/$script" --ledgerlight "$ledgerlight" --claude "$claude" --work "$work"
fi

# ------------------------------------------------------------------ outside
script=e2e.py
if [ "${1:-}" = "--browser" ]; then
  script=browser.py
  shift
fi
if [ -n "${LL_SKIP_REALCLAUDE:-}" ]; then
  echo "realclaude: skipped (LL_SKIP_REALCLAUDE is set)" >&2
  exit 77
fi
if [ "$(id -u)" = 0 ]; then
  sandbox=(unshare --mount --net)
else
  sandbox=(unshare --map-root-user --mount --net)
fi
# Without namespaces the program could reach the network: never run it then.
if ! "${sandbox[@]}" true 2>/dev/null; then
  echo "realclaude: skipped: this machine refuses private network namespaces (${sandbox[*]})" >&2
  exit 77
fi

if [ "$script" = browser.py ]; then
  root=$(cd "$here/../.." && pwd)
  if [ ! -f "$root/web/node_modules/playwright-core/package.json" ]; then
    echo "realclaude: skipped: no web/node_modules (build the web UI first)" >&2
    exit 77
  fi
  if [ ! -x "${LL_CHROMIUM:-/usr/bin/chromium}" ] && [ ! -x /usr/bin/chromium-browser ]; then
    echo "realclaude: skipped: chromium is not installed" >&2
    exit 77
  fi
  # The Node that runs the web tools, first on PATH (the namespace inherits it).
  # shellcheck source=scripts/node.sh
  . "$root/scripts/node.sh"
  ll_use_node "$root"
fi

ledgerlight=$(realpath "${1:?usage: run.sh [--browser] LEDGERLIGHT_BIN [CACHE_DIR]}")
cache=${2:-$(dirname "$ledgerlight")/claude-cli}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

pkg=$cache/node_modules/@anthropic-ai/claude-code
# Both tests share the folder and may start together: one installs at a time.
exec 9>"$cache/.install.lock"
flock 9
have=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' \
  "$pkg/package.json" 2>/dev/null || true)
if [ "$have" != "$CLI_VERSION" ]; then
  echo "realclaude: installing @anthropic-ai/claude-code@$CLI_VERSION" >&2
  for attempt in 1 2 3; do
    npm install --prefix "$cache" --no-audit --no-fund --loglevel=error \
      "@anthropic-ai/claude-code@$CLI_VERSION" >&2 && break
    [ "$attempt" = 3 ] && { echo "realclaude: npm install failed" >&2; exit 1; }
    sleep 5
  done
fi
flock -u 9
exec 9>&-
# The package's install step puts the native program at bin/claude.exe; when
# install scripts did not run, it is in the platform package.
claude=$pkg/bin/claude.exe
if [ "$(head -c 4 "$claude" 2>/dev/null | od -An -c | tr -d ' ')" != '177ELF' ]; then
  claude=$(ls "$cache"/node_modules/@anthropic-ai/claude-code-linux-*/claude 2>/dev/null | head -n 1)
fi
[ -x "$claude" ] || { echo "realclaude: no claude program under $cache" >&2; exit 1; }

work=$(mktemp -d)
keep=${LL_E2E_KEEP:-}
trap '[ -n "$keep" ] || rm -rf "$work"' EXIT
rc=0
"${sandbox[@]}" bash "$here/run.sh" --inner "$script" "$ledgerlight" "$claude" "$work" || rc=$?
if [ "$rc" != 0 ]; then
  echo "== ledgerlight log (last lines):" >&2
  tail -n 40 "$work/ledgerlight.log" >&2 2>/dev/null || true
  echo "== model API calls:" >&2
  cat "$work/model-api.jsonl" >&2 2>/dev/null || true
fi
exit "$rc"
