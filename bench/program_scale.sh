#!/usr/bin/env bash
# diradd and dirview at the directory's full size, beside the sqlite3 shell doing
# the same data work on the same kind of file.
#
#   bench/program_scale.sh [ENTRIES]     (default 99999; needs a built default preset)
#
# diradd loads ENTRIES entries from one file of redirected answers; dirview lists
# them to /dev/null. The floor: one transaction of the same inserts into the
# records table, and one select of the listed columns in last-name order. Prints
# the wall time (seconds) and peak memory (MiB) of each, the ratios, and whether
# the targets hold: diradd within 3 times its floor, dirview within 2 times, peak
# memory of either under 16 MiB.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
programs="$top/build/default/programs"
entries=${1:-99999}

for tool in /usr/bin/time sqlite3 awk; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
for program in dirinit diradd dirview; do
  [ -x "$programs/$program/$program" ] || { echo "build first: $program missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/programs" "$work/floor"

# Entry i: a last name unique to it, in no order of i (7919 is prime to 100000),
# and every other field filled.
awk -v n="$entries" 'BEGIN {
  for (i = 1; i <= n; i++) {
    printf "L%05d\nFIRST%05d\n%d MAIN STREET\nSPRINGFIELD\nIL\n62701\n217\n555-%05d\n%s\n",
           (i * 7919) % 100000, i, i, i, (i < n ? "Y" : "N")
  }
}' >"$work/answers"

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
}' >"$work/inserts.sql"

listing_query="SELECT substr(record, 6, 20), substr(record, 26, 20), substr(record, 108, 5),
  substr(record, 113, 32) FROM records WHERE last_name >= CAST('$(printf '%20s' '')' AS BLOB)
  ORDER BY last_name, name_order;"

# Runs a command with its standard streams as given and keeps "seconds KiB".
measure() {
  local into=$1
  shift
  /usr/bin/time -f '%e %M' -o "$into" "$@"
}

(cd "$work/programs" && "$programs/dirinit/dirinit")
cp "$work/programs/phone.dat" "$work/floor/phone.dat"  # a new directory: the seed alone

(cd "$work/programs" &&
  measure "$work/diradd.time" "$programs/diradd/diradd" <"$work/answers" >/dev/null)
(cd "$work/programs" &&
  measure "$work/dirview.time" "$programs/dirview/dirview" </dev/null >/dev/null)
measure "$work/floor_load.time" sqlite3 "$work/floor/phone.dat" <"$work/inserts.sql" >/dev/null
measure "$work/floor_list.time" sqlite3 "$work/floor/phone.dat" "$listing_query" \
  </dev/null >/dev/null

stored=$(sqlite3 "$work/programs/phone.dat" "SELECT count(*) - 1 FROM records")
[ "$stored" = "$entries" ] || { echo "diradd stored $stored of $entries entries" >&2; exit 1; }

read -r load_seconds load_kib <"$work/diradd.time"
read -r list_seconds list_kib <"$work/dirview.time"
read -r floor_load_seconds floor_load_kib <"$work/floor_load.time"
read -r floor_list_seconds floor_list_kib <"$work/floor_list.time"

awk -v n="$entries" \
    -v load="$load_seconds" -v load_kib="$load_kib" \
    -v list="$list_seconds" -v list_kib="$list_kib" \
    -v floor_load="$floor_load_seconds" -v floor_load_kib="$floor_load_kib" \
    -v floor_list="$floor_list_seconds" -v floor_list_kib="$floor_list_kib" '
# The timer counts hundredths: a floor too short to measure counts as one.
function ratio(a, b) { return a / (b > 0 ? b : 0.01) }
function verdict(ok) { return ok ? "met" : "MISSED" }
BEGIN {
  printf "entries: %d\n", n
  printf "diradd load seconds: %.2f\n", load
  printf "sqlite3 load seconds: %.2f\n", floor_load
  printf "diradd load ratio: %.2f (target 3, %s)\n", ratio(load, floor_load),
         verdict(ratio(load, floor_load) <= 3)
  printf "dirview list seconds: %.2f\n", list
  printf "sqlite3 list seconds: %.2f\n", floor_list
  printf "dirview list ratio: %.2f (target 2, %s)\n", ratio(list, floor_list),
         verdict(ratio(list, floor_list) <= 2)
  printf "diradd peak MiB: %.1f (target 16, %s)\n", load_kib / 1024, verdict(load_kib < 16384)
  printf "dirview peak MiB: %.1f (target 16, %s)\n", list_kib / 1024, verdict(list_kib < 16384)
  printf "sqlite3 load peak MiB: %.1f\n", floor_load_kib / 1024
  printf "sqlite3 list peak MiB: %.1f\n", floor_list_kib / 1024
}'
