// Placeholder until the store lands.
#include "keyed_file.h"
namespace dircore {
class DirectoryFile::Impl {};
DirectoryFile::DirectoryFile(PhoneRecord&, std::string) {}
DirectoryFile::~DirectoryFile() = default;
FileStatus DirectoryFile::open(OpenMode, std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::close(std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::start_not_less(std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::read_next(std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::write(std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::rewrite(std::source_location) { return FileStatus::success(); }
FileStatus DirectoryFile::delete_record(std::source_location) { return FileStatus::success(); }
std::string DirectoryFile::report_name() const { return "C:PHONE.DAT"; }
void make_durable(std::source_location) {}
void close_open_files(std::source_location) {}
}  // namespace dircore
