// The reading of a command line without its ends of the process, for tests:
// read_arguments (program_arguments.h) is parse_arguments followed by the
// output and the exit each outcome asks for.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "dircore/program_arguments.h"

namespace dircore {

struct ArgumentsParse {
  enum class Outcome { run, help, version, wrong_argument };

  Outcome outcome = Outcome::run;
  ProgramArguments arguments;  // for run
  std::string problem;         // for wrong_argument: what is wrong, naming the argument

  void add_option(std::string_view option, std::string_view value) {
    arguments.given_.push_back({option, value});
  }
  void add_operand(std::string_view operand) { arguments.operands_.push_back(operand); }
};

// `arguments` without the program name. The first of --help, --version and a wrong
// argument decides, as they come.
ArgumentsParse parse_arguments(std::span<const std::string_view> arguments,
                               const ProgramInfo& program);

std::string help_text(const ProgramInfo& program);
std::string version_text(const ProgramInfo& program);
// The line naming the problem and the hint that follows it.
std::string wrong_argument_text(const ProgramInfo& program, std::string_view problem);

}  // namespace dircore
