// The command line of every program: --help, --version, the program's own options
// and its operands, read first thing in main, before phone.dat is touched.
//
//   --help       a short usage on standard output, exit 0
//   --version    the program's name and the suite's version, exit 0
//   anything the program does not take: one line naming it and a hint on
//                standard error, exit 2
//
// Options are long only: "--format csv" or "--format=csv"; "--" ends the options;
// "-" is an operand (standard input, for programs that read files). Options and
// operands may come in any order. An option given twice keeps its last value.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace dircore {

struct OptionSpec {
  std::string_view name;        // without the dashes: "format"
  std::string_view value_name;  // "FORMAT"; empty for an option that takes no value
  std::string_view choices;     // the values allowed, "csv|vcard|text"; empty: any
  std::string_view help;        // one line for --help
};

struct ExitCodeMeaning {
  int code;
  std::string_view meaning;
};

// What --help says about a program and what it takes. Every program works on
// phone.dat in the current folder and ends with 0, 2 (wrong arguments) or 99 (a
// failure reported on standard error); a program lists any other codes it uses.
// A program without arguments names only the first two:
//   read_arguments(argc, argv, {.name = "diradd", .purpose = "Adds entries ...\n"});
struct ProgramInfo {
  std::string_view name;           // "diradd"
  std::string_view purpose;        // a sentence or two, lines ending in '\n'
  std::string_view operands = {};  // as the usage line shows them, "[FILE...]"; empty: none
  std::span<const OptionSpec> options = {};
  std::span<const ExitCodeMeaning> other_exit_codes = {};
};

// The options and operands a program was given.
class ProgramArguments {
 public:
  // True when the option was given.
  bool has(std::string_view option) const;
  // The value given last for the option, or `fallback` when it was not given.
  std::string_view value(std::string_view option, std::string_view fallback) const;
  // The operands in the order given.
  const std::vector<std::string_view>& operands() const { return operands_; }

 private:
  friend struct ArgumentsParse;
  struct Given {
    std::string_view option;
    std::string_view value;
  };
  std::vector<Given> given_;
  std::vector<std::string_view> operands_;
};

// Reads the command line as described at the top. Returns only when the program is
// to run: --help, --version and a wrong argument end the process here.
ProgramArguments read_arguments(int argc, char* argv[], const ProgramInfo& program);

// For a problem with an argument that only the program can see: writes
// "NAME: problem" and the hint to standard error and exits with 2.
[[noreturn]] void argument_error(const ProgramInfo& program, std::string_view problem);

}  // namespace dircore
