#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and runs the program.
# TIDEMARSH_HEADLESS=1 serves the API and the UI without a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTIDEMARSH_TESTS=OFF -DTIDEMARSH_BENCH=OFF
exec build/tidemarsh
