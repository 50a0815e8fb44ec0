// direxport's sync folder (--vdir): one card per file, named after the card's UID
// without its scheme, as calendar and contact sync tools keep them.
//
// A card goes into its file only when the file does not hold it already, so that
// the tools see no change where there is none. Each new or changed card is written
// into a file without a name in the folder; batches of them are made durable with
// one sync of the file system, then each takes its card's name (a changed card
// by a temporary name renamed over the old file), and the folder is synced: after
// a crash at any moment every file holds its old card or its new one, whole. A
// temporary name a crash left behind is removed by the next run. Files of this
// directory's entries that were not exported this time are removed; every other
// file is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SyncFolder {
 public:
  // Ends the run for a failure, told in `message`; never returns.
  using Failure = void (*)(const std::string& message);

  // Opens `path`, making it (mode 0700) when it is missing but its parent is
  // there, and takes in which of its files are cards of the directory with
  // `identity`.
  SyncFolder(std::string path, std::uint64_t identity, Failure fail);
  ~SyncFolder();
  SyncFolder(const SyncFolder&) = delete;
  SyncFolder& operator=(const SyncFolder&) = delete;

  // The card of entry `record_number`: written unless its file holds it already.
  void put(std::string_view record_number, std::string_view card);

  // Entry `record_number` is there but was not written: its file stays as it is.
  void keep(std::string_view record_number);

  // Stores the cards put and removes the files of entries neither put nor kept.
  void finish();

 private:
  // A card written into a file without a name, waiting to be stored.
  struct Waiting {
    int fd;
    std::string record_number;
    bool named;     // it has its temporary name (on a file system without nameless files)
    bool replaces;  // the card's file is there
  };

  void make_folder();
  void take_in_files();
  static std::size_t index_of(std::string_view record_number);
  std::string uid_without_scheme(std::string_view record_number) const;
  std::string file_name(std::string_view record_number) const;
  std::string temporary_name(std::string_view record_number) const;
  bool holds(const std::string& name, std::string_view card) const;
  int open_nameless(std::string_view record_number, bool& named);
  void store_waiting();
  void store(Waiting& card);
  bool remove_gone();
  void sync_folder();
  [[noreturn]] void fail_for(const std::string& what, const std::string& name, int error);
  void discard_waiting();

  const std::string path_;
  const std::uint64_t identity_;
  const Failure fail_;
  // By record number: the card has a file that no entry met so far is for. A
  // bit each, for the folder of the largest directory takes 100,000 of them.
  std::vector<bool> on_disk_;
  std::vector<Waiting> waiting_;
};
