#!/usr/bin/env bash
# Requests per second and p50/p99 latency through the real server (wrk,
# keep-alive) at 1, 8 and 64 connections, against nginx serving files of the
# same bytes in the same run; a request's time while 200 idle and 50 slow
# connections are open; the server's memory around a list of 10,000 rows,
# under a header flood and an export at the size limit.
#   bench/http_bench.sh [build dir] [rounds]
# Each figure is the median of `rounds` (default 5) runs of 3 s, the program
# and nginx taking turns, so that a machine shared with other work loads both
# alike; the load average is printed before and after.
# Settings from the environment:
#   FARM=file.db     serve a copy of this farm (bench_endpoints builds them as
#                    bench-data/farm-<N>y.db) instead of a new data folder
#   BEFORE=binary    another build of the program, measured in the same rounds
#                    on a copy of its own (its answers must be the same bytes)
#   LISTS="/api/logs?page=1 ..."  the signed-in lists measured
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
lists=${LISTS:-/api/logs?page=1}
command -v wrk >/dev/null || { echo "needs wrk (apt-get install wrk)"; exit 1; }
command -v nginx >/dev/null || { echo "needs nginx (apt-get install nginx-light)"; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

# Starts a program on data folder $3; sets base_$1, port_$1, pid_$1 and
# token_$1.
password=bench-905
[[ -n ${FARM:-} ]] && password=pearl905
start() {
  local name=$1 bin=$2 data=$3
  mkdir -p "$data/data"
  [[ -n ${FARM:-} ]] && cp "$FARM" "$data/data/tidemarsh.db"
  TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$data" TIDEMARSH_ADMIN_PASSWORD=$password \
    "$bin" 2>"$data.err" &
  printf -v "pid_$name" %s $!
  for _ in $(seq 600); do grep -q 'Tidemarsh API' "$data.err" 2>/dev/null && break; sleep 0.05; done
  local b
  b=$(grep -o 'http://[0-9.:]*' "$data.err")
  printf -v "base_$name" %s "$b"
  printf -v "port_$name" %s "${b##*:}"
  printf -v "token_$name" %s "$(curl -s -XPOST "$b/api/auth/login" \
    -d "{\"username\":\"admin\",\"password\":\"$password\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')"
}
start now "$build/tidemarsh" "$work/data"
pid=$pid_now base=$base_now port=$port_now token=$token_now
auth="Authorization: Bearer $token"
[[ -n ${BEFORE:-} ]] && start old "$BEFORE" "$work/old"
rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$pid/status"; }
# Resident memory once the answer just taken has left: the freed memory is
# handed back after the last write, a moment after the client has read it.
settled() {
  sleep 0.3
  rss
}
started=$(rss)
# 10,000 requests on one kept-alive connection: half public, half a signed-in list.
python3 - "$port" "$token" <<'PY'
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
for i in range(10000):
    c.request("GET", "/api/public/info" if i % 2 else "/api/ponds?page=1",
              headers={"Authorization": "Bearer " + sys.argv[2]})
    c.getresponse().read()
PY
after10k=$(rss)

# The files nginx serves: the program's own answers.
curl -s "$base/api/public/info" >"$work/info.json"
# Each program's own sign-in is the one row where their answers may differ
# (its time).
signin() { sed -E 's/"log_time":"[^"]*"(,"username":"admin","user_id":1,"module":"用户登录")/\1/'; }
i=0
for l in $lists; do
  i=$((i + 1))
  curl -s -H "$auth" "$base$l" >"$work/list$i.json"
  if [[ -n ${BEFORE:-} ]] && ! cmp -s <(signin <"$work/list$i.json") \
    <(curl -s -H "Authorization: Bearer $token_old" "$base_old$l" | signin); then
    echo "the two programs answer $l differently"
    exit 1
  fi
done
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon on; pid $work/nginx.pid; error_log $work/nginx.err; worker_processes 1;
events { worker_connections 1024; }
http { access_log off; server { listen 127.0.0.1:$nport; root $work; } }
CONF
nginx -c "$work/nginx.conf" -p "$work"

# wrk: "req/s p50-ms p99-ms"
run() {
  local c=$1
  shift
  local t=$((c < 4 ? c : 4))
  wrk -t"$t" -c"$c" -d3s --latency "$@" 2>/dev/null | awk '
    function ms(v) {
      if (v ~ /us$/) {sub("us","",v); return v/1000}
      if (v ~ /ms$/) {sub("ms","",v); return v}
      if (v ~ /s$/) {sub("s","",v); return v*1000}
      return v
    }
    /Requests\/sec/ {rps=$2}
    /^ +50%/ {p50=ms($2)}
    /^ +99%/ {p99=ms($2)}
    END {printf "%s %.2f %.2f\n", rps, p50, p99}'
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# The targets, "key|label|wrk arguments...", each nginx file before the
# program's answers of the same bytes.
targets=("s|nginx, file of /public/info|http://127.0.0.1:$nport/info.json"
  "i|GET /api/public/info|$base/api/public/info")
[[ -n ${BEFORE:-} ]] && targets+=("I|GET /api/public/info (before)|$base_old/api/public/info")
i=0
for l in $lists; do
  i=$((i + 1))
  targets+=("n$i|nginx, file of ${l#/api}|http://127.0.0.1:$nport/list$i.json"
    "l$i|GET $l (signed in)|-H|$auth|$base$l")
  [[ -n ${BEFORE:-} ]] && targets+=("L$i|GET $l (before)|-H|Authorization: Bearer $token_old|$base_old$l")
done
# Rounds of every target in turn; prints "key req/s p50 p99" (medians) per target.
measure() {
  local c=$1 r t key
  : >"$work/m"
  for r in $(seq "$rounds"); do
    for t in "${targets[@]}"; do
      IFS='|' read -r -a f <<<"$t"
      echo "${f[0]} $(run "$c" "${f[@]:2}")" >>"$work/m"
    done
  done
  for t in "${targets[@]}"; do
    key=${t%%|*}
    echo "$key $(awk -v k="$key" '$1 == k {print $2}' "$work/m" | median)" \
      "$(awk -v k="$key" '$1 == k {print $3}' "$work/m" | median)" \
      "$(awk -v k="$key" '$1 == k {print $4}' "$work/m" | median)"
  done
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores); medians of $rounds rounds"
[[ -n ${FARM:-} ]] && echo "farm: $FARM"
printf '%-40s %5s %10s %9s %8s %8s\n' "target" "conns" "req/s" "vs nginx" "p50 ms" "p99 ms"
for c in 1 8 64; do
  declare -A rps=() p50=() p99=()
  while read -r key a b d; do
    rps[$key]=$a p50[$key]=$b p99[$key]=$d
  done < <(measure "$c")
  for t in "${targets[@]}"; do
    IFS='|' read -r -a f <<<"$t"
    key=${f[0]}
    case $key in
      s | n*) ref=${rps[$key]} ;;
      i | I) ref=${rps[s]} ;;
      *) ref=${rps[n${key:1}]} ;;
    esac
    printf '%-40s %5d %10s %9.2f %8s %8s\n' "${f[1]}" "$c" "${rps[$key]}" \
      "$(echo "${rps[$key]} / $ref" | bc -l)" "${p50[$key]}" "${p99[$key]}"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -n ${BEFORE:-} ]]; then
  kill "$pid_old"
  wait "$pid_old" 2>/dev/null || true
fi

# 200 idle and 50 slow connections (a header line every 2 s) held open.
python3 - "$port" >"$work/holders.log" 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(50)]
for s in slow:
    s.sendall(b"GET /api/public/info HTTP/1.1\r\nHost: 127.0.0.1\r\n")
print("held", flush=True)
while True:
    time.sleep(2)
    for s in slow:
        try:
            s.sendall(b"X-a: b\r\n")
        except OSError:
            pass
PY
holders=$!
for _ in $(seq 100); do grep -q held "$work/holders.log" 2>/dev/null && break; sleep 0.05; done
one=$(curl -s -o /dev/null -w '%{time_total}' "$base/api/public/info")
read -r h_rps h_p99 < <(run 8 "$base/api/public/info")
printf '%-34s %5s %10s %9s %9s\n' "GET /api/public/info, 250 held" 8 "$h_rps" "" "$h_p99"
printf 'one request while 200 idle and 50 slow connections are open: %.1f ms\n' "$(echo "$one * 1000" | bc -l)"
kill "$holders" 2>/dev/null || true

# A list of 10,000 rows, the ponds' and the feedings' (both sent as their rows
# are read); memory at rest, at the answer's peak (the high-water mark reset
# before it) and after it.
db="$work/data/data/tidemarsh.db"
sqlite3 "$db" >/dev/null "PRAGMA busy_timeout = 5000;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
  INSERT INTO pond(pond_no, name, area, depth, water_source, type, remark, created_at, updated_at)
  SELECT printf('B%05d', i), printf('测试塘口%05d', i), 3.5, 1.8, '河水', '土塘',
         '批量生成的塘口，用于测量大列表', '2031-04-01 08:00:00', '2031-04-01 08:00:00' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
  INSERT INTO feed_log(log_date, pond_id, batch_id, feed_name, qty, unit_price, amount, operator,
                       remark, created_at, updated_at)
  SELECT date('2031-01-01', '+' || (i % 365) || ' days'), 1 + i % 15, NULL, '膨化配合饲料',
         12.5, 4.2, 52.5, '张三', '批量生成的投喂', '2031-04-01 08:00:00', '2031-04-01 08:00:00'
  FROM n;"
for _ in $(seq 200); do curl -s -o /dev/null "$base/api/public/info"; done
idle=$(rss)
for list in ponds feeds; do
  echo 5 >"/proc/$pid/clear_refs"  # resets the high-water mark
  before=$(rss)
  bytes=$(curl -s -H "$auth" "$base/api/$list?page=1&pageSize=10000" | wc -c)
  printf 'GET /api/%s?pageSize=10000 (%d KiB): before %d KiB, peak %+d KiB, after %+d KiB\n' \
    "$list" "$((bytes / 1024))" "$before" "$(($(hwm) - before))" "$(($(settled) - before))"
done
printf 'resident: after start-up %d KiB, after 10,000 requests %d KiB, at rest after the rounds %d KiB, after both lists %d KiB\n' \
  "$started" "$after10k" "$idle" "$(settled)"

# Header flood: 64 connections each streaming 1 MiB of header lines.
before=$(rss)
python3 - "$port" <<'PY'
import socket, sys
port = int(sys.argv[1])
line = b"X-a: " + b"b" * 58 + b"\r\n"
chunk = line * 1024
for _ in range(64):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /api/public/info HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    sent = 0
    try:
        while sent < (1 << 20):
            s.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    s.close()
PY
printf 'header flood (64 MiB offered): memory %+d KiB\n' "$(($(settled) - before))"

# Export at the limit (100 columns x 10000 rows of 8-byte cells) and past it.
python3 - "$work" <<'PY'
import json, sys
w = sys.argv[1]
row = ["abcdefgh"] * 100
json.dump({"file_name": "x", "perm": "pond:export", "headers": ["h"] * 100, "rows": [row] * 10000},
          open(w + "/export_max.json", "w"))
json.dump({"file_name": "x", "perm": "pond:export", "headers": ["h"] * 16384, "rows": [[]] * 1000},
          open(w + "/export_wide.json", "w"))
PY
before=$(rss)
hwm0=$(hwm)
t=$(curl -s -o "$work/out.json" -w '%{time_total}' -H "$auth" -H 'Content-Type: application/json' \
  --data-binary @"$work/export_max.json" "$base/api/export/table")
printf 'export of 1,000,000 cells (%d KiB sent): %.2f s, peak memory %+d KiB, after %+d KiB\n' \
  "$(($(stat -c %s "$work/export_max.json") / 1024))" "$t" "$(($(hwm) - hwm0))" "$(($(settled) - before))"
t=$(curl -s -o "$work/out2.json" -w '%{time_total}' -H "$auth" -H 'Content-Type: application/json' \
  --data-binary @"$work/export_wide.json" "$base/api/export/table")
printf 'export of 16384 columns x 1000 rows: refused in %.3f s: %s\n' "$t" "$(cat "$work/out2.json")"
