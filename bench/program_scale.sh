#!/usr/bin/env bash
# The programs at the directory's full size, beside the sqlite3 shell doing the
# same data work on a file of the first format (records in record-number order,
# an index for last-name order), the layout the targets were set against.
#
#   bench/program_scale.sh [ENTRIES]     (default 99999; needs built programs)
#
# BENCH_BUILD_DIR names the build holding the programs (default build/default).
#
# Measured, each as the median of several runs (hyperfine; the loads taken in
# turn with their floors, time_in_turn):
#   load      diradd storing ENTRIES entries from one file of redirected answers;
#             floor: one transaction of the same inserts into the records table;
#             and the same load through a pipe, beside the load from the file
#   listing   dirview listing them to /dev/null; floor: one select of the listed
#             columns in last-name order
#   start     each program on the full directory up to its first prompt, answered
#             by the end of input (dirinit: its whole run, replacing the file);
#             floor: the shell opening the file and doing the start's data work:
#             diradd reads every record in record-number order, dirfind, diredit
#             and dirdrop one trivial query, dirinit removes the file and creates
#             a new one with the same schema, layout and seed record
#   conversion dirfind's start on the full directory in the first format, which
#             it converts; told beside its start on the converted file, no floor
# and the peak memory of every program in its largest run (/usr/bin/time).
# Prints one "ratio" line per measurement and one "peak" line per program, each
# with its target and whether it was met.
set -euo pipefail

entries=${1:-99999}
# shellcheck source=bench/scale_setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/scale_setup.sh" dirinit diradd diredit dirdrop dirfind dirview

write_answers "$entries" >answers

# The same entries as rows of the records table: key columns and the 145 bytes.
awk -v n="$entries" 'function pad(text, width) { return sprintf("%-" width "s", text) }
BEGIN {
  print "BEGIN;"
  for (i = 1; i <= n; i++) {
    number = sprintf("%05d", i)
    last = pad(sprintf("L%05d", (i * 7919) % 100000), 20)
    record = number last pad(sprintf("FIRST%05d", i), 20) pad(i " MAIN STREET", 30) \
             pad("SPRINGFIELD", 20) "IL" pad("62701", 10) pad("217", 5) pad(sprintf("555-%05d", i), 33)
    printf "INSERT INTO records VALUES (CAST(\x27%s\x27 AS BLOB), CAST(\x27%s\x27 AS BLOB), 1, CAST(\x27%s\x27 AS BLOB));\n",
           number, last, record
  }
  print "COMMIT;"
}' >inserts.sql

cat >listing.sql <<EOF
SELECT substr(record, 6, 20), substr(record, 26, 20), substr(record, 108, 5),
  substr(record, 113, 32) FROM records WHERE last_name >= CAST('$(printf '%20s' '')' AS BLOB)
  ORDER BY last_name, name_order;
EOF

"$programs/dirinit/dirinit" >/dev/null
mv phone.dat seed.dat  # a new directory: the seed alone
first_format_copy seed.dat floor_seed.dat

# A new directory as one transaction of the shell: schema, layout, seed, marks.
{
  echo "BEGIN;"
  sqlite3 seed.dat .dump | grep -v -e '^BEGIN TRANSACTION;$' -e '^COMMIT;$' -e '^PRAGMA foreign_keys'
  echo "PRAGMA application_id = $(sqlite3 seed.dat 'PRAGMA application_id');"
  echo "PRAGMA user_version = $(sqlite3 seed.dat 'PRAGMA user_version');"
  echo "COMMIT;"
} >create.sql

# Runs hyperfine on NAME COMMAND pairs and appends "NAME median-seconds" lines
# to timings. Options before "--" go to hyperfine.
timings=$work/timings
time_runs() {
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  local arguments=()
  while [ $# -gt 0 ]; do arguments+=(-n "$1" "$2"); shift 2; done
  # Its warnings about outliers and first runs would bury the results.
  hyperfine --style none --output null --export-csv runs.csv "${options[@]}" "${arguments[@]}" \
    >/dev/null 2>runs.log || { cat runs.log >&2; return 1; }
  awk -F, 'NR > 1 { print $1, $4 }' runs.csv >>"$timings"
}

# Keeps the peak memory (KiB) of one run of a program as "program KiB" in peaks.
peaks=$work/peaks
peak_of() {
  local program=$1
  shift
  /usr/bin/time -f "$program %M" -a -o "$peaks" "$@"
}

# The load: diradd from the seed alone, the floor on a copy of the seed in the
# first format.
time_in_turn 5 "cp seed.dat phone.dat; cp floor_seed.dat floor.dat" \
  load "$programs/diradd/diradd <answers" \
  load_floor "sqlite3 floor.dat <inserts.sql" \
  load_pipe "cat answers | $programs/diradd/diradd"
cp seed.dat phone.dat
peak_of diradd "$programs/diradd/diradd" <answers >/dev/null
stored=$(sqlite3 phone.dat "SELECT count(*) - 1 FROM records")
[ "$stored" = "$entries" ] || { echo "diradd stored $stored of $entries entries" >&2; exit 1; }
mv phone.dat full.dat
cp full.dat phone.dat
# The full directory in the first format, which the floors after this read.
cp floor_seed.dat floor_full.dat
sqlite3 floor_full.dat <inserts.sql

time_runs -N --warmup 1 --runs 5 -- \
  listing "$programs/dirview/dirview" \
  listing_floor "sqlite3 floor_full.dat '.read listing.sql'"
peak_of dirview "$programs/dirview/dirview" </dev/null >/dev/null

time_runs -N --warmup 2 --runs 15 -- \
  start_diradd "$programs/diradd/diradd" \
  start_diradd_floor "sqlite3 floor_full.dat 'SELECT record FROM records ORDER BY record_number'" \
  start_dirfind "$programs/dirfind/dirfind" \
  start_diredit "$programs/diredit/diredit" \
  start_dirdrop "$programs/dirdrop/dirdrop" \
  start_lookup_floor "sqlite3 floor_full.dat 'SELECT count(*) FROM layout'"
for program in dirfind diredit dirdrop; do
  peak_of "$program" "$programs/$program/$program" </dev/null >/dev/null
done
cmp -s phone.dat full.dat || { echo "a start-up changed the directory" >&2; exit 1; }

# Both replace a full directory that is already on disk, so that neither pays
# for writing out the copy that put it there.
time_runs --warmup 1 --runs 10 \
  --prepare "cp full.dat phone.dat; cp full.dat floor.dat; sync phone.dat floor.dat" -- \
  start_dirinit "$programs/dirinit/dirinit" \
  start_dirinit_floor "rm floor.dat; sqlite3 floor.dat '.read create.sql'"
cp full.dat phone.dat
peak_of dirinit "$programs/dirinit/dirinit" </dev/null >/dev/null

# The first program to change a directory of the first format converts it:
# dirfind's start on a fresh copy of the full directory in that format.
first_format_copy full.dat full_first_format.dat
time_runs -N --runs 3 --prepare "cp full_first_format.dat phone.dat" -- \
  converting_start "$programs/dirfind/dirfind"

awk -v n="$entries" -f "$top/bench/verdicts.awk" -f /dev/stdin "$timings" "$peaks" <<'EOF'
END {
  printf "entries: %d\n", n
  ratio_line("diradd_load", "load", "load_floor", 0.8)
  ratio_line("diradd_load_through_a_pipe", "load_pipe", "load", 1.3, "pipe/file")
  ratio_line("dirview_listing", "listing", "listing_floor", 0.6)
  ratio_line("start_dirinit", "start_dirinit", "start_dirinit_floor", 2)
  ratio_line("start_diradd", "start_diradd", "start_diradd_floor", 2)
  ratio_line("start_diredit", "start_diredit", "start_lookup_floor", 2)
  ratio_line("start_dirdrop", "start_dirdrop", "start_lookup_floor", 2)
  ratio_line("start_dirfind", "start_dirfind", "start_lookup_floor", 2)
  printf "note conversion of %d entries in the first format, as dirfind starts: %.0f ms (%.0f ms without)\n",
         n, seconds["converting_start"] * 1e3, seconds["start_dirfind"] * 1e3
  split("dirinit diradd diredit dirdrop dirfind dirview", names, " ")
  # diradd's page cache grows to hold the last-name index while it adds records.
  for (i = 1; i <= 6; i++) peak_line(names[i], names[i] == "diradd" ? 12 : 8)
}
EOF
