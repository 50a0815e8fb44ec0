// The command line as programs read it: what runs, what asks for help or the
// version, and what is refused with which words, for a program without arguments
// and for one with options and operands.
#include "dircore/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_parsing.h"

using namespace dircore;

namespace {

using Outcome = ArgumentsParse::Outcome;

// No options and no operands are declared, so of all arguments only --help, --version and a bare
// -- get through; any other word ends in a refusal.
constexpr ProgramInfo kPlain{.name = "dirplain", .purpose = "Does one thing.\n"};

// Each row gives the name without its dashes, the word standing for the value, the values allowed
// and the help text. An empty second string makes a flag, so --cut takes no value, and an empty
// third string leaves the value free, as for --match. The choices are split at the bars:
// csv|vcard|text is worded "csv, vcard or text" in a refusal.
constexpr OptionSpec kOptions[] = {
    {"format", "FORMAT", "csv|vcard|text", "how to write the entries"},
    {"match", "TEXT", "", "only entries holding TEXT"},
    {"cut", "", "", "cut values too long"},
};
constexpr ExitCodeMeaning kOtherCodes[] = {{1, "problems in the input"}};
// With operands declared, a bare word such as a.csv is kept rather than refused.
constexpr ProgramInfo kWithOptions{.name = "dirtool",
                                   .purpose = "Does another thing.\n",
                                   .operands = "[FILE...]",
                                   .options = kOptions,
                                   .other_exit_codes = kOtherCodes};

// The vector is taken by value so that a test can pass a braced list. It is gone once the call
// returns; what the tests read afterwards rests on the characters the views point at, which are
// string literals and live on.
ArgumentsParse parse(const ProgramInfo& program, std::vector<std::string_view> arguments) {
  return parse_arguments(arguments, program);
}

struct RefusedCase {
  // A pointer to one of the constants above, which last for the whole run, so it still holds when
  // the cases run long after they were registered.
  const ProgramInfo* program;
  std::vector<std::string_view> arguments;
  std::string problem;
};

// The suite has no name generator, so its cases are told apart by index only; this text shows in a
// failure which program and arguments were meant.
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.program->name << " " << testing::PrintToString(c.arguments);
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// The wording is compared whole, so a change to any message must be made in the table too.
TEST_P(Refused, NamesTheArgument) {
  const ArgumentsParse result = parse(*GetParam().program, GetParam().arguments);
  EXPECT_EQ(result.outcome, Outcome::wrong_argument);
  EXPECT_EQ(result.problem, GetParam().problem);
}

// A lone - counts as an operand and -- ends the options, so the --help after it is an unexpected
// argument, not a request for help. Control bytes come back spelled out: the expected texts hold a
// backslash, an x and two hex digits, never the byte itself. An option must be written in full, so
// --form is not taken for --format.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    ::testing::Values(
        RefusedCase{&kPlain, {"-h"}, "unknown option '-h'"},
        RefusedCase{&kPlain, {"--hlep"}, "unknown option '--hlep'"},
        RefusedCase{&kPlain, {"phone.dat"}, "unexpected argument 'phone.dat'"},
        RefusedCase{&kPlain, {"-"}, "unexpected argument '-'"},
        RefusedCase{&kPlain, {"\x1b]2;pwned\a"}, "unexpected argument '\\x1B]2;pwned\\x07'"},
        RefusedCase{&kPlain, {"--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
        RefusedCase{&kPlain, {"--", "--help"}, "unexpected argument '--help'"},
        RefusedCase{&kPlain, {"--format", "csv"}, "unknown option '--format'"},
        RefusedCase{&kPlain, {"--help=yes"}, "option '--help' takes no value"},
        // The first wrong argument is named, and decides before a later --help.
        RefusedCase{&kPlain, {"-x", "--help"}, "unknown option '-x'"},
        RefusedCase{&kWithOptions, {"--format"}, "option '--format' needs a value (FORMAT)"},
        RefusedCase{&kWithOptions,
                    {"--format", "xml"},
                    "option '--format' takes csv, vcard or text, not 'xml'"},
        RefusedCase{
            &kWithOptions, {"--format="}, "option '--format' takes csv, vcard or text, not ''"},
        RefusedCase{&kWithOptions, {"--cut=1"}, "option '--cut' takes no value"},
        RefusedCase{&kWithOptions, {"--form=csv"}, "unknown option '--form'"},
        RefusedCase{&kWithOptions, {"a.csv", "-c"}, "unknown option '-c'"}));

// Reading stops at the first of these, so the --bogus after --help is never refused. In the fourth
// line csv is used up as the value of --format before --version is reached, and x is not looked
// at.
TEST(ProgramArguments, HelpAndVersionEndTheReadingWhereTheyStand) {
  EXPECT_EQ(parse(kPlain, {"--help"}).outcome, Outcome::help);
  EXPECT_EQ(parse(kPlain, {"--version"}).outcome, Outcome::version);
  EXPECT_EQ(parse(kPlain, {"--help", "--bogus"}).outcome, Outcome::help);
  EXPECT_EQ(parse(kWithOptions, {"--format", "csv", "--version", "x"}).outcome, Outcome::version);
  EXPECT_EQ(parse(kPlain, {}).outcome, Outcome::run);
}

TEST(ProgramArguments, OptionsTakeTheirValuesInBothFormsAndTheLastOneCounts) {
  // Traced in order: --format becomes vcard, a.csv is an operand, --match takes -x, --cut is set,
  // the lone - is an operand, and --format is replaced by text. After -- the second --cut and -z
  // are operands.
  const ArgumentsParse result =
      parse(kWithOptions, {"--format=vcard", "a.csv", "--match", "-x", "--cut", "-", "--format",
                           "text", "--", "--cut", "-z"});
  // An assertion that stops the test, since the checks below mean something only for a parse that
  // succeeded.
  ASSERT_EQ(result.outcome, Outcome::run);
  const ProgramArguments& arguments = result.arguments;
  EXPECT_EQ(arguments.value("format", "csv"), "text");
  EXPECT_EQ(arguments.value("match", ""), "-x");  // a value may start with a dash
  EXPECT_TRUE(arguments.has("cut"));
  EXPECT_EQ(arguments.operands(), (std::vector<std::string_view>{"a.csv", "-", "--cut", "-z"}));

  const ArgumentsParse none = parse(kWithOptions, {});
  EXPECT_FALSE(none.arguments.has("cut"));
  // The second argument is the fallback, returned only when the option was not given.
  EXPECT_EQ(none.arguments.value("format", "csv"), "csv");
  EXPECT_TRUE(none.arguments.operands().empty());
  // An empty value is a value.
  EXPECT_EQ(parse(kWithOptions, {"--match="}).arguments.value("match", "unset"), "");
}

TEST(ProgramArguments, HelpTellsUsageFileExitCodesAndManualPage) {
  EXPECT_EQ(help_text(kPlain),
            "Usage: dirplain\n"
            "Does one thing.\n"
            "It works on the directory phone.dat in the current folder.\n"
            "\n"
            "Options:\n"
            "  --help     show this help and exit\n"
            "  --version  show the name and version and exit\n"
            "\n"
            "Exit status:\n"
            "  0   a normal end\n"
            "  2   a wrong argument; nothing was done\n"
            "  99  a failure reported on standard error, such as a missing phone.dat\n"
            "\n"
            "The manual page tells more: man dirplain\n");
  // Only the parts that differ from the plain program are checked here. Both option rows start
  // their text in the same column, set by the longest, so --cut is padded to the 15 characters of
  // "--format FORMAT" plus two spaces.
  const std::string help = help_text(kWithOptions);
  EXPECT_TRUE(
      help.starts_with("Usage: dirtool [--format FORMAT] [--match TEXT] [--cut] [FILE...]\n"))
      << help;
  EXPECT_NE(help.find("  --format FORMAT  how to write the entries\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  --cut            cut values too long\n"), std::string::npos) << help;
  // The program's own code 1 must stand between the common codes 0 and 2, not after them.
  EXPECT_NE(help.find("  0   a normal end\n  1   problems in the input\n  2   "), std::string::npos)
      << help;
}

TEST(ProgramArguments, VersionAndWrongArgumentWording) {
  // PROJECT_VERSION has to be a macro for a string literal, because it is joined to the literals
  // on either side.
  EXPECT_EQ(version_text(kPlain), "dirplain (phone directory) " PROJECT_VERSION "\n");
  EXPECT_EQ(wrong_argument_text(kPlain, "unknown option '-h'"),
            "dirplain: unknown option '-h'\nTry 'dirplain --help'.\n");
}

}  // namespace
