# Sourced by the scale scripts with the programs they run as arguments: sets top
# and programs (the build's programs folder: BENCH_BUILD_DIR or build/default),
# stops unless the tools and the built programs are there, then works in a
# scratch folder, work, removed at the end.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
programs="${BENCH_BUILD_DIR:-$top/build/default}/programs"

for tool in /usr/bin/time sqlite3 awk hyperfine; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
for program in "$@"; do
  [ -x "$programs/$program/$program" ] || { echo "build first: $program missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
