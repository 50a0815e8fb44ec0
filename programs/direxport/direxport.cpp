// direxport: writes the directory's entries to standard output as CSV, vCards or
// tab-separated text, in last-name or record-number order, optionally only those
// holding a text; or with --vdir the cards into a sync folder, one file each
// (sync_folder.h). It shares the file with other readers and reads it once, entry
// by entry, so its memory stays the same whatever the directory's size. Cards
// carry a UID made of the directory's identity, which a directory made before
// identities gets from the first export of cards, in a short write of its own.
//
// Output goes out in large blocks; a failed write (a closed pipe when SIGPIPE is
// ignored, a full disk) ends the run with exit code 1. An ending signal, SIGPIPE
// from a closed pipe among them, ends it before the next entry or write, also
// one that waits for room in a pipe, by that signal. An entry holding a control
// character that CSV or vCard would carry to a terminal raw is not written: it is
// named on standard error and the exit code is 1. In text format such characters,
// tab and line breaks among them, are written as escapes (\t, \n, \r, \xHH) and
// a backslash as \\, so every entry is one line of eight tab-separated fields.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dircore/csv.h"
#include "dircore/entry_text.h"
#include "dircore/keyed_file.h"
#include "dircore/program_arguments.h"
#include "dircore/record.h"
#include "dircore/run.h"
#include "dircore/text.h"
#include "dircore/vcard.h"
#include "dircore/write_whole.h"
#include "sync_folder.h"

using namespace dircore;

namespace {

constexpr OptionSpec kOptions[] = {
    {"format", "FORMAT", "csv|vcard|text", "csv (the default), vcard, or text (tab-separated)"},
    {"match", "TEXT", "", "only entries with TEXT in some field, ASCII case ignored"},
    {"order", "ORDER", "name|number", "name (the default, as dirview lists) or number"},
    {"vcard-version", "VERSION", "3.0|4.0", "the cards' vCard version: 4.0 (the default) or 3.0"},
    {"vdir", "DIR", "", "each card in a file of its own in the sync folder DIR, not on the output"},
};
constexpr ExitCodeMeaning kExitCodes[] = {
    {1, "the output failed, or an entry could not be written in its format"}};
constexpr ProgramInfo kProgram{
    .name = "direxport",
    .purpose = "Writes the entries of the directory to standard output, or their cards to a sync "
               "folder.\n",
    .options = kOptions,
    .other_exit_codes = kExitCodes,
};

constexpr int kFailedExitCode = 1;
constexpr std::size_t kOutputBlock = 64 * 1024;

PhoneRecord buffer;
DirectoryFile phone_file(buffer);

enum class Format { csv, vcard, text };
Format format = Format::csv;
CardForm card_form;
std::string_view folder_path;
std::optional<SyncFolder> sync_folder;  // with --vdir
bool by_number = false;
std::string_view match_text;
bool matching = false;

std::string output;
std::string card;  // for the sync folder
bool entry_refused = false;

void read_options(int argc, char* argv[]) {
  const ProgramArguments arguments = read_arguments(argc, argv, kProgram);
  const bool to_folder = arguments.has("vdir");
  const std::string_view format_name = arguments.value("format", to_folder ? "vcard" : "csv");
  format = format_name == "vcard"  ? Format::vcard
           : format_name == "text" ? Format::text
                                   : Format::csv;
  if (to_folder && format != Format::vcard) argument_error(kProgram, "--vdir writes vCards only");
  if (arguments.has("vcard-version") && format != Format::vcard) {
    argument_error(kProgram, "--vcard-version is for --format vcard");
  }
  card_form.version =
      arguments.value("vcard-version", "4.0") == "3.0" ? VcardVersion::v3_0 : VcardVersion::v4_0;
  folder_path = arguments.value("vdir", "");
  if (to_folder && folder_path.empty()) argument_error(kProgram, "--vdir needs a folder");
  // A folder has no order: the scan in record-number order is the cheaper one.
  by_number = to_folder || arguments.value("order", "name") == "number";
  matching = arguments.has("match");
  match_text = arguments.value("match", "");
}

// Ends the run after a failure of its own.
[[noreturn]] void fail(const std::string& message) {
  write_whole(STDERR_FILENO, std::string(kProgram.name) + ": " + message + "\n");
  end_program(kFailedExitCode);
}

// A signal caught ends the run before each write, and also interrupts the wait
// for room before it; a write refused for a closed pipe comes with its SIGPIPE.
void write_out() {
  if (!write_whole(STDOUT_FILENO, output, room_unless_signalled)) {
    end_run_if_signalled();
    fail(std::string("cannot write the output: ") + std::strerror(errno));
  }
  output.clear();
}

bool matches() {
  if (!matching) return true;
  for (const NamedField& field : kTextFields) {
    if (contains_ignoring_case(field_value(buffer, field.spec), match_text)) return true;
  }
  return false;
}

// CSV and vCard carry tab and line feed exactly; no other control character may
// leave in them.
bool writable_in_format() {
  // Most entries are printable ASCII throughout; one look at the text fields,
  // side by side in the record, tells.
  const auto printable_ascii = [](char c) { return c >= 0x20 && c < 0x7F; };
  const ConstField text_fields = buffer.bytes().subspan(fields::last_name.offset);
  if (std::all_of(text_fields.begin(), text_fields.end(), printable_ascii)) return true;
  for (const NamedField& field : kTextFields) {
    if (find_control_character(field_value(buffer, field.spec), "\t\n") != std::string_view::npos) {
      write_whole(STDERR_FILENO, std::string(kProgram.name) + ": entry " +
                                     std::string(text_of(buffer.record_number())) + ": " +
                                     std::string(field.name) +
                                     " holds a control character; not written (--format text "
                                     "shows it escaped)\n");
      return false;
    }
  }
  return true;
}

void append_text_line() {
  bool first = true;
  for (const NamedField& field : kTextFields) {
    if (!first) output += '\t';
    first = false;
    append_escaped(output, field_value(buffer, field.spec));
  }
  output += '\n';
}

// Only a card that changed is written; an entry not written keeps its file.
void put_card_in_folder(bool writable) {
  const std::string_view number = text_of(buffer.record_number());
  if (!writable) {
    sync_folder->keep(number);
    return;
  }
  card.clear();
  append_vcard(card, buffer, card_form);
  sync_folder->put(number, card);
}

void append_to_output() {
  switch (format) {
    case Format::csv:
      append_csv_row(output, buffer);
      break;
    case Format::vcard:
      append_vcard(output, buffer, card_form);
      break;
    case Format::text:
      append_text_line();
      break;
  }
  if (output.size() >= kOutputBlock) write_out();
}

void export_entry() {
  if (!matches()) return;
  const bool writable = format == Format::text || writable_in_format();
  entry_refused = entry_refused || !writable;
  if (sync_folder) {
    put_card_in_folder(writable);
  } else if (writable) {
    append_to_output();
  }
}

// A card's UID is made of the directory's identity, which a directory made
// before identities gets now, in a short write of its own.
void take_identity_for_uids() {
  if (const FileStatus given = phone_file.give_identity(); !given.is_success()) {
    fail("phone.dat has no identity for the cards' UIDs yet and cannot be given one (file status " +
         std::string(given.code()) + "): another program is using it, or it may not be written");
  }
  card_form.directory_identity = phone_file.identity();
}

// In last-name order, positioning on a name of spaces passes over the seed, as in
// dirview; in record-number order the seed comes first and is passed over.
void export_entries() {
  phone_file.open(OpenMode::input);
  if (format == Format::vcard) take_identity_for_uids();
  if (!folder_path.empty()) {
    sync_folder.emplace(std::string(folder_path), *card_form.directory_identity, fail);
  }
  if (!by_number) {
    buffer.fill(' ');
    if (phone_file.start_not_less().is_invalid_key()) return;
  }
  while (!phone_file.read_next().is_end_of_file()) {
    end_run_if_signalled();
    if (by_number && text_of(buffer.record_number()) == kSeedNumber) continue;
    export_entry();
  }
  if (sync_folder) sync_folder->finish();
}

}  // namespace

int main(int argc, char* argv[]) {
  read_options(argc, argv);
  begin_program("DIREXPRT");
  catch_ending_signals();
  output.reserve(kOutputBlock + 4096);
  if (format == Format::csv) append_csv_header(output);
  export_entries();
  write_out();
  if (entry_refused) fail("entries with control characters were not written");
  end_program();
}
