#include "sync_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dircore/system_calls.h"
#include "dircore/text.h"
#include "dircore/vcard.h"
#include "dircore/write_whole.h"

using namespace dircore;

namespace {

// Nameless files held open at once, well within the usual limit of descriptors;
// each batch costs one sync of the file system and one of the folder.
constexpr std::size_t kBatch = 256;

constexpr std::size_t kRecordNumbers = 100'000;  // five digits
constexpr std::string_view kCardSuffix = ".vcf";
constexpr std::string_view kTemporaryPrefix = ".direxport-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// The record number whose card of the directory with `identity` has `name`,
// written as PREFIX UID-WITHOUT-SCHEME SUFFIX exactly as this program writes it;
// nullopt for the name of any other file.
std::optional<std::string> record_number_in(std::string_view name, std::string_view prefix,
                                            std::string_view suffix, std::uint64_t identity) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string uid(kUidScheme);
  uid += name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::optional<EntryUid> read = parse_entry_uid(uid);
  // The reading ignores case; another spelling is another file.
  if (!read || read->directory_identity != identity ||
      entry_uid(identity, read->record_number) != uid) {
    return std::nullopt;
  }
  return read->record_number;
}

// The whole of the regular file `fd` when it is `size` bytes long; nullopt for
// another size, or when it cannot be read.
std::optional<std::string> contents_of_size(int fd, std::size_t size) {
  struct stat info {};
  if (system_calls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) != size) {
    return std::nullopt;
  }
  std::string contents(size, '\0');
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = system_calls().read(fd, contents.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return contents;
}

std::string shown(std::string_view name) {
  std::string text;
  append_escaped(text, name);
  return text;
}

}  // namespace

SyncFolder::SyncFolder(std::string path, std::uint64_t identity, Failure fail)
    : path_(std::move(path)), identity_(identity), fail_(fail), on_disk_(kRecordNumbers) {
  make_folder();
  take_in_files();
}

SyncFolder::~SyncFolder() { discard_waiting(); }

void SyncFolder::put(std::string_view record_number, std::string_view card) {
  const std::string number(record_number);
  const std::string name = file_name(number);
  // Five digits, as every program numbers entries: nothing else may go into a
  // file's name.
  if (!record_number_in(name, "", kCardSuffix, identity_)) {
    fail_for("cannot name the card of entry", number, EINVAL);
  }
  const bool replaces = on_disk_[index_of(number)];
  on_disk_[index_of(number)] = false;
  if (replaces && holds(name, card)) return;
  bool named = false;
  int fd = open_nameless(number, named);
  if (fd < 0 && errno == EMFILE && !waiting_.empty()) {  // a low limit of descriptors
    store_waiting();
    fd = open_nameless(number, named);
  }
  if (fd < 0) fail_for("cannot write", path_ + "/" + name, errno);
  waiting_.push_back({fd, number, named, replaces});
  if (!write_whole(fd, card)) fail_for("cannot write", path_ + "/" + name, errno);
  if (waiting_.size() == kBatch) store_waiting();
}

void SyncFolder::keep(std::string_view record_number) {
  if (record_number_in(file_name(record_number), "", kCardSuffix, identity_)) {
    on_disk_[index_of(record_number)] = false;
  }
}

void SyncFolder::finish() {
  const bool removed = remove_gone();
  if (!waiting_.empty() || removed) store_waiting();
}

// One level is made, as mkdir makes it: a missing parent is the user's mistake.
void SyncFolder::make_folder() {
  if (system_calls().mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
    fail_for("cannot make the folder", path_, errno);
  }
  struct stat info {};
  if (system_calls().stat(path_.c_str(), &info) != 0) fail_for("cannot open", path_, errno);
  if (!S_ISDIR(info.st_mode)) fail_for("cannot open", path_, ENOTDIR);
}

// Notes the cards of this directory that have files, and removes the temporary
// names a stopped run left.
void SyncFolder::take_in_files() {
  DIR* folder = system_calls().opendir(path_.c_str());
  if (folder == nullptr) fail_for("cannot read the folder", path_, errno);
  std::vector<std::string> left_behind;
  errno = 0;
  for (const dirent* file; (file = system_calls().readdir(folder)) != nullptr; errno = 0) {
    const std::string_view name = file->d_name;
    if (const auto number = record_number_in(name, "", kCardSuffix, identity_)) {
      on_disk_[index_of(*number)] = true;
    } else if (record_number_in(name, kTemporaryPrefix, kTemporarySuffix, identity_)) {
      left_behind.emplace_back(name);
    }
  }
  const int error = errno;
  system_calls().closedir(folder);
  if (error != 0) fail_for("cannot read the folder", path_, error);
  for (const std::string& name : left_behind) {
    if (system_calls().unlink((path_ + "/" + name).c_str()) != 0 && errno != ENOENT) {
      fail_for("cannot remove", path_ + "/" + name, errno);
    }
  }
}

// `record_number` is five digits.
std::size_t SyncFolder::index_of(std::string_view record_number) {
  std::size_t index = 0;
  for (char digit : record_number) index = index * 10 + static_cast<std::size_t>(digit - '0');
  return index;
}

std::string SyncFolder::uid_without_scheme(std::string_view record_number) const {
  return entry_uid(identity_, record_number).substr(kUidScheme.size());
}

std::string SyncFolder::file_name(std::string_view record_number) const {
  return uid_without_scheme(record_number) + std::string(kCardSuffix);
}

std::string SyncFolder::temporary_name(std::string_view record_number) const {
  return std::string(kTemporaryPrefix) + uid_without_scheme(record_number) +
         std::string(kTemporarySuffix);
}

// One read to compare: a file of another size holds another card.
bool SyncFolder::holds(const std::string& name, std::string_view card) const {
  const int fd =
      system_calls().open((path_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const std::optional<std::string> contents = contents_of_size(fd, card.size());
  system_calls().close(fd);
  return contents == card;
}

// A file in the folder that has no name goes with the process, whichever way the
// run ends; a file system that has no such files gets one under its temporary
// name, which the next run removes if this one is stopped.
int SyncFolder::open_nameless(std::string_view record_number, bool& named) {
  const int fd = system_calls().open(path_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  named = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
  if (!named) return fd;
  return system_calls().open((path_ + "/" + temporary_name(record_number)).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The cards waiting are made durable together, then each takes its file's
// place, and the folder keeps the new names.
void SyncFolder::store_waiting() {
  if (!waiting_.empty() && system_calls().syncfs(waiting_.front().fd) != 0) {
    fail_for("cannot store the cards in", path_, errno);
  }
  for (Waiting& card : waiting_) {
    store(card);
    system_calls().close(card.fd);
    card.fd = -1;
  }
  waiting_.clear();
  sync_folder();
}

// A new card's file gets its name with the card in it; a rename replaces an old
// card at once: no moment without one.
void SyncFolder::store(Waiting& card) {
  const std::string final_name = path_ + "/" + file_name(card.record_number);
  const std::string temporary = path_ + "/" + temporary_name(card.record_number);
  if (!card.named) {
    const std::string nameless = "/proc/self/fd/" + std::to_string(card.fd);
    const auto name_it = [&](const std::string& name) {
      return system_calls().linkat(AT_FDCWD, nameless.c_str(), AT_FDCWD, name.c_str(),
                                   AT_SYMLINK_FOLLOW) == 0;
    };
    if (!card.replaces && name_it(final_name)) return;
    if (!card.replaces && errno != EEXIST) fail_for("cannot write", final_name, errno);
    if (!name_it(temporary)) fail_for("cannot write", final_name, errno);
    card.named = true;
  }
  if (system_calls().rename(temporary.c_str(), final_name.c_str()) != 0) {
    fail_for("cannot write", final_name, errno);
  }
  card.named = false;  // the temporary name is gone with the rename
}

// True when any file was removed.
bool SyncFolder::remove_gone() {
  bool removed = false;
  for (std::size_t index = 0; index < on_disk_.size(); ++index) {
    if (!on_disk_[index]) continue;
    char number[24];  // room for any size_t, though five digits are all it takes
    std::snprintf(number, sizeof number, "%05zu", index);
    const std::string name = path_ + "/" + file_name(number);
    if (system_calls().unlink(name.c_str()) != 0 && errno != ENOENT) {
      fail_for("cannot remove", name, errno);
    }
    on_disk_[index] = false;
    removed = true;
  }
  return removed;
}

void SyncFolder::sync_folder() {
  const int fd = system_calls().open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const bool synced = fd >= 0 && system_calls().fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) system_calls().close(fd);
  if (!synced) fail_for("cannot store the cards in", path_, error);
}

void SyncFolder::fail_for(const std::string& what, const std::string& name, int error) {
  discard_waiting();
  fail_(what + " " + shown(name) + ": " + std::strerror(error));
  std::abort();  // a failure that let the run go on would be worse than none
}

// No card waiting is left behind: a nameless file goes with its descriptor, a
// temporary name is removed.
void SyncFolder::discard_waiting() {
  for (const Waiting& card : waiting_) {
    if (card.fd >= 0) system_calls().close(card.fd);
    if (card.named) system_calls().unlink((path_ + "/" + temporary_name(card.record_number)).c_str());
  }
  waiting_.clear();
}
