#!/usr/bin/env bash
# direxport and dirimport at the directory's full size, beside the sqlite3 shell
# doing the same data work in the same run.
#
#   bench/exchange_scale.sh [ENTRIES]    (default 99999; needs built programs)
#
# BENCH_BUILD_DIR names the build holding the programs (default build/default).
#
# Measured, each as the median of several runs (hyperfine):
#   export    direxport's CSV of ENTRIES entries in last-name order to /dev/null;
#             floor: sqlite3 -csv selecting the same nine columns, their padding
#             trimmed, in the same order
#   import    dirimport of direxport's CSV in record-number order (its numbers are
#             those dirimport gives, and its last names in no order) into a new
#             directory; floor: the shell's
#             .import of the same CSV, in one transaction, into the same records
#             table with the same index (through a view whose trigger makes each
#             row the record dirimport stores; the stored bytes are compared)
#   import into a plain table (a note, no target): the shell's .import into a
#             table of nine text columns with an index on last_name
# and the peak memory of each program (/usr/bin/time), dirimport's also for the same
# entries imported again into the full directory. Prints "ratio" and "peak"
# lines with their targets, as bench/program_scale.sh does.
set -euo pipefail

entries=${1:-99999}
# shellcheck source=bench/scale_setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/scale_setup.sh" dirinit direxport dirimport

write_entries_csv "$entries" >entries.csv

"$programs/dirinit/dirinit"
mv phone.dat seed.dat
cp seed.dat phone.dat
"$programs/dirimport/dirimport" entries.csv >/dev/null
mv phone.dat full.dat

trimmed_columns="record_number"
for column in last_name first_name street_address city state zip_code area_code telephone_number; do
  trimmed_columns+=", rtrim($column, ' ')"
done

# In record-number order the CSV's numbers are the ones dirimport gives anew, so
# the shell's import stores the same records.
cp full.dat phone.dat
"$programs/direxport/direxport" --order number >exported.csv

# The shell's import into the records table: a row per entry as dirimport makes it.
pad() { printf "substr(NEW.%s || '%*s', 1, %d)" "$1" "$2" "" "$2"; }
{
  echo "BEGIN;"
  echo "CREATE TEMP VIEW incoming (record_number, last_name, first_name, street_address, city,"
  echo "  state, zip_code, area_code, telephone_number) AS SELECT 1, 2, 3, 4, 5, 6, 7, 8, 9;"
  echo "CREATE TEMP TRIGGER incoming_row INSTEAD OF INSERT ON incoming BEGIN"
  echo "  INSERT INTO records (record_number, last_name, name_order, record) VALUES ("
  echo "    CAST(NEW.record_number AS BLOB), CAST($(pad last_name 20) AS BLOB),"
  echo "    (SELECT coalesce(max(name_order), 0) + 1 FROM records"
  echo "     WHERE last_name = CAST($(pad last_name 20) AS BLOB)),"
  echo "    CAST(NEW.record_number || $(pad last_name 20) || $(pad first_name 20) ||"
  echo "      $(pad street_address 30) || $(pad city 20) || $(pad state 2) || $(pad zip_code 10) ||"
  echo "      $(pad area_code 5) || $(pad telephone_number 33) AS BLOB));"
  echo "END;"
  echo ".import --csv --skip 1 exported.csv incoming"
  echo "COMMIT;"
} >import_records.sql
{
  echo "CREATE TABLE entries_in (record_number TEXT, last_name TEXT, first_name TEXT,"
  echo "  street_address TEXT, city TEXT, state TEXT, zip_code TEXT, area_code TEXT,"
  echo "  telephone_number TEXT);"
  echo "CREATE INDEX entries_in_by_last_name ON entries_in (last_name);"
  echo "BEGIN;"
  echo ".import --csv --skip 1 exported.csv entries_in"
  echo "COMMIT;"
} >import_plain.sql

timings=$work/timings
measure() {
  hyperfine --style none --output null --export-csv runs.csv "$@" >/dev/null 2>runs.log ||
    { cat runs.log >&2; return 1; }
  awk -F, 'NR > 1 { print $1, $4 }' runs.csv >>"$timings"
}

measure -N --warmup 1 --runs 7 \
  -n export "$programs/direxport/direxport" \
  -n export_floor "sqlite3 -csv phone.dat \"SELECT $trimmed_columns FROM entries\""
measure --runs 5 --prepare "cp seed.dat phone.dat; cp seed.dat floor.dat; rm -f plain.dat" \
  -n import "$programs/dirimport/dirimport exported.csv" \
  -n import_floor "sqlite3 floor.dat '.read import_records.sql'" \
  -n import_plain "sqlite3 plain.dat '.read import_plain.sql'"

# The floor stores the very bytes dirimport stores.
cp seed.dat phone.dat
cp seed.dat floor.dat
"$programs/dirimport/dirimport" exported.csv >/dev/null
sqlite3 floor.dat '.read import_records.sql'
for file in phone.dat floor.dat; do
  sqlite3 "$file" "SELECT hex(record) || name_order FROM records ORDER BY record_number" | md5sum
done | uniq | awk 'END { if (NR != 1) { print "the floor stored other records" > "/dev/stderr"; exit 1 } }'

peaks=$work/peaks
cp full.dat phone.dat
/usr/bin/time -f "direxport %M" -a -o "$peaks" "$programs/direxport/direxport" >/dev/null
cp seed.dat phone.dat
/usr/bin/time -f "dirimport %M" -a -o "$peaks" "$programs/dirimport/dirimport" exported.csv >/dev/null
# The same entries again, into the full directory: each is found there already.
cp full.dat phone.dat
/usr/bin/time -f "dirimport_again %M" -a -o "$peaks" "$programs/dirimport/dirimport" \
  exported.csv >/dev/null

awk -v n="$entries" -f "$top/bench/verdicts.awk" -f /dev/stdin "$timings" "$peaks" <<'EOF'
END {
  printf "entries: %d\n", n
  ratio_line("direxport_csv", "export", "export_floor", 1)
  ratio_line("dirimport_csv", "import", "import_floor", 1)
  printf "note dirimport_csv beside .import into a plain table of nine text columns: %.2f (%.1f ms)\n",
         seconds["import"] / seconds["import_plain"], seconds["import_plain"] * 1e3
  peak_line("direxport", 8)
  peak_line("dirimport", 12)  # its page cache holds the last-name index while adding
  peak_line("dirimport_again", 8)
}
EOF
