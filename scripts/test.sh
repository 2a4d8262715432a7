#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs every test:
# the C++ unit, database and API tests, the desktop window tests under Xvfb
# and, as root, the Debian package installed and removed (ctest), the UI unit
# tests (Vitest) and the browser tests (headless Chromium against the
# headless program).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DTIDEMARSH_TESTS=ON

jobs=$(nproc 2>/dev/null || echo 2)
failed=0
step() {
  echo "== $1"
  shift
  if ! "$@"; then
    echo "FAILED: $*"
    failed=1
  fi
}

step "C++ format" bash -c 'git ls-files -z "*.cpp" "*.h" | xargs -0 clang-format --dry-run --Werror'
step "C++ tests" ctest --test-dir build --output-on-failure -j "$jobs"
if [[ -f frontend/package.json ]]; then
  step "UI lint" npm --prefix frontend run lint --silent
  step "UI unit tests" npm --prefix frontend test --silent
  if [[ -d frontend/e2e ]]; then
    step "browser tests" env TIDEMARSH_BIN="$PWD/build/tidemarsh" npm --prefix frontend run e2e --silent
  fi
fi

if ((failed)); then
  echo "some tests failed"
  exit 1
fi
echo "all tests passed"
