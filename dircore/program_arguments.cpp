/*
 * Turns the words of a command line into checked options and operands, and writes the help,
 * version and error texts that go with them. read_arguments drives the rest: parse_arguments
 * judges the words against a ProgramInfo without writing or exiting, and its outcome then either
 * yields the arguments or ends the process through answer_and_exit or argument_error. Help and
 * version are recognised for every program without standing in its own list.
 */
#include "dircore/program_arguments.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "argument_parsing.h"
#include "dircore/text.h"
#include "dircore/write_whole.h"

#ifndef DIRECTORY_SUITE_VERSION
#error "the build defines DIRECTORY_SUITE_VERSION from the project's version"
#endif

namespace dircore {
namespace {

constexpr int kWrongArgumentExitCode = 2;
// Help or version that cannot be written out is a failure, as in other tools.
constexpr int kWriteFailedExitCode = 1;

constexpr OptionSpec kHelp{"help", "", "", "show this help and exit"};
constexpr OptionSpec kVersion{"version", "", "", "show the name and version and exit"};

// The two common options are looked up first, so an entry of the same name in program.options is
// never reached. They are returned by address, which parse_arguments compares to tell them from
// the program's own. Names must match whole; null means unknown.
const OptionSpec* find_option(const ProgramInfo& program, std::string_view name) {
  if (name == kHelp.name) return &kHelp;
  if (name == kVersion.name) return &kVersion;
  const auto found = std::ranges::find(program.options, name, &OptionSpec::name);
  return found == program.options.end() ? nullptr : &*found;
}

// "csv|vcard|text" as its values.
std::vector<std::string_view> choices_of(const OptionSpec& option) {
  std::vector<std::string_view> choices;
  std::string_view rest = option.choices;
  while (!rest.empty()) {
    // Without a further bar, find gives npos, which min turns into the length of the rest.
    // "csv|text" has its bar at 3, which leaves "text", then at 4, which leaves nothing and ends
    // the loop.
    const std::size_t bar = std::min(rest.find('|'), rest.size());
    choices.push_back(rest.substr(0, bar));
    rest.remove_prefix(std::min(bar + 1, rest.size()));
  }
  return choices;
}

bool is_allowed_value(const OptionSpec& option, std::string_view value) {
  const std::vector<std::string_view> choices = choices_of(option);
  // An option that lists no choices takes any value, an empty one included.
  return choices.empty() || std::ranges::find(choices, value) != choices.end();
}

// "csv, vcard or text".
std::string choices_in_words(const OptionSpec& option) {
  const std::vector<std::string_view> choices = choices_of(option);
  std::string words;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) words += i + 1 == choices.size() ? " or " : ", ";
    words += choices[i];
  }
  return words;
}

// An argument shown in a message is escaped: it may hold control characters.
std::string quoted(std::string_view text) { return quoted_for_message(text); }

// The option part of the usage line and of the option list: "--format FORMAT".
std::string option_form(const OptionSpec& option) {
  std::string form = "--" + std::string(option.name);
  if (!option.value_name.empty()) form += " " + std::string(option.value_name);
  return form;
}

[[noreturn]] void answer_and_exit(const ProgramInfo& program, std::string_view text) {
  if (write_whole(STDOUT_FILENO, text)) std::exit(0);
  // Kept at once, since the calls that follow may change errno before the message is built.
  const int error = errno;
  write_whole(STDERR_FILENO,
            std::string(program.name) + ": cannot write: " + std::strerror(error) + "\n");
  std::exit(kWriteFailedExitCode);
}

}  // namespace

bool ProgramArguments::has(std::string_view option) const {
  return std::ranges::find(given_, option, &Given::option) != given_.end();
}

std::string_view ProgramArguments::value(std::string_view option, std::string_view fallback) const {
  // Searched from the end, so that the last of a repeated option wins: "--format csv --format
  // text" gives "text". The fallback serves only an option not given at all; one given an empty
  // value returns that.
  const auto last = std::ranges::find(given_.rbegin(), given_.rend(), option, &Given::option);
  return last == given_.rend() ? fallback : last->value;
}

// Stops at the first word that settles the outcome: a help or version option hides mistakes after
// it, but not one before it.
ArgumentsParse parse_arguments(std::span<const std::string_view> arguments,
                               const ProgramInfo& program) {
  ArgumentsParse parse;
  const auto wrong = [&](std::string problem) {
    parse.outcome = ArgumentsParse::Outcome::wrong_argument;
    parse.problem = std::move(problem);
    return parse;
  };
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is an operand, and so is each word after the first "--", even one that starts
    // with a dash or is a second "--".
    const bool is_option = !options_ended && argument.size() > 1 && argument[0] == '-';
    if (!is_option) {
      if (program.operands.empty()) return wrong("unexpected argument " + quoted(argument));
      parse.add_operand(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (!argument.starts_with("--")) return wrong("unknown option " + quoted(argument));
    const std::size_t equals = argument.find('=');
    // For "--format=csv" equals is 8, so 6 characters are taken: "format". Without an equals sign,
    // npos - 2 is still beyond any length and substr stops at the argument's end.
    const std::string_view name = argument.substr(2, equals - 2);
    const OptionSpec* option = find_option(program, name);
    if (option == nullptr) return wrong("unknown option " + quoted(argument.substr(0, equals)));
    const std::string dashed = "--" + std::string(name);
    if (option->value_name.empty()) {
      if (equals != std::string_view::npos) {
        return wrong("option " + quoted(dashed) + " takes no value");
      }
      if (option == &kHelp) {
        parse.outcome = ArgumentsParse::Outcome::help;
        return parse;
      }
      if (option == &kVersion) {
        parse.outcome = ArgumentsParse::Outcome::version;
        return parse;
      }
      parse.add_option(option->name, {});
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      // "--format=" gives an empty value, not a missing one; the choices then decide whether it
      // may stand.
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next word is taken whatever it looks like: in "--format --help" the value is "--help".
      // Advancing i keeps it from being read again as an argument.
      value = arguments[++i];
    } else {
      return wrong("option " + quoted(dashed) + " needs a value (" +
                   std::string(option->value_name) + ")");
    }
    if (!is_allowed_value(*option, value)) {
      return wrong("option " + quoted(dashed) + " takes " + choices_in_words(*option) + ", not " +
                   quoted(value));
    }
    parse.add_option(option->name, value);
  }
  return parse;
}

std::string help_text(const ProgramInfo& program) {
  std::string usage = "Usage: " + std::string(program.name);
  for (const OptionSpec& option : program.options) usage += " [" + option_form(option) + "]";
  if (!program.operands.empty()) usage += " " + std::string(program.operands);

  std::vector<const OptionSpec*> listed;
  for (const OptionSpec& option : program.options) listed.push_back(&option);
  listed.push_back(&kHelp);
  listed.push_back(&kVersion);
  std::size_t width = 0;
  for (const OptionSpec* option : listed) width = std::max(width, option_form(*option).size());

  // Nothing is put between the purpose and the sentence after it, so the purpose must end with its
  // own space or line break.
  std::string text = usage + "\n" + std::string(program.purpose) +
                     "It works on the directory phone.dat in the current folder.\n\nOptions:\n";
  for (const OptionSpec* option : listed) {
    std::string form = option_form(*option);
    // Pads only, never cuts, since width is that of the longest form listed.
    form.resize(width, ' ');
    text += "  " + form + "  " + std::string(option->help) + "\n";
  }

  std::vector<ExitCodeMeaning> codes(program.other_exit_codes.begin(),
                                     program.other_exit_codes.end());
  codes.push_back({0, "a normal end"});
  codes.push_back({kWrongArgumentExitCode, "a wrong argument; nothing was done"});
  codes.push_back({99, "a failure reported on standard error, such as a missing phone.dat"});
  // Puts the program's own codes among the common ones: an own code 1 is listed between 0 and 2.
  std::ranges::sort(codes, {}, &ExitCodeMeaning::code);
  text += "\nExit status:\n";
  for (const ExitCodeMeaning& code : codes) {
    std::string number = std::to_string(code.code);
    // Leaves at least one space before the meaning for codes of up to three digits.
    number.resize(4, ' ');
    text += "  " + number + std::string(code.meaning) + "\n";
  }
  text += "\nThe manual page tells more: man " + std::string(program.name) + "\n";
  return text;
}

std::string version_text(const ProgramInfo& program) {
  // The version is joined to its neighbours as adjacent string literals, so the build must define
  // it with its quotes.
  return std::string(program.name) + " (phone directory) " DIRECTORY_SUITE_VERSION "\n";
}

std::string wrong_argument_text(const ProgramInfo& program, std::string_view problem) {
  const std::string name(program.name);
  return name + ": " + std::string(problem) + "\nTry '" + name + " --help'.\n";
}

// Exits with the wrong-argument code even when the message cannot be written.
void argument_error(const ProgramInfo& program, std::string_view problem) {
  write_whole(STDERR_FILENO, wrong_argument_text(program, problem));
  std::exit(kWrongArgumentExitCode);
}

ProgramArguments read_arguments(int argc, char* argv[], const ProgramInfo& program) {
  // Passes over the program's name; with an argc of 0 the range is empty instead of starting
  // beyond its end.
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  ArgumentsParse parse = parse_arguments(arguments, program);
  // The first three cases need no break, as each ends the process.
  switch (parse.outcome) {
    case ArgumentsParse::Outcome::help:
      answer_and_exit(program, help_text(program));
    case ArgumentsParse::Outcome::version:
      answer_and_exit(program, version_text(program));
    case ArgumentsParse::Outcome::wrong_argument:
      argument_error(program, parse.problem);
    case ArgumentsParse::Outcome::run:
      break;
  }
  // A member of a local is not moved from by a plain return, hence the explicit move.
  return std::move(parse.arguments);
}

}  // namespace dircore
