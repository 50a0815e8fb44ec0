# Sourced by the scale scripts with the programs they run as arguments: sets top
# and programs (the build's programs folder: BENCH_BUILD_DIR or build/default),
# stops unless the tools (SCALE_TOOLS and the common ones) and the built programs
# are there, then works in a scratch folder, work, removed at the end. Gives the
# scripts their entries: write_answers and write_entries_csv.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
programs="${BENCH_BUILD_DIR:-$top/build/default}/programs"

for tool in /usr/bin/time sqlite3 awk ${SCALE_TOOLS:-hyperfine}; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
for program in "$@"; do
  [ -x "$programs/$program/$program" ] || { echo "build first: $program missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# diradd's answers for COUNT entries. Entry i: a last name unique to it, in no
# order of i (7919 is prime to 100000), and every other field filled.
write_answers() {
  awk -v n="$1" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "L%05d\nFIRST%05d\n%d MAIN STREET\nSPRINGFIELD\nIL\n62701\n217\n555-%05d\n%s\n",
             (i * 7919) % 100000, i, i, i, (i < n ? "Y" : "N")
    }
  }'
}

# The same kind of entries as CSV with a header, for dirimport; the street holds
# a comma so that CSV has values to quote.
write_entries_csv() {
  awk -v n="$1" 'BEGIN {
    print "last_name,first_name,street_address,city,state,zip_code,area_code,telephone_number"
    for (i = 1; i <= n; i++) {
      printf "L%05d,FIRST%05d,\"%d MAIN STREET, APT 1\",SPRINGFIELD,IL,62701,217,555-%05d\n",
             (i * 7919) % 100000, i, i, i
    }
  }'
}

# The floors stand on the file's first format, the layout the store kept before
# it kept its records in last-name order: the records in record-number order and
# an index for last-name order. first_format_copy FROM TO writes the directory
# FROM in that format to TO, as the programs wrote it (they read and convert it).
first_format_copy() {
  local from=$1 to=$2
  rm -f "$to"
  sqlite3 "$to" <<SQL
ATTACH '$from' AS source;
BEGIN;
CREATE TABLE layout (
  item  TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE records (
  record_number BLOB PRIMARY KEY,
  last_name     BLOB NOT NULL,
  name_order    INTEGER NOT NULL,
  record        BLOB NOT NULL
) WITHOUT ROWID;
CREATE UNIQUE INDEX records_by_last_name ON records (last_name, name_order);
$(sqlite3 "$from" "SELECT sql FROM sqlite_schema WHERE name = 'entries'");
INSERT INTO layout SELECT * FROM source.layout;
INSERT INTO records SELECT * FROM source.records ORDER BY record_number;
PRAGMA application_id = $(sqlite3 "$from" 'PRAGMA application_id');
PRAGMA user_version = 1;
COMMIT;
SQL
}

# time_in_turn RUNS PREPARE NAME COMMAND [NAME COMMAND]...: runs the commands in
# turn, RUNS rounds of one run each, every run after PREPARE and with its output
# thrown away, and appends "NAME median-seconds" for each to $timings. Taken in
# turn, a command and its floor meet the same drifts of a shared machine's
# speed, where all the runs of one before all of the other's do not: a load
# measured that way moved by a third between two runs of the bench.
time_in_turn() {
  local runs=$1 prepare=$2
  shift 2
  local names=() commands=() round index started
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  : >turns
  for ((round = 0; round < runs; round++)); do
    for index in "${!names[@]}"; do
      sh -c "$prepare"
      started=$(date +%s%N)
      sh -c "${commands[$index]}" >/dev/null 2>&1 ||
        { echo "${names[$index]} failed: ${commands[$index]}" >&2; return 1; }
      echo "${names[$index]} $(($(date +%s%N) - started))" >>turns
    done
  done
  for index in "${!names[@]}"; do
    awk -v name="${names[$index]}" '$1 == name { print $2 }' turns | sort -n |
      awk -v name="${names[$index]}" '{ run[NR] = $1 } END { print name, run[int((NR + 1) / 2)] / 1e9 }' \
        >>"$timings"
  done
}
