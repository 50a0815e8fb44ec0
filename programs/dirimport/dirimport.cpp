// dirimport: adds the entries of CSV or vCard files to the directory, all of them
// or none.
//
// Every input is read and checked first, before phone.dat is opened; each entry
// that passes goes as its 145 bytes into an unnamed temporary file, so memory
// stays small however large the input. Only when no problem was found is the
// directory opened and every entry written, in one transaction that its close
// makes durable; then one line tells what was added. Numbers are given as to
// every new entry (record_numbering.h): after the highest in the file, and once
// past 99999 the lowest free ones. Entries that do not all fit are a problem like
// any other: nothing is added.
//
// Once the directory is open, every end but the close rolls the transaction back:
// a failure of the file, of the temporary file, or an ending signal, which is
// acted on before the next entry is written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dircore/csv.h"
#include "dircore/entry_text.h"
#include "dircore/keyed_file.h"
#include "dircore/line_reader.h"
#include "dircore/program_arguments.h"
#include "dircore/record.h"
#include "dircore/record_numbering.h"
#include "dircore/run.h"
#include "dircore/system_calls.h"
#include "dircore/temporary_file.h"
#include "dircore/text.h"
#include "dircore/vcard.h"
#include "dircore/write_whole.h"

using namespace dircore;

namespace {

constexpr OptionSpec kOptions[] = {
    {"format", "FORMAT", "csv|vcard", "csv or vcard; recognised from each input when not given"},
    {"cut", "", "", "cut a value too long for its field, with a warning"},
    {"encoding", "NAME", "", "the inputs' character set, as iconv names it"},
};
constexpr ExitCodeMeaning kExitCodes[] = {
    {1, "problems in the input, each on standard error; nothing was added"}};
constexpr ProgramInfo kProgram{
    .name = "dirimport",
    .purpose =
        "Adds the entries of CSV or vCard files (standard input when none is named,\n"
        "or for -) to the directory: all of them, or none when any has a problem.\n",
    .operands = "[FILE...]",
    .options = kOptions,
    .other_exit_codes = kExitCodes,
};

constexpr int kProblemsExitCode = 1;

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

enum class Format { detect, csv, vcard };
Format format = Format::detect;
bool cut_long_values = false;
std::string_view encoding;  // empty: UTF-8, or UTF-16 as recognised
std::vector<std::string_view> inputs;

// The checked entries, 145 bytes each, waiting to be written, and the error of
// the first write to them that failed (nothing more is written to them then).
// They go to the file and come back in blocks of kWaitingBlock entries, about
// 64 KiB, so that a large import makes few calls for them.
constexpr std::size_t kWaitingBlock = 452;
int waiting = -1;
std::string entries_to_write;  // the block not yet written
int entries_waiting = 0;
int waiting_write_error = 0;
int problem_count = 0;

void read_options(int argc, char* argv[]) {
  const ProgramArguments arguments = read_arguments(argc, argv, kProgram);
  const std::string_view format_name = arguments.value("format", "");
  format = format_name == "csv"     ? Format::csv
           : format_name == "vcard" ? Format::vcard
                                    : Format::detect;
  cut_long_values = arguments.has("cut");
  encoding = arguments.value("encoding", "");
  if (!encoding.empty() && !LineReader::knows_encoding(encoding)) {
    argument_error(kProgram, "option '--encoding' takes a character set iconv knows, not " +
                                 quoted_for_message(encoding));
  }
  inputs = arguments.operands();
  if (inputs.empty()) inputs.push_back("-");
}

void write_error_line(const std::string& text) {
  write_whole(STDERR_FILENO, text + "\n", room_unless_signalled);
}

// "dirimport: what", then the run ends with nothing added.
[[noreturn]] void fail(const std::string& what) {
  write_error_line(std::string(kProgram.name) + ": " + what + "; nothing was added");
  end_program(kProblemsExitCode);
}

// ---- reading and checking ----

// A name from the command line or the environment as messages show it: escaped,
// so that none of its bytes acts on the terminal.
std::string escaped(std::string_view name) {
  std::string shown;
  append_escaped(shown, name);
  return shown;
}

void open_waiting_room() {
  const int fd = open_unnamed_temporary_file();
  if (fd < 0) {
    fail("cannot make a temporary file in " + escaped(temporary_folder()) + ": " +
         std::strerror(errno));
  }
  waiting = fd;
}

void write_waiting_block() {
  if (waiting_write_error == 0 && !write_whole(waiting, entries_to_write)) {
    waiting_write_error = errno;
  }
  entries_to_write.clear();
}

void put_waiting(const PhoneRecord& record) {
  entries_to_write.append(record.bytes().data(), PhoneRecord::kLength);
  ++entries_waiting;
  if (entries_to_write.size() >= kWaitingBlock * PhoneRecord::kLength) write_waiting_block();
}

void report(std::string_view input, const std::vector<InputProblem>& list) {
  for (const InputProblem& problem : list) {
    write_error_line(std::string(input) + ":" + std::to_string(problem.line) + ": " +
                     problem.field + ": " + problem.what);
  }
}

// One reader of either format, over one input.
class EntryReader {
 public:
  EntryReader(LineReader& lines, Format chosen) : csv_(lines), vcard_(lines) {
    is_vcard_ = chosen == Format::vcard ||
                (chosen == Format::detect && looks_like_vcard(lines.peek_start()));
  }
  bool next(EntryText& entry, std::vector<InputProblem>& problems,
            std::vector<InputProblem>& warnings) {
    return is_vcard_ ? vcard_.next(entry, problems, warnings)
                     : csv_.next(entry, problems, warnings);
  }

 private:
  bool is_vcard_ = false;
  CsvEntryReader csv_;
  VcardEntryReader vcard_;
};

void check_input(std::string_view input) {
  const bool is_standard_input = input == "-";
  const std::string shown = is_standard_input ? "(standard input)" : escaped(input);
  const int fd = is_standard_input
                     ? STDIN_FILENO
                     : system_calls().open(std::string(input).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    write_error_line(shown + ": cannot open: " + std::strerror(errno));
    ++problem_count;
    return;
  }
  LineReader lines(fd, encoding);
  EntryReader reader(lines, format);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  PhoneRecord record;
  while (true) {
    const bool more = reader.next(entry, problems, warnings);
    if (more) {
      record.fill(' ');
      if (fill_record(entry, cut_long_values, record, problems, warnings) && problem_count == 0 &&
          problems.empty()) {
        put_waiting(record);
      }
    }
    report(shown, warnings);
    report(shown, problems);
    problem_count += static_cast<int>(problems.size());
    problems.clear();
    warnings.clear();
    if (!more) break;
  }
  if (lines.undecodable_line() != 0) {
    write_error_line(shown + ":" + std::to_string(lines.undecodable_line()) + ": input: not " +
                     escaped(lines.encoding()));
    ++problem_count;
  }
  if (lines.read_error() != 0) {
    write_error_line(shown + ": cannot read: " + std::strerror(lines.read_error()));
    ++problem_count;
  }
  if (!is_standard_input) system_calls().close(fd);
}

// ---- numbering and storing ----

// Reads every record in record-number order and notes its number.
RecordNumbering scan_numbers() {
  RecordNumbering numbering;
  while (!phone_file.read_next().is_end_of_file()) numbering.note_stored(buffer.record_number());
  return numbering;
}

// The numbers for the entries waiting, all of them or none.
std::vector<int> numbers_for_waiting(RecordNumbering numbering) {
  const int free_numbers = numbering.free_count();
  if (entries_waiting > free_numbers) {
    fail("the directory is full: " + std::to_string(entries_waiting) + " entries for " +
         std::to_string(free_numbers) + " free record numbers");
  }
  std::vector<int> given;
  given.reserve(static_cast<std::size_t>(entries_waiting));
  while (std::ssize(given) < entries_waiting) given.push_back(*numbering.next());
  return given;
}

// Reads back the block of waiting entries that starts with entry `first`.
void read_waiting_block(std::size_t first, std::string& block) {
  const std::size_t count =
      std::min(kWaitingBlock, static_cast<std::size_t>(entries_waiting) - first);
  block.resize(count * PhoneRecord::kLength);
  const auto start = static_cast<off_t>(first * PhoneRecord::kLength);
  for (std::size_t got = 0; got < block.size();) {
    const ssize_t n = system_calls().pread(waiting, block.data() + got, block.size() - got,
                                           start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot read the temporary file back");
    got += static_cast<std::size_t>(n);
  }
}

void store_waiting(const std::vector<int>& given) {
  std::string block;
  for (std::size_t i = 0; i < given.size(); ++i) {
    end_run_if_signalled();
    const std::size_t in_block = i % kWaitingBlock;
    if (in_block == 0) read_waiting_block(i, block);
    const auto entry = block.begin() + static_cast<std::ptrdiff_t>(in_block * PhoneRecord::kLength);
    std::copy(entry, entry + PhoneRecord::kLength, buffer.bytes().begin());
    const int number = given[i];
    set_field(buffer.record_number(), record_number_text(number));
    // The numbers were found free under the file's exclusive hold: a refusal
    // means a damaged file.
    if (phone_file.write().is_invalid_key()) {
      fail("record number " + record_number_text(number) + " is taken after all");
    }
  }
}

// "3 entries added, record numbers 00007-00009", runs of numbers apart.
std::string summary(const std::vector<int>& given) {
  std::string line =
      std::to_string(given.size()) + (given.size() == 1 ? " entry" : " entries") + " added";
  if (given.empty()) return line + "\n";
  line += given.size() == 1 ? ", record number " : ", record numbers ";
  for (std::size_t start = 0; start < given.size();) {
    std::size_t end = start;
    while (end + 1 < given.size() && given[end + 1] == given[end] + 1) ++end;
    if (start > 0) line += ", ";
    line += record_number_text(given[start]);
    if (end > start) line += "-" + record_number_text(given[end]);
    start = end + 1;
  }
  return line + "\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  // Entered first: running out of memory while the arguments are read, into a
  // list of inputs of any length, is reported in this unit too.
  begin_program("DIRIMPRT");
  read_options(argc, argv);
  open_waiting_room();
  for (std::string_view input : inputs) check_input(input);
  write_waiting_block();
  if (waiting_write_error != 0) {
    fail(std::string("cannot write a temporary file: ") + std::strerror(waiting_write_error));
  }
  if (problem_count > 0) {
    fail(std::to_string(problem_count) + (problem_count == 1 ? " problem" : " problems"));
  }
  catch_ending_signals();
  phone_file.open(OpenMode::input_output);
  phone_file.hold_changes_until_close();
  const std::vector<int> given = numbers_for_waiting(scan_numbers());
  store_waiting(given);
  phone_file.close();
  write_whole(STDOUT_FILENO, summary(given), room_unless_signalled);
  end_program();
}
