#!/usr/bin/env bash
# Configures and builds the program (and its tests) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# A compiler process of the server's sources takes up to about 0.7 GB: on a
# machine short of memory, fewer jobs finish sooner than many that are killed.
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
if ((avail_kb > 0)); then
  by_memory=$((avail_kb / 700000))
  ((by_memory < 1)) && by_memory=1
  ((by_memory < jobs)) && jobs=$by_memory
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$jobs"
