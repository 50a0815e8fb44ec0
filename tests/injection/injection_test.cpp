// Faults injected inside the programs (fault_shim.cpp): a scripted dialogue of
// diradd, diredit, dirdrop and dirinit, an import of dirimport (adding, and with
// --update replacing), or an export of direxport, is run again and again, each
// time with one fault at the next point, until a run meets none:
//   - each kind of I/O call failing in turn, with EIO, ENOSPC and a short write,
//     SQLite's and the system calls outside it, these also interrupted (EINTR);
//   - the power failing at each sync, the writes not yet synced dropped or torn;
//   - each allocation failing in turn, through SQLite's allocator and operator new.
// After every fault the run ended with exit 0 and the output of a run without
// faults (SQLite recovered), or with the right two-line report and exit 99 (or, at
// a power loss, at once); it left no SQLite memory allocated and no files but
// phone.dat; the next program opens the file cleanly and the engine finds it
// intact; and the file holds the directory as after some change of the script,
// never half of one, and not before a change the output had acknowledged. A
// program's own failure (exit 1, its message on standard error) ends a run too,
// with the output a run shows up to there; a reader leaves the file as it was,
// byte for byte. A failed write of the output may leave the rest of the output
// unwritten (the stream gets nothing more), nothing else.
//
// A loop of many points (SQLite's allocations) tries every point only with
// DIRECTORY_INJECT_EVERY_POINT=1; else a fixed sample of them.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/csv.h"
#include "fault_layer.h"
#include "fault_support.h"
#include "lookup_fixture.h"
#include "pty_session.h"
#include "store_fixture.h"

using namespace fault_test;
using namespace test_support;
using namespace lookup_test;
namespace fields = dircore::fields;

namespace {

const std::filesystem::path kInjectedPrograms = DIRECTORY_INJECTED_DIR;
using fault_layer::kPowerLossExit;
// A loop of more points than kSamplePoints tries, unless every point is asked
// for, only kSamplePoints of them: the first kSampleHead, and the rest spread
// evenly over the others.
constexpr long kSamplePoints = 150;
constexpr long kSampleHead = 40;

// Keys sent, then the reply awaited before the next keys; an empty reply: the end.
struct Step {
  std::string keys;
  std::string reply;
};

struct Script {
  std::string name;
  std::string program;
  std::vector<std::string> units;  // the units a fatal report may name
  std::vector<Step> steps;
  // The directory before the run, then after each change the run makes.
  std::vector<std::vector<PhoneRecord>> states;
  // Each showing of this text acknowledges one more change, after the first
  // `shown_before_changes`; a normal end acknowledges every change.
  std::string acknowledgement;
  int shown_before_changes = 0;
  // Run at a pseudo-terminal instead of on pipes.
  bool at_terminal = false;
  // The start of the program's own failure message, which ends it with exit 1;
  // empty for a program without one.
  std::string own_failure = {};
  // A reader must leave the file as it was, byte for byte.
  bool reader = false;
  std::vector<std::string> arguments = {};  // after the program's name
  // Starts from a file of the first format, which the program converts first.
  bool older_file = false;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

PhoneRecord new_entry(std::string_view number, std::string_view last_name,
                      std::string_view first_name, std::string_view city) {
  return with_field(entry(number, last_name, first_name), fields::city, city);
}

// The eight answers for `record` as diradd asks them.
std::string answers_for(const PhoneRecord& record) {
  std::string typed;
  for (dircore::FieldSpec field : kAnswerFields) {
    std::string_view text = dircore::text_of(record.field(field));
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    typed += std::string(text) + "\n";
  }
  return typed;
}

const std::string kAddAnother = line("ADD ANOTHER RECORD (Y/N)?");
const std::string kFieldMenu =
    line(" ") + line("ENTER THE NUMBER OF THE FIELD") + line(" TO CHANGE (1-8) ZERO QUITS.");

// Three entries, the second under a last name already stored.
Script diradd_script() {
  const std::vector<PhoneRecord> added = {new_entry("00005", "MILLER", "JOAN", "DAYTON"),
                                          new_entry("00006", "SMITH", "CAROL", "BOSTON"),
                                          new_entry("00007", "ADAMS", "LEO", "TULSA")};
  Script script{"DiraddAddingThreeEntries", "diradd",    {"DIRADD"}, {},
                {fixture_stored()},         kAddAnother, 0};
  script.steps.push_back({"", line("ENTER LAST NAME")});
  for (std::size_t i = 0; i < added.size(); ++i) {
    const bool last = i + 1 == added.size();
    script.steps.push_back({answers_for(added[i]), kAddAnother});
    script.steps.push_back({last ? "N\n" : "Y\n", last ? "" : line("ENTER LAST NAME")});
    script.states.push_back(script.states.back());
    script.states.back().push_back(added[i]);
  }
  return script;
}

Script diredit_script() {
  const PhoneRecord renamed = with_field(smith_ann(), fields::last_name, "ZORN");
  const PhoneRecord moved = with_field(renamed, fields::street_address, "12 ELM STREET");
  return {"DireditRenamingAndMovingAnEntry",
          "diredit",
          {"DIREDIT"},
          {{"", line("ENTER PHONE LAST NAME TO MODIFY")},
           {"SMITH\n", line("CHANGE THIS RECORD (Y/N)?")},
           {"Y\n", kFieldMenu},
           {"1\n", line("ENTER NEW LAST NAME")},
           {"ZORN\n", kFieldMenu},
           {"3\n", line("ENTER NEW STREET ADDRESS")},
           {"12 ELM STREET\n", kFieldMenu},
           {"0\n", ""}},
          {fixture_stored(), fixture_stored_with(renamed), fixture_stored_with(moved)},
          kFieldMenu,
          1};
}

Script dirdrop_script() {
  return {"DirdropDeletingAnEntry",
          "dirdrop",
          {"DIRDROP"},
          {{"", line("ENTER PHONE LAST NAME TO DELETE")},
           {"SMITH\n", line("DELETE THIS RECORD (Y/N)?")},
           {"Y\n", ""}},
          {fixture_stored(), fixture_stored_without("00002")},
          "",
          0};
}

// dirinit empties the directory, then its second unit stores the seed: the file
// is a directory, without entries, in between.
Script dirinit_script() {
  return {"DirinitReplacingADirectory",
          "dirinit",
          {"DIRINIT", "DIRSEED"},
          {{"", ""}},
          {fixture_stored(), {}, {dircore::seed_record()}},
          "",
          0};
}

// Entries enough to need many pages of the file, few enough for the allocation
// loop to stay short under the sanitizers.
constexpr int kImportedEntries = 300;

// dirimport adds all the entries of its input or none, and its summary line
// acknowledges them: the file holds the directory as before or with every entry.
Script dirimport_script() {
  std::string input = "last_name,first_name,city\n";
  std::vector<PhoneRecord> after = fixture_stored();
  const int first_number = static_cast<int>(fixture_entries().size()) + 1;
  for (int i = 0; i < kImportedEntries; ++i) {
    const std::string last_name = "IMPORTED" + std::to_string(i);
    const std::string first_name = "FIRST" + std::to_string(i);
    input += last_name + "," + first_name + ",SPRINGFIELD\n";
    char number[12];
    std::snprintf(number, sizeof number, "%05d", first_number + i);
    after.push_back(new_entry(number, last_name, first_name, "SPRINGFIELD"));
  }
  return {
      "DirimportAddingEntries", "dirimport", {"DIRIMPRT"}, {{input, ""}}, {fixture_stored(), after},
      "entries added",          0,           false,        "dirimport: "};
}

// dirimport --update replaces an entry its input names, passes over one it names
// unchanged and adds the others: the file holds the directory as before or with
// all of it done.
Script dirimport_update_script() {
  const PhoneRecord moved = with_field(smith_ann(), fields::city, "ZURICH");
  std::string input;
  dircore::append_csv_header(input);
  dircore::append_csv_row(input, jones());
  dircore::append_csv_row(input, moved);
  std::vector<PhoneRecord> after = fixture_stored_with(moved);
  const int first_number = static_cast<int>(fixture_entries().size()) + 1;
  for (int i = 0; i < kImportedEntries; ++i) {
    char number[12];
    std::snprintf(number, sizeof number, "%05d", first_number + i);
    const PhoneRecord added = new_entry(number, "IMPORTED" + std::to_string(i),
                                        "FIRST" + std::to_string(i), "SPRINGFIELD");
    after.push_back(added);
    PhoneRecord unnumbered = added;
    dircore::set_field(unnumbered.record_number(), "");
    dircore::append_csv_row(input, unnumbered);
  }
  Script script{"DirimportUpdatingEntries", "dirimport", {"DIRIMPRT"}, {{input, ""}},
                {fixture_stored(), after},  "replaced", 0,            false,
                "dirimport: "};
  script.arguments = {"--update"};
  return script;
}

// direxport reads the directory and writes it out as CSV.
Script direxport_script() {
  return {"DirexportWritingTheDirectory",
          "direxport",
          {"DIREXPRT"},
          {{"", ""}},
          {fixture_stored()},
          "",
          0,
          false,
          "direxport: ",
          true};
}

// The dialogue typed at a terminal, where Enter is CR; the program restores the
// terminal on every end.
Script at_a_terminal(Script script) {
  script.name += "AtATerminal";
  for (Step& step : script.steps) std::replace(step.keys.begin(), step.keys.end(), '\n', '\r');
  script.at_terminal = true;
  return script;
}

// The script on a file of the first format, without an identity: the program
// converts it, and gives it one, before its first change.
Script on_an_older_file(Script script) {
  script.name += "OnAnOlderFile";
  script.older_file = true;
  return script;
}

std::vector<Script> scripts_on_pipes() {
  return {diradd_script(),     diredit_script(),           dirdrop_script(),
          dirinit_script(),    dirimport_script(),         dirimport_update_script(),
          direxport_script(),  on_an_older_file(diradd_script()),
          on_an_older_file(dirimport_script())};
}

// The allocation loops leave the terminal out: its points repeat those on pipes,
// and each run there costs more.
std::vector<Script> scripts_on_pipes_and_a_terminal() {
  std::vector<Script> scripts = scripts_on_pipes();
  scripts.push_back(at_a_terminal(diredit_script()));
  return scripts;
}

std::string_view last_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text.substr(text.find_last_of('\n') + 1);
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The fatal reports a fault may end a run with (their first lines).
std::vector<std::string> reports_for(std::string_view plan) {
  const std::string insufficient_memory = "DEX0010: Insufficient memory\r\n";
  if (plan.starts_with("new:") || plan.starts_with("sqlite-alloc:")) {
    return {status_report_line("96"), insufficient_memory};
  }
  if (plan.ends_with(":EIO")) return {status_report_line("97")};
  if (plan.ends_with(":EINTR")) return {};  // an interrupted call is made again
  return {status_report_line("24")};  // ENOSPC, or a short write
}

// A failed write of the console's output, not made again: the replies the
// dialogue waits for may never come, and the test stops typing.
bool may_cut_the_output(std::string_view plan) {
  return plan.starts_with("sys-write:") && (plan.ends_with(":EIO") || plan.ends_with(":ENOSPC"));
}

// A failed read of the input: the input has ended there, perhaps within an
// answer, which is taken as typed so far.
bool may_end_the_input(std::string_view plan) {
  return plan.starts_with("sys-read:") || plan.starts_with("sys-tee:");
}

// Whether `output` is `whole` without one part of it, perhaps its end.
bool lost_one_part(std::string_view whole, std::string_view output) {
  const auto differ = std::mismatch(output.begin(), output.end(), whole.begin(), whole.end());
  const auto kept = static_cast<std::size_t>(differ.first - output.begin());
  return output.size() <= whole.size() && whole.ends_with(output.substr(kept));
}

const std::string kInputEnded = "INPUT ENDED BEFORE THE DIALOGUE WAS COMPLETE\r\n";

// One run of a script under one plan, and what it left.
struct Run {
  ProcessResult result;  // at a terminal, `err` is the report at the end of the output
  std::string log;       // what the fault layer wrote
  bool fired = false;
  bool terminal_restored = true;
  // The dialogue ended early: its input was cut short by a fault, or the test
  // stopped typing as the output failed.
  bool input_cut = false;
  // When the test stopped typing, the output it had seen: what acknowledges
  // changes then (after that the dialogue goes on without the answers). Empty
  // when a fault cut the input, at a place the test does not know.
  std::string acknowledging_output;
};

// What the program told the user was stored: the number of changes acknowledged.
// A normal end acknowledges them all, also when the power fails after it.
// A dialogue that ended early acknowledged only what it showed while it was
// typed.
std::size_t acknowledged(const Script& script, const Run& run) {
  const ProcessResult& result = run.result;
  const std::size_t changes = script.states.size() - 1;
  const bool power_lost_after_a_normal_end =
      run.log.find(fault_layer::kPowerLostAtTheEnd) != std::string::npos && result.err.empty();
  if (!run.input_cut && (result.exit_code == 0 || power_lost_after_a_normal_end)) return changes;
  const std::string& output = run.input_cut ? run.acknowledging_output : result.out;
  const std::size_t shown = occurrences(output, script.acknowledgement);
  const auto before = static_cast<std::size_t>(script.shown_before_changes);
  return std::min(changes, shown > before ? shown - before : 0);
}

// Tells, while the test waits for a reply, that it will not come.
using ReplyLost = std::function<bool()>;
constexpr std::chrono::milliseconds kSlice{20};

// Waits for `reply` from the program; false once the program has ended without
// writing it, or the reply is lost. (A terminal outlives the program, so its
// output never ends: the end is the program's.)
template <typename Program>
bool await_reply(Program& program, std::string_view reply, const ReplyLost& lost) {
  for (const Deadline deadline(kPatience); !deadline.passed() && !lost();) {
    if (program.read_until(reply, kSlice)) return true;
    siginfo_t ended{};
    // Failing, the program has been waited for already: it has ended.
    if (::waitid(P_PID, program.pid(), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      return program.read_until(reply, kSlice).has_value();
    }
  }
  return false;
}

// The dialogue of `script`, in steps, on a running program; false when a reply
// did not come.
template <typename Program>
bool type_dialogue(const Script& script, Program& program, const ReplyLost& lost) {
  for (const Step& step : script.steps) {
    program.send(step.keys);
    if (!step.reply.empty() && !await_reply(program, step.reply, lost)) return false;
  }
  return true;
}

// At a terminal the report follows the output on the same screen.
void split_off_report(ProcessResult& result) {
  const std::size_t report = result.out.rfind("DEX0");
  if (report == std::string::npos) return;
  result.err = result.out.substr(report);
  result.out.resize(report);
}

class Injection {
 public:
  explicit Injection(Script script) : script_(std::move(script)) {
    std::filesystem::create_directory(folder());
    if (script_.older_file) {
      make_older_directory(phone_dat(), fixture_entries());
    } else {
      make_directory(phone_dat(), fixture_entries());
    }
    fixture_ = read_file(phone_dat());
    baseline_ = run("");
  }

  const Script& script() const { return script_; }
  const Run& baseline() const { return baseline_; }

  // Runs the script on a fresh copy of the fixture with `plan` set for the fault
  // layer (none when empty).
  Run run(const std::string& plan) {
    for (const auto& left : std::filesystem::directory_iterator(folder())) {
      std::filesystem::remove_all(left.path());
    }
    write_file(phone_dat(), fixture_);
    std::filesystem::remove(log_file());
    const Environment environment = {{fault_layer::kLogVariable, log_file().string()},
                                     {fault_layer::kPlanVariable, plan}};
    const std::filesystem::path program_file = kInjectedPrograms / script_.program;
    const ReplyLost output_failed = [&] {
      return may_cut_the_output(plan) && read_file(log_file()).starts_with("fired ");
    };
    Run run;
    if (script_.at_terminal) {
      PtyOptions options;
      options.directory = folder();
      options.arguments = script_.arguments;
      options.environment = environment;
      PtySession session(program_file, options);
      run.input_cut = !type_dialogue(script_, session, output_failed);
      if (run.input_cut) run.acknowledging_output = session.transcript();
      static_cast<ProgramExit&>(run.result) = session.wait_exit();
      run.result.out = session.transcript();
      split_off_report(run.result);
      run.terminal_restored = same_settings(session.settings(), session.initial_settings());
    } else {
      RunOptions options;
      options.arguments = script_.arguments;
      options.environment = environment;
      RunningProgram program(program_file, folder(), options);
      run.input_cut = !type_dialogue(script_, program, output_failed);
      if (run.input_cut) run.acknowledging_output = program.out();
      run.result = program.wait_exit();
    }
    run.log = read_file(log_file());
    run.fired = run.log.starts_with("fired ");
    run.input_cut = run.input_cut || (run.fired && may_end_the_input(plan));
    return run;
  }

  // Everything wrong with what `run` under `plan` left, "; " between; empty when
  // nothing is.
  std::string problems(const std::string& plan, const Run& run) const {
    std::vector<std::string> found{end_problem(plan, run)};
    if (const std::size_t at = run.log.find(kOutstanding); at != std::string::npos) {
      const std::size_t from = at + kOutstanding.size();
      const std::string blocks = run.log.substr(from, run.log.find('\n', from) - from);
      if (blocks != "0") found.push_back("left " + blocks + " SQLite allocations unfreed");
    }
    if (!plan.starts_with("power:")) found.push_back(files_left_problem(plan));
    found.push_back(file_problem(run));
    std::string joined;
    for (const std::string& problem : found) {
      if (!problem.empty()) joined += (joined.empty() ? "" : "; ") + problem;
    }
    return joined;
  }

 private:
  static constexpr int kFatalExit = 99;
  static constexpr int kOwnFailureExit = 1;
  static constexpr std::string_view kOutstanding = "sqlite-outstanding ";

  // How the run ended.
  std::string end_problem(const std::string& plan, const Run& run) const {
    const ProcessResult& result = run.result;
    if (result.timed_out) return "the program did not end";
    if (plan.starts_with("power:")) {
      return result.exit_code == kPowerLossExit ? "" : "the power loss did not end the program";
    }
    if (!run.terminal_restored) return "left the terminal's settings changed";
    const bool output_of_a_run = baseline_.result.out.starts_with(result.out);
    // A dialogue whose input ended early ends as at the end of its input.
    // (At a terminal its message is on the screen.)
    const bool input_ended =
        result.exit_code == kOwnFailureExit &&
        (result.err == kInputEnded ||
         (script_.at_terminal && result.out.find(kInputEnded) != std::string::npos));
    if (run.input_cut && (result.exit_code == 0 || input_ended)) return "";
    if (result.exit_code == 0) {
      // The output of the write that failed is lost, or all that follows it; a
      // reader's output is what it runs for, and a failed write of it ends the run.
      const bool cut = may_cut_the_output(plan) && !script_.reader &&
                       lost_one_part(baseline_.result.out, result.out);
      return result.out == baseline_.result.out || cut ? "" : "ended normally with other output";
    }
    if (result.exit_code == kFatalExit) {
      if (const std::string wrong = wrong_report(plan, result.err); !wrong.empty()) return wrong;
      return output_of_a_run ? "" : "output that a run never shows";
    }
    if (result.exit_code == kOwnFailureExit && !script_.own_failure.empty() &&
        last_line(result.err).starts_with(script_.own_failure)) {
      return output_of_a_run ? "" : "output that a run never shows";
    }
    std::string said = result.err.substr(0, 200);
    std::replace_if(
        said.begin(), said.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return "ended with exit code " + std::to_string(result.exit_code) + ", signal " +
           std::to_string(result.term_signal) + "; stderr: " + said;
  }

  // A fatal end closes the file, which removes the journal; only a failed delete
  // keeps it.
  std::string files_left_problem(const std::string& plan) const {
    const bool delete_failed = plan.starts_with("delete:") || plan.starts_with("sys-unlink:");
    for (const auto& left : std::filesystem::directory_iterator(folder())) {
      const std::string name = left.path().filename().string();
      if (name != "phone.dat" && !(name == "phone.dat-journal" && delete_failed)) {
        return "left " + name + " behind";
      }
    }
    return {};
  }

  // What the next program finds in the file.
  std::string file_problem(const Run& run) const {
    if (script_.reader && read_file(phone_dat()) != fixture_) return "a reader changed the file";
    const ProcessResult next = run_program(program_path("dirview"), folder(), "");
    if (next.exit_code != 0) return "the next program cannot open the file: " + next.err;
    if (!integrity_ok(phone_dat())) return "the integrity check fails";
    const std::vector<PhoneRecord> stored = stored_records(phone_dat());
    const auto& states = script_.states;
    const auto state = std::find(states.begin(), states.end(), stored);
    if (state == states.end()) {
      // An answer cut short by the end of the input is stored as it came.
      return run.input_cut ? "" : "the file holds a change half done";
    }
    const auto reached = static_cast<std::size_t>(state - states.begin());
    const std::size_t acked = acknowledged(script_, run);
    if (reached >= acked) return {};
    return "the file holds " + std::to_string(reached) + " changes, the output acknowledged " +
           std::to_string(acked);
  }

  std::filesystem::path folder() const { return dir_ / "run"; }
  std::string phone_dat() const { return (folder() / "phone.dat").string(); }
  std::filesystem::path log_file() const { return dir_ / "inject.log"; }

  std::string wrong_report(const std::string& plan, const std::string& err) const {
    const std::size_t first_end = err.find("\r\n");
    const std::string first = err.substr(0, first_end == std::string::npos ? 0 : first_end + 2);
    const std::vector<std::string> reports = reports_for(plan);
    if (reports.empty()) return "the report " + err.substr(0, err.find('\r')) + ", not none";
    if (std::find(reports.begin(), reports.end(), first) == reports.end()) {
      return "the report " + err.substr(0, err.find('\r')) + ", not " +
             reports.front().substr(0, reports.front().size() - 2);
    }
    std::string units;
    for (const std::string& unit : script_.units) {
      units += (units.empty() ? "" : "|") + unit + std::string(8 - unit.size(), ' ');
    }
    static const std::string kLocation =
        "         Error detected at offset [0-9A-F]{4} in segment 00 of program ";
    if (!std::regex_match(err.substr(first.size()),
                          std::regex(kLocation + "(" + units + ")\r\n"))) {
      return "the location line of the report is wrong: " + err;
    }
    return {};
  }

  Script script_;
  TempDir dir_;
  std::string fixture_;
  Run baseline_;
};

// The plan that fails point `n` of a loop whose plans read "<kind>:<n>:<variant>".
std::string plan_at(std::string_view kind, long n, std::string_view variant) {
  std::string plan = std::string(kind) + ":" + std::to_string(n);
  if (!variant.empty()) plan += ":" + std::string(variant);
  return plan;
}

bool every_point() {
  const char* value = std::getenv("DIRECTORY_INJECT_EVERY_POINT");
  return value != nullptr && std::string_view(value) == "1";
}

// Where the fault was injected: the program's functions on the backtrace the
// fault layer logged, innermost first.
std::string fault_place(const std::string& log) {
  std::string place;
  for (std::size_t at = log.find("(_Z"); at != std::string::npos; at = log.find("(_Z", at + 1)) {
    const std::string symbol = log.substr(at + 1, log.find_first_of("+)", at) - at - 1);
    int status = 0;
    char* readable = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    const std::string name = status == 0 ? readable : symbol;
    std::free(readable);
    if (name.find("dircore::") == std::string::npos) continue;
    place += (place.empty() ? "" : " < ") + name.substr(0, name.find('('));
  }
  return place;
}

// The number of points of `kind` a run met, from the counts the fault layer logs:
// for a power loss each sync and the end.
long points_in(const std::string& log, std::string_view kind) {
  const bool power = kind == "power";
  const std::string counted = " " + std::string(power ? "sync" : kind) + "=";
  const std::size_t at = log.find(counted);
  if (at == std::string::npos) return 0;
  return std::stol(log.substr(at + counted.size())) + (power ? 1 : 0);
}

// Runs the loop over points n = 1, 2, ... of `kind` with `variant`, until a run
// meets no fault, and checks each run.
void run_loop(Injection& injection, std::string_view kind, std::string_view variant) {
  const Run& baseline = injection.baseline();
  ASSERT_EQ(baseline.result.exit_code, 0) << baseline.result.err;
  ASSERT_FALSE(baseline.fired) << baseline.log;
  const long points = points_in(baseline.log, kind);
  const bool sample = points > kSamplePoints && !every_point();
  const long stride = sample ? (points - 1) / (kSamplePoints - kSampleHead) + 1 : 1;
  const auto selected = [&](long n) {
    return n <= kSampleHead || (n - kSampleHead) % stride == 0 || n > points;
  };
  long tried = 0;
  long failed = 0;
  // Failing points by what went wrong where: how many, and the first.
  std::map<std::string, std::pair<long, std::string>> failures;
  for (long n = 1;; ++n) {
    if (!selected(n)) continue;
    const std::string plan = plan_at(kind, n, variant);
    const Run run = injection.run(plan);
    if (!run.fired) break;
    ++tried;
    if (const std::string problem = injection.problems(plan, run); !problem.empty()) {
      ++failed;
      auto& [count, first] = failures[problem + "\n      at " + fault_place(run.log)];
      if (count++ == 0) first = plan;
    }
  }
  std::cout << "[ injected ] " << injection.script().name << " " << kind
            << (variant.empty() ? "" : " ") << variant << ": " << points << " points, " << tried
            << " tried, " << failed << " failed\n";
  std::string shown;
  for (const auto& [failure, seen] : failures) {
    shown += "  " + std::to_string(seen.first) + " (first " + seen.second + "): " + failure + "\n";
  }
  EXPECT_EQ(failed, 0) << "of " << tried << " points tried, by fault and place:\n" << shown;
}

// A kind of fault and its variant, as the fault layer's plans name them.
struct Fault {
  std::string kind;
  std::string variant;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.kind << ":" << fault.variant; }

// SQLite's file calls, under its VFS.
const std::vector<Fault> kFileCallFailures = {
    {"open", "EIO"},     {"open", "ENOSPC"}, {"read", "EIO"},     {"write", "EIO"},
    {"write", "ENOSPC"}, {"write", "short"}, {"truncate", "EIO"}, {"sync", "EIO"},
    {"sync", "ENOSPC"},  {"size", "EIO"},    {"lock", "EIO"},     {"delete", "EIO"},
    {"access", "EIO"}};
// The system calls outside SQLite; those that are made again when interrupted
// are also interrupted. Not failed in turn: isatty, tcgetattr and tcsetattr
// tell the program what its terminal is, and failing, send it down the path of
// another kind of input, as the system asked; and a failed restore of the
// terminal's settings cannot be mended.
const std::vector<Fault> kSystemCallFailures = {
    {"sys-open", "EIO"},      {"sys-open", "ENOSPC"},   {"sys-close", "EIO"},
    {"sys-read", "EIO"},      {"sys-read", "EINTR"},    {"sys-write", "EIO"},
    {"sys-write", "ENOSPC"},  {"sys-write", "short"},   {"sys-write", "EINTR"},
    {"sys-pread", "EIO"},     {"sys-pread", "EINTR"},   {"sys-pwrite", "ENOSPC"},
    {"sys-pwrite", "short"},  {"sys-pwrite", "EINTR"},  {"sys-lseek", "EIO"},
    {"sys-ftruncate", "EIO"}, {"sys-truncate", "EIO"},  {"sys-fchmod", "EIO"},
    {"sys-fstat", "EIO"},     {"sys-stat", "EIO"},      {"sys-access", "EIO"},
    {"sys-realpath", "EIO"},  {"sys-unlink", "EIO"},    {"sys-poll", "EIO"},
    {"sys-poll", "EINTR"},    {"sys-recv", "EIO"},      {"sys-tee", "EIO"},
    {"sys-pipe2", "EIO"},     {"sys-ttyname", "EIO"},   {"sys-mkostemp", "EIO"},
    {"sys-getrandom", "EIO"}, {"sys-getrandom", "EINTR"}};
std::vector<Fault> io_failures() {
  std::vector<Fault> failures = kFileCallFailures;
  failures.insert(failures.end(), kSystemCallFailures.begin(), kSystemCallFailures.end());
  return failures;
}
const std::vector<Fault> kPowerLosses = {
    {"power", "drop"}, {"power", "tear-even"}, {"power", "tear-odd"}};
const std::vector<Fault> kAllocationFailures = {{"sqlite-alloc", ""}, {"new", ""}};

class InjectedFault : public ::testing::TestWithParam<std::tuple<Script, Fault>> {
 protected:
  void run_points() {
    const auto& [script, fault] = GetParam();
    if (script.at_terminal && may_cut_the_output(plan_at(fault.kind, 1, fault.variant))) {
      GTEST_SKIP() << "a terminal whose output failed waits for keys the test cannot end";
    }
    Injection injection(script);
    run_loop(injection, fault.kind, fault.variant);
  }
};

std::string fault_case_name(const ::testing::TestParamInfo<std::tuple<Script, Fault>>& info) {
  const auto& [script, fault] = info.param;
  std::string name =
      script.name + "_" + fault.kind + (fault.variant.empty() ? "" : "_") + fault.variant;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

class EachIoCallFailedInTurn : public InjectedFault {};
class PowerLostAtEachSync : public InjectedFault {};
class EachAllocationFailedInTurn : public InjectedFault {};

TEST_P(EachIoCallFailedInTurn, EndsWithAReportAndKeepsWhatWasAcknowledged) { run_points(); }

TEST_P(PowerLostAtEachSync, KeepsWhatWasAcknowledgedAndNothingHalfDone) { run_points(); }

TEST_P(EachAllocationFailedInTurn, EndsWithAReportOrRecoversAndLeaksNothing) { run_points(); }

INSTANTIATE_TEST_SUITE_P(Scripts, EachIoCallFailedInTurn,
                         ::testing::Combine(::testing::ValuesIn(scripts_on_pipes_and_a_terminal()),
                                            ::testing::ValuesIn(io_failures())),
                         fault_case_name);
INSTANTIATE_TEST_SUITE_P(Scripts, PowerLostAtEachSync,
                         ::testing::Combine(::testing::ValuesIn(scripts_on_pipes_and_a_terminal()),
                                            ::testing::ValuesIn(kPowerLosses)),
                         fault_case_name);
INSTANTIATE_TEST_SUITE_P(Scripts, EachAllocationFailedInTurn,
                         ::testing::Combine(::testing::ValuesIn(scripts_on_pipes()),
                                            ::testing::ValuesIn(kAllocationFailures)),
                         fault_case_name);

}  // namespace
