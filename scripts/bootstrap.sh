#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, once.
# Every package the project depends on is named here and nowhere else.
# Re-running is cheap: nothing is fetched when everything is present.
set -euo pipefail

APT_PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache pkg-config make python3
  # libraries
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsimdjson-dev libsqlite3-dev zlib1g-dev libcurl4-openssl-dev
  libfmt-dev libutf8proc-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the end-to-end test with the real client (private network namespace)
  util-linux iproute2
  # browser tests of the web UI
  chromium
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js and npm may come from another source than Debian; take Debian's only
# when there is none.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The web tools need Node.js 20.19 or later; an older one gets a pinned Node
# beside it (scripts/node.sh).
. "$(dirname "$0")/node.sh"
ll_use_node "$(cd "$(dirname "$0")/.." && pwd)"
