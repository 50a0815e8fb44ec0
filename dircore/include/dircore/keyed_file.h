// The keyed directory file `phone.dat`: every program's only way to its entries.
//
// A DirectoryFile is bound for its whole life to one PhoneRecord buffer that the
// program owns. A successful read_next fills the buffer; positioning, writing,
// rewriting and deleting take their keys from it; nothing else changes it.
//
// Two orders are kept: by record number (bytes 0-4, unique) and by last name
// (bytes 5-24, duplicates kept in the order the records received that name).
// Keys compare as unsigned bytes over the whole field.
//
// Every operation ends with a FileStatus. Only success ("00", "02"), end of file
// ("10") and invalid key ("22", "23") are returned; any other status ends the run
// through the file-status report, and damage found inside the file ends it
// through the index-damage report. The caller's source location names the place
// in those reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dircore/record.h"
#include "dircore/run.h"

namespace dircore {

namespace keyed_file {
class OpenFile;  // the store's inside (keyed_file_impl.h)
}

enum class OpenMode { input, output, input_output };

// The two characters that end every file operation; the first is the class.
class FileStatus {
 public:
  constexpr FileStatus(char first, char second) : code_{first, second} {}

  static constexpr FileStatus success() { return {'0', '0'}; }
  static constexpr FileStatus success_duplicate() { return {'0', '2'}; }
  static constexpr FileStatus end_of_file() { return {'1', '0'}; }
  static constexpr FileStatus duplicate_key() { return {'2', '2'}; }
  static constexpr FileStatus record_not_found() { return {'2', '3'}; }

  constexpr bool is_success() const { return code_[0] == '0'; }
  constexpr bool is_end_of_file() const { return code_[0] == '1'; }
  constexpr bool is_invalid_key() const { return code_[0] == '2'; }
  std::string_view code() const { return {code_, 2}; }

  friend constexpr bool operator==(const FileStatus&, const FileStatus&) = default;

 private:
  char code_[2];
};

class DirectoryFile {
 public:
  // Binds the file to `buffer`. The file name is "phone.dat" in the current
  // directory; tests and benchmarks may name another. Allocates nothing (programs
  // construct their file before main): the inside is made at the first operation.
  explicit DirectoryFile(PhoneRecord& buffer, std::string file_name = "phone.dat");
  ~DirectoryFile();
  DirectoryFile(const DirectoryFile&) = delete;
  DirectoryFile& operator=(const DirectoryFile&) = delete;

  // input: shared with other readers; output: create or replace, exclusive;
  // input_output: exclusive. Returns "00"; every failure ends the run.
  FileStatus open(OpenMode mode, CallSite where = CallSite::current());

  // Makes every change durable and releases the file. Returns "00".
  FileStatus close(CallSite where = CallSite::current());

  // Holds the changes from now on until the close, all in one transaction: the
  // close makes them durable together, and every other end of the run (a fatal
  // report, an ending signal, an exit) rolls them all back. Nothing shown
  // meanwhile makes them durable. The hold ends with the close.
  void hold_changes_until_close();

  // For a writer adding many entries: from now on until the close, records
  // written wait, and are stored all at once in last-name order, the order the
  // file keeps them in, when the changes are made durable or before the next
  // read, rewrite or delete. Each page of the file is then written about once,
  // where records stored in the order they come, outgrowing the page cache,
  // would have their pages spilled and written again and again. Nothing else
  // changes: write returns what it would, every read finds what was written,
  // and the changes are as durable as ever. The records wait in a temporary
  // file; where none can be had, records are stored as they come.
  void let_additions_wait();

  // Positions on the first entry in last-name order whose last name is not less
  // than the buffer's. "00", or "23" when there is none (the position is lost).
  FileStatus start_not_less(CallSite where = CallSite::current());

  // Positions before the first record in last-name order, the seed's included:
  // the cheapest pass over every record, the order the file keeps them in. "00",
  // or "23" when the file holds no record.
  FileStatus start_at_first(CallSite where = CallSite::current());

  // Reads the next record in the current order into the buffer: record-number
  // order after open, last-name order after start_not_less or start_at_first. "00"; "02" when the
  // next entry in last-name order carries the same last name; "10" at the end.
  FileStatus read_next(CallSite where = CallSite::current());

  // Stores the buffer as a new record. "00"; "02" when its last name is already
  // carried; "22" when its record number is already stored.
  FileStatus write(CallSite where = CallSite::current());

  // Replaces the stored record with the buffer's record number. "00"; "02" when
  // a changed last name went after others of that name; "23" when not stored.
  FileStatus rewrite(CallSite where = CallSite::current());

  // Removes the stored record with the buffer's record number. "00", or "23".
  FileStatus delete_record(CallSite where = CallSite::current());

  // The directory's identity: a random number given to it when dirinit made it,
  // which no other directory shares, so that what is exported from it can be
  // known again. A file made before directories had one gets one in the first
  // transaction of the first program that opens it for changing; a file open
  // for input that has none gets one here, as give_identity gives it, and the
  // run ends with the file status when it cannot.
  std::uint64_t identity(CallSite where = CallSite::current());

  // For a file open for input, before its first read: gives the directory its
  // identity if it has none, in a short write transaction of its own, and reads
  // on in a read transaction begun afresh. "00"; "37" when the file or its
  // folder may not be written, "97" when the write failed (another program
  // reading the file among the causes), with nothing changed.
  FileStatus give_identity(CallSite where = CallSite::current());

  // The name used in fatal reports, for example "C:PHONE.DAT".
  std::string report_name() const;

 private:
  keyed_file::OpenFile& inside();
  void make_inside();  // at the first operation

  PhoneRecord& buffer_;
  std::string file_name_;
  std::unique_ptr<keyed_file::OpenFile> impl_;
};

}  // namespace dircore
