# The summary lines of the benchmark scripts, read from a file of "name seconds"
# lines whose name ends in "timings" and then one of "program KiB" lines:
#   ratio NAME ours/sqlite3 R (ours .. ms, floor .. ms, target T, met|MISSED)
#   (or another word than ours/sqlite3 for what is compared, given as `versus`)
#   peak PROGRAM M MiB (target T, met|MISSED)
function verdict(ok) { return ok ? "met" : "MISSED" }
function ratio_line(name, measured, floor_name, target, versus) {
  printf "ratio %s %s %.2f (ours %.1f ms, floor %.1f ms, target %g, %s)\n", name,
         versus == "" ? "ours/sqlite3" : versus,
         seconds[measured] / seconds[floor_name], seconds[measured] * 1e3,
         seconds[floor_name] * 1e3, target,
         verdict(seconds[measured] <= target * seconds[floor_name])
}
function peak_line(program, target_mib) {
  printf "peak %s %.1f MiB (target %g, %s)\n", program, peak[program] / 1024, target_mib,
         verdict(peak[program] < target_mib * 1024)
}
FILENAME ~ /timings$/ { seconds[$1] = $2; next }
{ peak[$1] = $2 }
