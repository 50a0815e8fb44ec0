// dirimport: adds the entries of CSV or vCard files to the directory, all of them
// or none; with --update, an entry that names a stored one by its record number
// replaces it.
//
// Every input is read and checked first, before phone.dat is opened; each entry
// that passes goes as its 145 bytes, with where it was read and what it names,
// into an unnamed temporary file, and memory keeps only a hash of its text (a
// few bytes an entry, duplicate_finder.h). Only when no problem was found is the
// directory opened. As its entries are read, each is compared with the waiting
// entries of its hash; then each waiting entry is given its part: to replace the
// stored entry it names, to be added, or none when its text is stored already or
// came earlier in the input.
// Every change is made in one transaction that the close makes durable, in the
// last-name order the directory keeps its records in; then one line tells what
// was done. Numbers are given in the input's order, as to every new entry
// (record_numbering.h): after the highest in the file, and once past 99999 the
// lowest free ones. Entries that do not all fit are a problem like any other:
// nothing is added.
//
// Once the directory is open, every end but the close rolls the transaction back:
// a failure of the file, of the temporary file, or an ending signal, which is
// acted on before the next entry is looked at.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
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
#include "dircore/sorted_runs.h"
#include "dircore/system_calls.h"
#include "dircore/temporary_file.h"
#include "dircore/text.h"
#include "dircore/vcard.h"
#include "dircore/write_whole.h"
#include "duplicate_finder.h"

using namespace dircore;

namespace {

constexpr OptionSpec kOptions[] = {
    {"format", "FORMAT", "csv|vcard", "csv or vcard; recognised from each input when not given"},
    {"cut", "", "", "cut a value too long for its field, with a warning"},
    {"encoding", "NAME", "", "the inputs' character set, as iconv names it"},
    {"update", "", "", "replace the stored entry a row's record number or a card's UID names"},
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
bool update_named_entries = false;
std::vector<std::string_view> inputs;

// How a waiting entry names the stored entry it replaces with --update: a row by
// its record number, a card by a UID that a directory gave, this one or another.
enum class Claim : std::uint8_t { none, record_number, entry_uid };

// A checked entry as it waits in the temporary file.
struct WaitingEntry {
  std::uint64_t line;            // where it starts in its input
  std::uint64_t key_line;        // where it names a stored entry
  std::uint64_t named_identity;  // the directory its UID names, with `claim`
  std::uint32_t input;           // its input's place in `inputs`
  std::int32_t named_number;     // the record number it names, with `claim`
  std::array<char, PhoneRecord::kLength> record;  // its record number blank
  Claim claim;
  bool kept_in_part;  // something the input held for it was left out

  std::string_view text() const {
    return std::string_view(record.data(), record.size()).substr(fields::last_name.offset);
  }
};

// The checked entries waiting to be stored, and the error of the first write to
// them that failed (nothing more is written to them then). They go to the file
// and come back in blocks of kWaitingBlock entries, about 64 KiB, so that a large
// import makes few calls for them.
constexpr std::size_t kWaitingBlock = 64 * 1024 / sizeof(WaitingEntry);
int waiting = -1;
std::vector<WaitingEntry> entries_to_write;  // the block not yet written
std::uint32_t entries_waiting = 0;
int waiting_write_error = 0;
int problem_count = 0;
// The waiting entries by their texts, tagged with their places in the file.
DuplicateFinder waiting_texts;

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
  update_named_entries = arguments.has("update");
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

// The input as messages name it.
std::string shown_input(std::string_view input) {
  return input == "-" ? "(standard input)" : escaped(input);
}

void open_waiting_room() {
  // As many as a directory holds: more is seldom met, and only then does it grow.
  waiting_texts.reserve(RecordNumbering::kHighest);
  const int fd = open_unnamed_temporary_file();
  if (fd < 0) {
    fail("cannot make a temporary file in " + escaped(temporary_folder()) + ": " +
         std::strerror(errno));
  }
  waiting = fd;
}

void write_waiting_block() {
  const std::string_view bytes(reinterpret_cast<const char*>(entries_to_write.data()),
                               entries_to_write.size() * sizeof(WaitingEntry));
  if (waiting_write_error == 0 && !write_whole(waiting, bytes)) waiting_write_error = errno;
  entries_to_write.clear();
}

void put_waiting(const WaitingEntry& entry) {
  if (entries_waiting == DuplicateFinder::kTagLimit) {
    fail("more than " + std::to_string(DuplicateFinder::kTagLimit) + " entries in one import");
  }
  waiting_texts.note(entry.text(), entries_waiting++);
  entries_to_write.push_back(entry);
  if (entries_to_write.size() == kWaitingBlock) write_waiting_block();
}

// Reports the warnings and problems met in one read, in the order of their lines
// (the warnings of a line before its problems).
void report(const std::string& input, const std::vector<InputProblem>& warnings,
            const std::vector<InputProblem>& problems) {
  std::vector<InputProblem> in_order = warnings;
  in_order.insert(in_order.end(), problems.begin(), problems.end());
  std::ranges::stable_sort(in_order, {}, &InputProblem::line);
  for (const InputProblem& problem : in_order) {
    write_error_line(input + ":" + std::to_string(problem.line) + ": " + problem.field + ": " +
                     problem.what);
  }
}

// One reader of either format, over one input.
class EntryReader {
 public:
  EntryReader(LineReader& lines, Format chosen) : csv_(lines), vcard_(lines) {
    is_vcard_ = chosen == Format::vcard ||
                (chosen == Format::detect && looks_like_vcard(lines.peek_start()));
  }
  bool reads_vcards() const { return is_vcard_; }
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

// The number of an entry of the directory, "00042" (the seed's aside), or 0.
int entry_number(std::string_view text) {
  if (text.size() != fields::record_number.width) return 0;
  int number = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + (digit - '0');
  }
  return number;
}

// What an entry names with --update, into `waiting`: a row's record number,
// which must be one, or a card's UID when a directory made it.
void read_claim(const EntryText& entry, bool is_card, WaitingEntry& waiting,
                std::vector<InputProblem>& problems) {
  const std::string_view key = without_trailing_spaces(entry.record_key);
  if (key.empty()) return;
  if (is_card) {
    const std::optional<EntryUid> uid = parse_entry_uid(key);
    if (!uid || entry_number(uid->record_number) == 0) return;  // another program's
    waiting.claim = Claim::entry_uid;
    waiting.named_identity = uid->directory_identity;
    waiting.named_number = entry_number(uid->record_number);
    return;
  }
  waiting.named_number = entry_number(key);
  if (waiting.named_number == 0) {
    problems.push_back({waiting.key_line, std::string(kRecordNumberName),
                        quoted_for_message(key) + " is not a record number (00001-99999)"});
    return;
  }
  waiting.claim = Claim::record_number;
}

// Checks one entry read, and puts it into the waiting room while no input had a
// problem.
void check_entry(const EntryText& entry, std::uint32_t input, bool is_card,
                 std::vector<InputProblem>& problems, std::vector<InputProblem>& warnings) {
  WaitingEntry waiting{};
  waiting.line = entry.line;
  waiting.key_line = entry.record_key_line != 0 ? entry.record_key_line : entry.line;
  waiting.input = input;
  waiting.kept_in_part = !entry.left_out.empty();
  PhoneRecord record;
  record.fill(' ');
  const std::size_t problems_before = problems.size();
  const bool filled = fill_record(entry, cut_long_values, record, problems, warnings);
  const bool passed_over = !filled && problems.size() == problems_before;
  if (update_named_entries && !passed_over) read_claim(entry, is_card, waiting, problems);
  if (filled && problem_count == 0 && problems.empty()) {
    std::ranges::copy(record.bytes(), waiting.record.begin());
    put_waiting(waiting);
  }
}

void check_input(std::uint32_t input) {
  const std::string_view name = inputs[input];
  const bool is_standard_input = name == "-";
  const std::string shown = shown_input(name);
  const int fd = is_standard_input
                     ? STDIN_FILENO
                     : system_calls().open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    write_error_line(shown + ": cannot open: " + std::strerror(errno));
    ++problem_count;
    return;
  }
  LineReader lines(fd, encoding);
  EntryReader reader(lines, format);
  EntryText entry;
  std::vector<InputProblem> problems, warnings;
  while (true) {
    const bool more = reader.next(entry, problems, warnings);
    if (more) check_entry(entry, input, reader.reads_vcards(), problems, warnings);
    report(shown, warnings, problems);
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

void check_inputs() {
  open_waiting_room();
  for (std::uint32_t input = 0; input < inputs.size(); ++input) check_input(input);
  write_waiting_block();
  if (waiting_write_error != 0) {
    fail(std::string("cannot write a temporary file: ") + std::strerror(waiting_write_error));
  }
  if (problem_count > 0) {
    fail(std::to_string(problem_count) + (problem_count == 1 ? " problem" : " problems"));
  }
}

// ---- the waiting entries read back ----

// Reads back `count` waiting entries from entry `first` on.
void read_waiting(std::uint32_t first, std::size_t count, std::vector<WaitingEntry>& entries) {
  entries.resize(count);
  if (!transfer_whole(system_calls().pread, waiting, reinterpret_cast<char*>(entries.data()),
                      count * sizeof(WaitingEntry),
                      static_cast<off_t>(first * sizeof(WaitingEntry)))) {
    fail("cannot read the temporary file back");
  }
}

// Calls `act(index, entry)` for every waiting entry in the order read, acting
// on an ending signal before each.
template <typename Act>
void for_each_waiting(Act act) {
  std::vector<WaitingEntry> block;
  for (std::uint32_t first = 0; first < entries_waiting; first += kWaitingBlock) {
    read_waiting(first, std::min<std::size_t>(kWaitingBlock, entries_waiting - first), block);
    for (std::uint32_t i = 0; i < block.size(); ++i) {
      end_run_if_signalled();
      act(first + i, block[i]);
    }
  }
}

WaitingEntry waiting_at(std::uint32_t index) {
  std::vector<WaitingEntry> one;
  read_waiting(index, 1, one);
  return one.front();
}

// ---- copies within the input ----

// Which waiting entries repeat the text of one before them, found before the
// directory is opened.
std::vector<bool> copies_of_earlier;

void find_copies_in_input() {
  waiting_texts.sort();
  copies_of_earlier.assign(entries_waiting, false);
  for_each_waiting([](std::uint32_t index, const WaitingEntry& entry) {
    const auto earlier_copy = [&](DuplicateFinder::Tag tag) {
      return tag < index && waiting_at(tag).text() == entry.text();
    };
    copies_of_earlier[index] = waiting_texts.find(entry.text(), earlier_copy).has_value();
  });
}

// ---- what is stored ----

// The stored entries: the directory's identity and their numbers.
std::uint64_t directory_identity = 0;
RecordNumbering numbering;
std::bitset<RecordNumbering::kHighest + 1> stored_numbers;

// What the directory holds of a waiting entry's text, noted as the stored
// entries are read: the stored entries are never held in memory, each is
// compared with the waiting entries of its hash as it goes by.
struct StoredCopies {
  std::uint32_t number : 17;  // a stored entry that holds it, or 0
  std::uint32_t more : 1;     // and another one besides
  std::uint32_t named : 1;    // the stored entry it names holds it
};
std::vector<StoredCopies> stored_copies;  // by waiting entry

int number_of(const PhoneRecord& record) { return entry_number(text_of(record.record_number())); }

// The stored entry that `entry` names with --update, stored or not; 0 for none.
int entry_named(const WaitingEntry& entry) {
  if (entry.claim == Claim::entry_uid && entry.named_identity != directory_identity) return 0;
  return entry.claim == Claim::none ? 0 : entry.named_number;
}

// Notes stored entry `number`, in the buffer, in the waiting entries that hold
// its text. Without --update a waiting entry that repeats an earlier one is left
// alone: it is there already whatever the directory holds.
void note_stored_copies(int number) {
  const std::string_view text =
      text_of(ConstField(buffer.bytes()).subspan(fields::last_name.offset));
  waiting_texts.for_each_candidate(text, [&](DuplicateFinder::Tag index) {
    if (copies_of_earlier[index] && !update_named_entries) return;
    const WaitingEntry entry = waiting_at(index);
    if (entry.text() != text) return;
    StoredCopies& copies = stored_copies[index];
    if (entry_named(entry) == number) {
      copies.named = 1;
    } else if (copies.number == 0) {
      copies.number = static_cast<std::uint32_t>(number);
    } else {
      copies.more = 1;
    }
  });
}

// Reads every record, in the order the file keeps them.
void scan_stored() {
  directory_identity = phone_file.identity();
  stored_copies.assign(entries_waiting, StoredCopies{0, 0, 0});
  const bool any_record = !phone_file.start_at_first().is_invalid_key();
  while (any_record && !phone_file.read_next().is_end_of_file()) {
    numbering.note_stored(buffer.record_number());
    const int number = number_of(buffer);
    if (number == 0) continue;  // the seed
    stored_numbers.set(static_cast<std::size_t>(number));
    note_stored_copies(number);
  }
  waiting_texts.clear();
}

// True when a stored entry that the input does not replace holds `entry`'s
// text: looked for among the stored entries of its last name.
bool kept_entry_holds(const WaitingEntry& entry,
                      const std::bitset<RecordNumbering::kHighest + 1>& replaced) {
  std::ranges::copy(entry.record, buffer.bytes().begin());
  if (phone_file.start_not_less().is_invalid_key()) return false;
  const std::string_view last_name = entry.text().substr(0, fields::last_name.width);
  while (!phone_file.read_next().is_end_of_file() && text_of(buffer.last_name()) == last_name) {
    if (text_of(ConstField(buffer.bytes()).subspan(fields::last_name.offset)) == entry.text() &&
        !replaced.test(static_cast<std::size_t>(number_of(buffer)))) {
      return true;
    }
  }
  return false;
}

// ---- each entry's part ----

enum class Part : std::uint8_t { add, replace, already_there };
std::vector<Part> parts;  // by waiting entry
// The stored entries that the input changes.
std::bitset<RecordNumbering::kHighest + 1> replaced_numbers;

// The stored entry that `entry` names with --update, or 0 when it names none
// that is stored.
int stored_entry_named(const WaitingEntry& entry) {
  const int number = entry_named(entry);
  return stored_numbers.test(static_cast<std::size_t>(number)) ? number : 0;
}

std::string place_of(const WaitingEntry& entry) {
  return shown_input(inputs[entry.input]) + ":" + std::to_string(entry.key_line);
}

// Reports each entry of `named_again`, which names a stored entry that an entry
// before it named, with the place of the first; then the run ends.
void fail_on_entries_named_again(const std::vector<std::uint32_t>& named_again) {
  if (named_again.empty()) return;
  std::map<int, std::string> first_places;  // by the number named
  for (const std::uint32_t later : named_again) first_places[waiting_at(later).named_number];
  for_each_waiting([&](std::uint32_t, const WaitingEntry& entry) {
    const auto named = first_places.find(stored_entry_named(entry));
    if (named != first_places.end() && named->second.empty()) named->second = place_of(entry);
  });
  for (const std::uint32_t later : named_again) {
    const WaitingEntry entry = waiting_at(later);
    const std::string_view field = entry.claim == Claim::entry_uid ? "UID" : kRecordNumberName;
    write_error_line(place_of(entry) + ": " + std::string(field) + ": entry " +
                     record_number_text(entry.named_number) + " is replaced twice, first at " +
                     first_places[entry.named_number]);
  }
  fail(std::to_string(named_again.size()) + (named_again.size() == 1 ? " problem" : " problems"));
}

// Each entry that names a stored entry replaces it, unless it holds its text.
void find_replacements() {
  std::bitset<RecordNumbering::kHighest + 1> named;
  std::vector<std::uint32_t> named_again;
  for_each_waiting([&](std::uint32_t index, const WaitingEntry& entry) {
    const int number = stored_entry_named(entry);
    if (number == 0) return;
    if (named.test(static_cast<std::size_t>(number))) {
      named_again.push_back(index);
      return;
    }
    named.set(static_cast<std::size_t>(number));
    parts[index] = stored_copies[index].named ? Part::already_there : Part::replace;
    if (parts[index] == Part::replace) replaced_numbers.set(static_cast<std::size_t>(number));
  });
  fail_on_entries_named_again(named_again);
}

// The part of an entry that names no stored entry: none when it repeats an
// earlier entry, or when its text is stored in an entry the input does not
// replace.
Part part_of_new(std::uint32_t index, const WaitingEntry& entry) {
  const StoredCopies copies = stored_copies[index];
  const bool there = copies_of_earlier[index] ||
                     (copies.more ? kept_entry_holds(entry, replaced_numbers)
                                  : copies.number != 0 && !replaced_numbers.test(copies.number));
  return there ? Part::already_there : Part::add;
}

void give_parts() {
  parts.assign(entries_waiting, Part::add);
  if (update_named_entries) find_replacements();
  for_each_waiting([](std::uint32_t index, const WaitingEntry& entry) {
    if (stored_entry_named(entry) == 0) parts[index] = part_of_new(index, entry);
  });
  // Their memory goes back before the store's cache grows for the changes.
  stored_copies = std::vector<StoredCopies>();
  copies_of_earlier = std::vector<bool>();
}

// ---- numbering and storing ----

// The numbers for the entries to add, all of them or none, given in the input's
// order, by the entries' places among the waiting entries (0 for the others).
std::vector<int> numbers_for_added() {
  const auto added = std::ranges::count(parts, Part::add);
  const int free_numbers = numbering.free_count();
  if (added > free_numbers) {
    fail("the directory is full: " + std::to_string(added) + " entries for " +
         std::to_string(free_numbers) + " free record numbers");
  }
  std::vector<int> numbers(entries_waiting, 0);
  for (std::uint32_t place = 0; place < entries_waiting; ++place) {
    if (parts[place] == Part::add) numbers[place] = *numbering.next();
  }
  return numbers;
}

// What the run did, for its summary.
struct Outcome {
  std::vector<int> given;
  int replaced = 0;
  int already_there = 0;
  int kept_in_part = 0;
};

void add_entry(const WaitingEntry& entry, int number) {
  std::ranges::copy(entry.record, buffer.bytes().begin());
  set_field(buffer.record_number(), record_number_text(number));
  // The numbers were found free under the file's exclusive hold: a refusal
  // means a damaged file.
  if (phone_file.write().is_invalid_key()) {
    fail("record number " + record_number_text(number) + " is taken after all");
  }
}

void replace_entry(const WaitingEntry& entry) {
  std::ranges::copy(entry.record, buffer.bytes().begin());
  set_field(buffer.record_number(), record_number_text(entry.named_number));
  // Found stored under the same hold: likewise.
  if (phone_file.rewrite().is_invalid_key()) {
    fail("record number " + record_number_text(entry.named_number) + " is gone after all");
  }
}

// The changes are made in last-name order, the order the directory keeps its
// records in: each page of the file is then written about once, where changes
// in the input's order would write pages again and again once the directory
// outgrows the page cache. A change is known by the first bytes of its last
// name and its place among the waiting entries, so that the changes of one name
// keep the input's order, which gives them their places among the records of
// that name as the input's order would. The changes are sorted with their
// entries, in runs of a temporary file beyond memory, so that each entry is
// read back in blocks, not one by one.
struct Change {
  std::uint64_t order;
  WaitingEntry entry;
};
constexpr int kPlaceBits = 24;
constexpr std::size_t kNameBytesOfChange = (64 - kPlaceBits) / 8;
static_assert(std::uint64_t{1} << kPlaceBits == DuplicateFinder::kTagLimit,
              "every waiting entry's place fits a change");

Change change_of(const WaitingEntry& entry, std::uint32_t index) {
  std::uint64_t order = 0;
  for (std::size_t at = 0; at < kNameBytesOfChange; ++at) {
    order = order << 8 | static_cast<unsigned char>(entry.record[fields::last_name.offset + at]);
  }
  return {order << kPlaceBits | index, entry};
}

bool comes_before(const Change& left, const Change& right) { return left.order < right.order; }

std::uint32_t waiting_place(const Change& change) {
  return static_cast<std::uint32_t>(change.order & ((std::uint64_t{1} << kPlaceBits) - 1));
}

using SortedChanges = SortedRuns<Change, comes_before>;

// Sorts the changes to make into `changes`; what they are is counted into
// `outcome`.
void sort_changes(SortedChanges& changes, Outcome& outcome) {
  for_each_waiting([&](std::uint32_t index, const WaitingEntry& entry) {
    if (parts[index] == Part::already_there) {
      ++outcome.already_there;
      return;
    }
    if (parts[index] == Part::replace) ++outcome.replaced;
    if (entry.kept_in_part) ++outcome.kept_in_part;
    if (!changes.add(change_of(entry, index))) {
      fail(std::string("cannot write a temporary file: ") + std::strerror(errno));
    }
  });
}

Outcome store_waiting() {
  Outcome outcome;
  std::vector<int> numbers = numbers_for_added();
  SortedChanges changes;
  sort_changes(changes, outcome);
  const SortedChanges::Taken taken = changes.take_in_order([&](const Change& change) {
    end_run_if_signalled();
    const std::uint32_t index = waiting_place(change);
    if (parts[index] == Part::add) {
      add_entry(change.entry, numbers[index]);
    } else {
      replace_entry(change.entry);
    }
    return true;
  });
  if (taken == SortedChanges::Taken::unreadable) fail("cannot read the temporary file back");
  for (const int number : numbers) {
    if (number != 0) outcome.given.push_back(number);
  }
  return outcome;
}

// "N entries" or "1 entry".
std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// "3 entries added, record numbers 00007-00009", runs of numbers apart.
std::string added(const std::vector<int>& given) {
  std::string line = entries(given.size()) + " added";
  line += given.size() == 1 ? ", record number " : ", record numbers ";
  for (std::size_t start = 0; start < given.size();) {
    std::size_t end = start;
    while (end + 1 < given.size() && given[end + 1] == given[end] + 1) ++end;
    if (start > 0) line += ", ";
    line += record_number_text(given[start]);
    if (end > start) line += "-" + record_number_text(given[end]);
    start = end + 1;
  }
  return line;
}

// "3 entries added, record numbers 00007-00009; 2 replaced; 1 already there; 1
// kept only in part", each part only when it counts any.
std::string summary(const Outcome& outcome) {
  std::vector<std::string> parts_done;
  if (!outcome.given.empty()) parts_done.push_back(added(outcome.given));
  if (outcome.replaced > 0) parts_done.push_back(std::to_string(outcome.replaced) + " replaced");
  if (outcome.already_there > 0) {
    parts_done.push_back(std::to_string(outcome.already_there) + " already there");
  }
  if (outcome.kept_in_part > 0) {
    parts_done.push_back(std::to_string(outcome.kept_in_part) + " kept only in part");
  }
  if (outcome.given.empty() && outcome.replaced == 0) {
    parts_done.push_back("nothing to add; the directory is unchanged");
  }
  std::string line;
  for (const std::string& part : parts_done) line += (line.empty() ? "" : "; ") + part;
  return line + "\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  // Entered first: running out of memory while the arguments are read, into a
  // list of inputs of any length, is reported in this unit too.
  begin_program("DIRIMPRT");
  read_options(argc, argv);
  check_inputs();
  find_copies_in_input();
  catch_ending_signals();
  phone_file.open(OpenMode::input_output);
  phone_file.hold_changes_until_close();
  scan_stored();
  give_parts();
  const Outcome outcome = store_waiting();
  phone_file.close();
  write_whole(STDOUT_FILENO, summary(outcome), room_unless_signalled);
  end_program();
}
