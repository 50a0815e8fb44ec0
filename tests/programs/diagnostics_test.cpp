// The report each program gives when it cannot open its directory is the one
// its manual page shows under DIAGNOSTICS: the example is read from the page
// and the report from the program, so a moved open shows up as a difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

using namespace test_support;

namespace {

// The lines of the first example (.nf to .fi) under DIAGNOSTICS in `page`, with
// the page's escapes for a minus and a backslash read as those characters.
std::vector<std::string> diagnostics_example(const std::string& page) {
  std::vector<std::string> lines;
  const std::size_t section = page.find("\n.SH DIAGNOSTICS\n");
  if (section == std::string::npos) return lines;
  std::size_t start = page.find("\n.nf\n", section);
  const std::size_t end = page.find("\n.fi\n", section);
  if (start == std::string::npos || end == std::string::npos || end < start) return lines;
  for (start += 5; start <= end;) {
    const std::size_t line_end = page.find('\n', start);
    std::string text = page.substr(start, line_end - start);
    for (auto [escape, character] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}}) {
      for (std::size_t at; (at = text.find(escape)) != std::string::npos;) {
        text.replace(at, 2, character);
      }
    }
    lines.push_back(text);
    start = line_end + 1;
  }
  return lines;
}

// The report's lines, each ended by CR LF, without the spaces that pad the
// program's name (a page cannot show them).
std::vector<std::string> report_lines(std::string report) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = report.find("\r\n")) != std::string::npos;) {
    std::string text = report.substr(0, end);
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
    report.erase(0, end + 2);
  }
  if (!report.empty()) lines.push_back("unended: " + report);
  return lines;
}

struct FailedOpen {
  std::string program;
  // The folder it runs in may not be written (as an ordinary user); else it
  // holds no phone.dat.
  bool read_only_folder = false;
};

void PrintTo(const FailedOpen& failed, std::ostream* out) { *out << failed.program; }

class ReportOfAFailedOpen : public ::testing::TestWithParam<FailedOpen> {};

TEST_P(ReportOfAFailedOpen, IsTheExampleOfTheManualPage) {
  const std::string& program = GetParam().program;
  const std::string page =
      read_file(std::filesystem::path(DIRECTORY_MANUAL_DIR) / (program + ".1"));
  const std::vector<std::string> example = diagnostics_example(page);
  ASSERT_EQ(example.size(), 2U) << "no two-line example under DIAGNOSTICS in " << program << ".1";

  TempDir folder;
  RunOptions options;
  if (GetParam().read_only_folder) {
    namespace fs = std::filesystem;
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    options.as_user = true;  // root may write anything
  }
  const ProcessResult result = run_program(program_path(program), folder.path(), "", options);
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(report_lines(result.err), example);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ReportOfAFailedOpen,
                         ::testing::Values(FailedOpen{"dirinit", true}, FailedOpen{"diradd"},
                                           FailedOpen{"diredit"}, FailedOpen{"dirdrop"},
                                           FailedOpen{"dirfind"}, FailedOpen{"dirview"},
                                           FailedOpen{"direxport"}),
                         [](const ::testing::TestParamInfo<FailedOpen>& info) {
                           return info.param.program;
                         });

}  // namespace
