#!/usr/bin/env bash
# Start-up of the headless program, side by side with sqlite3 in one run:
# shared objects mapped, time from exec to the first answer, resident memory
# at idle and after 1,000 requests, then the first UI load in Chromium.
#
#   bench/startup_bench.sh [build dir] [other tidemarsh binary ...]
#
# Other binaries (for example one built from another branch) are measured in
# the same run on the same data, so their figures compare. The data is a
# fresh demonstration farm, or a copy of the data folder named by
# TIDEMARSH_BENCH_DATA (for example a large farm made by bench_endpoints).
set -euo pipefail
build=${1:-build}
shift || true
bins=("$build/tidemarsh" "$@")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
here=$(dirname "$0")

mkdir -p "$work/data"
if [[ -n ${TIDEMARSH_BENCH_DATA:-} ]]; then
  cp -r "$TIDEMARSH_BENCH_DATA/." "$work/data/"
else
  "$here/first_answer.sh" "${bins[0]}" "$work/data"
fi
db=$work/data/data/tidemarsh.db
echo "data: $(du -sh "$work/data/data" | cut -f1) (database and its journal)"

# Median of 11 process starts to the first answer (sqlite3: to its output),
# timed from the exec in Python so that no shell overhead counts. "fresh"
# starts each time on a new data folder (seeding included).
measure() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time, urllib.request
kind, exe, data = sys.argv[1], sys.argv[2], sys.argv[3]
runs = []
for i in range(11):
    if kind == "fresh":
        data = sys.argv[3] + f"-fresh{i}"
    t0 = time.perf_counter()
    if kind == "sqlite3":
        subprocess.run([exe, data + "/data/tidemarsh.db", "select 1"], check=True,
                       stdout=subprocess.DEVNULL)
        runs.append((time.perf_counter() - t0) * 1000)
        continue
    env = dict(os.environ, TIDEMARSH_HEADLESS="1", TIDEMARSH_DATA_DIR=data)
    p = subprocess.Popen([exe], env=env, stderr=subprocess.PIPE, text=True)
    line = p.stderr.readline()
    base = line.split("Tidemarsh API: ")[1].strip()
    urllib.request.urlopen(base + "/api/public/info").read()
    runs.append((time.perf_counter() - t0) * 1000)
    p.terminate()
    p.wait()
runs.sort()
print(f"{runs[len(runs) // 2]:.1f}")
PY
}

sqlite_ms=$(measure sqlite3 "$(command -v sqlite3)" "$work/data")
row() { printf '%-30s %5s %9s %9s %9s %11s %11s %6s\n' "$@"; }
row binary libs "first ms" "x sqlite3" "fresh ms" "idle RSS kB" "1k req. kB" size
row "sqlite3 db 'select 1'" - "$sqlite_ms" 1.0 - - - -
n=0
for bin in "${bins[@]}"; do
  n=$((n + 1))
  ms=$(measure tidemarsh "$bin" "$work/data")
  fresh=$(measure fresh "$bin" "$work/f$n")
  TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$work/data" "$bin" 2>"$work/err" &
  pid=$!
  until grep -q 'Tidemarsh API' "$work/err"; do sleep 0.01; done
  base=$(grep -o 'http://[0-9.:]*' "$work/err")
  curl -sf "$base/api/public/info" >/dev/null
  sleep 1
  libs=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u | wc -l)
  idle=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  token=$(curl -s -XPOST "$base/api/auth/login" -d '{"username":"admin","password":"pearl905"}' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
  for i in $(seq 500); do
    echo "url = \"$base/api/logs?page=1\""
    echo "output = /dev/null"
    echo "url = \"$base/api/public/info\""
    echo "output = /dev/null"
  done >"$work/urls"
  curl -s -K "$work/urls" -H "Authorization: Bearer $token"
  busy=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  ratio=$(python3 -c "print(f'{$ms / $sqlite_ms:.1f}')")
  name=$bin
  ((${#name} <= 30)) || name=...${name: -27}
  row "$name" "$libs" "$ms" "$ratio" "$fresh" "$idle" "$busy" "$(du -h "$bin" | cut -f1)"
done

TIDEMARSH_HEADLESS=1 TIDEMARSH_DATA_DIR="$work/data" "${bins[0]}" 2>"$work/err" &
until grep -q 'Tidemarsh API' "$work/err"; do sleep 0.01; done
node "$here/ui_load.mjs" "$(grep -o 'http://[0-9.:]*' "$work/err")"
