#!/usr/bin/env bash
# direxport and dirimport at the directory's full size, beside the sqlite3 shell
# doing the same data work in the same run, on files of the first format (see
# first_format_copy in bench/scale_setup.sh).
#
#   bench/exchange_scale.sh [ENTRIES]    (default 99999; needs built programs)
#
# BENCH_BUILD_DIR names the build holding the programs (default build/default).
#
# Measured, each as the median of several runs (hyperfine; the imports taken in
# turn with their floors, time_in_turn):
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
#   webmail   dirimport of the same entries as a webmail address book exports
#             them (42 columns, most of them empty, a formatted address quoted
#             over two lines, the telephone as "(AREA) NUMBER"); floor: the
#             shell's .import of that file into the same records through a view
#             whose trigger picks the columns, splits the telephone and numbers
#             each row after the highest stored (the stored bytes are compared)
#   vdir      direxport --vdir of the whole directory into an empty folder, and
#             again over the folder it made (every card unchanged); told, with no
#             floor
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
first_format_copy seed.dat floor_seed.dat
cp seed.dat phone.dat
"$programs/dirimport/dirimport" entries.csv >/dev/null
mv phone.dat full.dat
first_format_copy full.dat floor_full.dat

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

# The webmail layout, written by Python's csv module from direxport's CSV.
python3 - exported.csv >webmail.csv <<'PYTHON'
import csv, sys
columns = ("Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,"
           "Additional Name Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,Nickname,"
           "Short Name,Maiden Name,Birthday,Gender,Location,Billing Information,"
           "Directory Server,Mileage,Occupation,Hobby,Sensitivity,Priority,Subject,Notes,"
           "Language,Photo,Group Membership,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,"
           "Phone 1 - Value,Address 1 - Type,Address 1 - Formatted,Address 1 - Street,"
           "Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
           "Address 1 - Country,Address 1 - Extended Address").split(",")
out = csv.writer(sys.stdout, lineterminator="\r\n")
out.writerow(columns)
for entry in csv.DictReader(open(sys.argv[1], newline="")):
    row = dict.fromkeys(columns, "")
    row["Name"] = f"{entry['first_name']} {entry['last_name']}"
    row["Given Name"], row["Family Name"] = entry["first_name"], entry["last_name"]
    row["Phone 1 - Type"] = "Mobile"
    row["Phone 1 - Value"] = f"({entry['area_code']}) {entry['telephone_number']}"
    row["Address 1 - Type"] = "Home"
    row["Address 1 - Street"], row["Address 1 - City"] = entry["street_address"], entry["city"]
    row["Address 1 - Region"], row["Address 1 - Postal Code"] = entry["state"], entry["zip_code"]
    row["Address 1 - Formatted"] = (f"{entry['street_address']}\n{entry['city']}, "
                                    f"{entry['state']} {entry['zip_code']}")
    out.writerow(row.values())
PYTHON
{
  echo "BEGIN;"
  printf 'CREATE TEMP VIEW webmail AS SELECT '
  head -1 webmail.csv | tr -d '\r' | awk -F, '{ for (i = 1; i <= NF; i++) printf "%s%d AS \"%s\"", (i > 1 ? ", " : ""), i, $i }'
  echo ";"
  echo "CREATE TEMP TRIGGER webmail_row INSTEAD OF INSERT ON webmail BEGIN"
  echo "  INSERT INTO records (record_number, last_name, name_order, record)"
  echo "  SELECT CAST(number AS BLOB), CAST(last AS BLOB),"
  echo "    (SELECT coalesce(max(name_order), 0) + 1 FROM records WHERE last_name = CAST(last AS BLOB)),"
  echo "    CAST(number || last || substr(NEW.\"Given Name\" || '$(printf '%20s' '')', 1, 20) ||"
  echo "      substr(NEW.\"Address 1 - Street\" || '$(printf '%30s' '')', 1, 30) ||"
  echo "      substr(NEW.\"Address 1 - City\" || '$(printf '%20s' '')', 1, 20) ||"
  echo "      substr(NEW.\"Address 1 - Region\" || '  ', 1, 2) ||"
  echo "      substr(NEW.\"Address 1 - Postal Code\" || '$(printf '%10s' '')', 1, 10) ||"
  echo "      substr(substr(phone, 2, instr(phone, ')') - 2) || '     ', 1, 5) ||"
  echo "      substr(substr(phone, instr(phone, ')') + 2) || '$(printf '%33s' '')', 1, 33) AS BLOB)"
  echo "  FROM (SELECT printf('%05d', coalesce((SELECT CAST(max(record_number) AS INTEGER) FROM records), 0) + 1) AS number,"
  echo "               substr(NEW.\"Family Name\" || '$(printf '%20s' '')', 1, 20) AS last,"
  echo "               NEW.\"Phone 1 - Value\" AS phone);"
  echo "END;"
  echo ".import --csv --skip 1 webmail.csv webmail"
  echo "COMMIT;"
} >import_webmail.sql

timings=$work/timings
measure() {
  hyperfine --style none --output null --export-csv runs.csv "$@" >/dev/null 2>runs.log ||
    { cat runs.log >&2; return 1; }
  awk -F, 'NR > 1 { print $1, $4 }' runs.csv >>"$timings"
}

measure -N --warmup 1 --runs 7 \
  -n export "$programs/direxport/direxport" \
  -n export_floor "sqlite3 -csv floor_full.dat \"SELECT $trimmed_columns FROM entries\""
time_in_turn 5 "cp seed.dat phone.dat; cp floor_seed.dat floor.dat; rm -f plain.dat" \
  import "$programs/dirimport/dirimport exported.csv" \
  import_floor "sqlite3 floor.dat '.read import_records.sql'" \
  import_plain "sqlite3 plain.dat '.read import_plain.sql'"

time_in_turn 5 "cp seed.dat phone.dat; cp floor_seed.dat floor.dat" \
  webmail "$programs/dirimport/dirimport webmail.csv" \
  webmail_floor "sqlite3 floor.dat '.read import_webmail.sql'"
cp full.dat phone.dat
measure --runs 3 --prepare "rm -rf vdir" -n vdir_new "$programs/direxport/direxport --vdir vdir"
measure --runs 3 -n vdir_unchanged "$programs/direxport/direxport --vdir vdir"

# Each floor stores the very bytes dirimport stores.
same_records() {
  for file in phone.dat floor.dat; do
    sqlite3 "$file" "SELECT hex(record) || name_order FROM records ORDER BY record_number" | md5sum
  done | uniq | awk -v what="$1" 'END { if (NR != 1) { print "the floor of " what " stored other records" > "/dev/stderr"; exit 1 } }'
}
for floor in records webmail; do
  cp seed.dat phone.dat
  cp floor_seed.dat floor.dat
  input=$([ "$floor" = records ] && echo exported.csv || echo webmail.csv)
  "$programs/dirimport/dirimport" "$input" >/dev/null 2>&1
  sqlite3 floor.dat ".read import_$floor.sql"
  same_records "$floor"
done

peaks=$work/peaks
cp full.dat phone.dat
/usr/bin/time -f "direxport %M" -a -o "$peaks" "$programs/direxport/direxport" >/dev/null
cp seed.dat phone.dat
/usr/bin/time -f "dirimport %M" -a -o "$peaks" "$programs/dirimport/dirimport" exported.csv >/dev/null
cp seed.dat phone.dat
/usr/bin/time -f "dirimport_webmail %M" -a -o "$peaks" \
  "$programs/dirimport/dirimport" webmail.csv >/dev/null 2>&1
cp full.dat phone.dat
rm -rf vdir
/usr/bin/time -f "direxport_vdir %M" -a -o "$peaks" "$programs/direxport/direxport" --vdir vdir
# The same entries again, into the full directory: each is found there already.
cp full.dat phone.dat
/usr/bin/time -f "dirimport_again %M" -a -o "$peaks" "$programs/dirimport/dirimport" \
  exported.csv >/dev/null

awk -v n="$entries" -f "$top/bench/verdicts.awk" -f /dev/stdin "$timings" "$peaks" <<'EOF'
END {
  printf "entries: %d\n", n
  ratio_line("direxport_csv", "export", "export_floor", 0.6)
  ratio_line("dirimport_csv", "import", "import_floor", 0.5)
  printf "note dirimport_csv beside .import into a plain table of nine text columns: %.2f (%.1f ms)\n",
         seconds["import"] / seconds["import_plain"], seconds["import_plain"] * 1e3
  ratio_line("dirimport_webmail_csv", "webmail", "webmail_floor", 1)
  printf "note direxport_vdir of %d entries: %.0f ms into an empty folder, %.0f ms over its own cards\n",
         n, seconds["vdir_new"] * 1e3, seconds["vdir_unchanged"] * 1e3
  peak_line("direxport", 8)
  peak_line("direxport_vdir", 8)
  peak_line("dirimport", 12)  # its page cache holds the last-name index while adding
  peak_line("dirimport_webmail", 8)
  peak_line("dirimport_again", 8)
}
EOF
