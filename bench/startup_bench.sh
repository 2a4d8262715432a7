#!/usr/bin/env bash
# Size, cold start, memory and first UI load of the built program.
#   bench/startup_bench.sh [build dir]
set -euo pipefail
build=${1:-build}
bin=$build/tidemarsh
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
here=$(dirname "$0")

echo "binary: $(stat -c %s "$bin") bytes ($(du -h "$bin" | cut -f1))"

# Cold start to the first answer: fresh data directory against an existing one.
"$here/first_answer.sh" "$bin" "$work/existing"
t() { local s; s=$(date +%s%N); "$@"; echo $(( ($(date +%s%N) - s) / 1000000 )); }
fresh=() existing=()
for i in 1 2 3 4 5; do
  fresh+=("$(t "$here/first_answer.sh" "$bin" "$work/fresh$i")")
  existing+=("$(t "$here/first_answer.sh" "$bin" "$work/existing")")
done
med() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
echo "cold start to the first answer: fresh $(med "${fresh[@]}") ms, existing $(med "${existing[@]}") ms (medians of 5)"

# Resident memory after start and after 1,000 requests.
TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$work/existing" "$bin" 2>"$work/err" &
pid=$!
until grep -q 'Tidemarsh API' "$work/err"; do :; done
base=$(grep -o 'http://[0-9.:]*' "$work/err")
rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$pid/status"; }
echo "resident memory after start: $(rss)"
token=$(curl -s -XPOST "$base/api/auth/login" -d '{"username":"admin","password":"pearl905"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
for i in $(seq 500); do
  echo "url = \"$base/api/logs?page=1\""; echo "output = /dev/null"
  echo "url = \"$base/api/public/info\""; echo "output = /dev/null"
done >"$work/urls"
curl -s -K "$work/urls" -H "Authorization: Bearer $token"
echo "resident memory after 1,000 requests: $(rss)"

node "$here/ui_load.mjs" "$base"
