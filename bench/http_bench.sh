#!/usr/bin/env bash
# Requests per second through the real server with several concurrent
# keep-alive connections (wrk), against a static file of the same size served
# by nginx on this machine.   bench/http_bench.sh [build dir]
set -euo pipefail
build=${1:-build}
command -v wrk >/dev/null || { echo "needs wrk (apt-get install wrk)"; exit 1; }
command -v nginx >/dev/null || { echo "needs nginx (apt-get install nginx-light)"; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$work/data" "$build/tidemarsh" 2>"$work/err" &
for _ in $(seq 100); do grep -q 'Tidemarsh API' "$work/err" 2>/dev/null && break; sleep 0.05; done
base=$(grep -o 'http://[0-9.:]*' "$work/err")
token=$(curl -s -XPOST "$base/api/auth/login" -d '{"username":"admin","password":"pearl905"}' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')

curl -s "$base/api/public/info" >"$work/info.json"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon on; pid $work/nginx.pid; error_log $work/nginx.err; worker_processes 1;
events { worker_connections 256; }
http { access_log off; server { listen 127.0.0.1:$port; root $work; } }
CONF
nginx -c "$work/nginx.conf" -p "$work"

run() { wrk -t2 -c8 -d4s "$@" 2>/dev/null | awk '/Requests\/sec/ {print $2}'; }
static=$(run "http://127.0.0.1:$port/info.json")
info=$(run -H "Authorization: Bearer $token" "$base/api/public/info")
logs=$(run -H "Authorization: Bearer $token" "$base/api/logs?page=1")
printf '%-26s %12s %10s\n' "target" "req/s" "vs nginx"
printf '%-26s %12s %10s\n' "nginx static file" "$static" "1.00"
printf '%-26s %12s %10.2f\n' "GET /api/public/info" "$info" "$(echo "$info / $static" | bc -l)"
printf '%-26s %12s %10.2f\n' "GET /api/logs?page=1" "$logs" "$(echo "$logs / $static" | bc -l)"
