#!/usr/bin/env bash
# Starts the program headless on DATA_DIR (fresh when it does not exist),
# waits for the first answer of /api/public/info, then stops it.
#   bench/first_answer.sh BINARY DATA_DIR
set -euo pipefail
bin=$1 data=$2
err=$(mktemp)
TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$data" "$bin" 2>"$err" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -f "$err"' EXIT
until grep -q 'Tidemarsh API' "$err"; do :; done
base=$(grep -o 'http://[0-9.:]*' "$err")
until curl -sf "$base/api/public/info" >/dev/null; do :; done
