#!/usr/bin/env bash
# The bytes a load writes to the directory file and its journal, beside the
# file's final size: diradd storing ENTRIES entries from one file of redirected
# answers, and dirimport storing them from CSV, each into a new directory.
#
#   bench/load_writes.sh [ENTRIES]       (default 99999; needs built programs, strace)
#
# BENCH_BUILD_DIR names the build holding the programs (default build/default).
# Prints one "ratio" line per program: bytes written over the final size, with its
# target. A file written about once stands near 1; pages spilled from a page
# cache too small for the work and written again stand far above it.
set -euo pipefail

entries=${1:-99999}
SCALE_TOOLS=strace
# shellcheck source=bench/scale_setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/scale_setup.sh" dirinit diradd dirimport

write_answers "$entries" >answers
write_entries_csv "$entries" >entries.csv
"$programs/dirinit/dirinit" >/dev/null
mv phone.dat seed.dat

# Runs a load into a copy of the new directory under strace and prints
# "NAME written-bytes final-size". The engine writes with pwrite64 alone; -y
# names each descriptor's file, so that only the directory and its journal count.
bytes_of_load() {
  local name=$1
  shift
  cp seed.dat phone.dat
  strace -f -y -s 0 -e trace=pwrite64,write,pwritev -o trace "$@" >/dev/null
  awk -v name="$name" -v size="$(stat -c %s phone.dat)" -F'[<>]' '
    $2 ~ /\/phone\.dat(-journal)?$/ && / = [0-9]+$/ { sub(/.* = /, "", $NF); written += $NF }
    END { print name, written, size }' trace
}

{
  bytes_of_load diradd sh -c "exec '$programs/diradd/diradd' <answers"
  bytes_of_load dirimport "$programs/dirimport/dirimport" entries.csv
} | awk -v n="$entries" '
  BEGIN { printf "entries: %d\n", n; target = 1.5 }
  {
    ratio = $2 / $3
    printf "ratio %s_load_bytes written/size %.2f (written %.1f MB, file %.1f MB, target %g, %s)\n",
           $1, ratio, $2 / 1e6, $3 / 1e6, target, ratio <= target ? "met" : "MISSED"
  }'
