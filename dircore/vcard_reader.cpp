#include "dircore/vcard.h"

#include <algorithm>
#include <array>
#include <optional>

#include "dircore/text.h"

namespace dircore {
namespace {

struct Property {
  std::string name;             // upper case, without a group
  std::string_view parameters;  // after the name's ';', or empty
  std::string_view value;
};

// "[group.]name[;parameters]:value"; nullopt when there is no colon or no name.
std::optional<Property> parse_property(std::string_view line) {
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view head = line.substr(0, colon);
  const std::size_t semicolon = std::min(head.find(';'), head.size());
  std::string_view name = head.substr(0, semicolon);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
  }
  if (name.empty()) return std::nullopt;
  Property property;
  std::ranges::transform(name, std::back_inserter(property.name), ascii_upper);
  property.parameters = semicolon < head.size() ? head.substr(semicolon + 1) : std::string_view{};
  property.value = line.substr(colon + 1);
  return property;
}

// Splits `text` at each `separator` outside double quotes and calls `each` on the
// parts.
template <typename Each>
void split_outside_quotes(std::string_view text, char separator, Each each) {
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (text[i] == separator && !quoted)) {
      each(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

// True when the parameters give one of the types: TYPE=a,b, TYPE="a,b", several
// TYPE parameters, or bare types as version 2.1 wrote them.
bool has_type(std::string_view parameters, std::initializer_list<std::string_view> wanted) {
  bool found = false;
  split_outside_quotes(parameters, ';', [&](std::string_view parameter) {
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos) {
      if (!equal_ignoring_case(parameter.substr(0, equals), "TYPE")) return;
      parameter.remove_prefix(equals + 1);
    }
    split_outside_quotes(parameter, ',', [&](std::string_view type) {
      if (type.size() >= 2 && type.front() == '"' && type.back() == '"') {
        type = type.substr(1, type.size() - 2);
      }
      split_outside_quotes(type, ',', [&](std::string_view one) {
        for (std::string_view w : wanted) found = found || equal_ignoring_case(one, w);
      });
    });
  });
  return found;
}

// The text of an escaped value: \n and \N are line breaks, \x is x.
std::string unescaped(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    text += next == 'n' || next == 'N' ? '\n' : next;
  }
  return text;
}

// The components of a structured value, unescaped; missing ones are empty.
template <std::size_t N>
std::array<std::string, N> components(std::string_view value) {
  std::array<std::string, N> parts;
  std::size_t start = 0;
  for (std::size_t part = 0; part < N && start <= value.size(); ++part) {
    std::size_t end = start;  // the next semicolon that no backslash escapes
    while (end < value.size() && value[end] != ';') end += value[end] == '\\' ? 2 : 1;
    end = std::min(end, value.size());
    parts[part] = unescaped(value.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The first property of a kind, and the first of it of a preferred type.
struct Choice {
  std::optional<std::string> first, preferred;
  std::size_t first_line = 0, preferred_line = 0;

  void offer(std::string_view value, bool is_preferred, std::size_t line) {
    if (!first) {
      first = value;
      first_line = line;
    }
    if (is_preferred && !preferred) {
      preferred = value;
      preferred_line = line;
    }
  }
  const std::optional<std::string>& chosen() const { return preferred ? preferred : first; }
  std::size_t chosen_line() const { return preferred ? preferred_line : first_line; }
};

// What one card gives for the entry.
struct Card {
  std::size_t begin_line = 0;
  bool malformed = false;
  std::optional<std::string> name, full_name;  // the raw values of N and FN
  std::size_t name_line = 0, full_name_line = 0;
  Choice telephone, address;

  void fill(EntryText& entry) const {
    entry = EntryText{};
    entry.line = begin_line;
    const auto set = [&](TextField field, std::string value, std::size_t line) {
      entry.values[field] = std::move(value);
      entry.value_lines[field] = line;
    };
    const auto n = name ? components<2>(*name) : std::array<std::string, 2>{};
    if (!n[0].empty()) {
      set(kLastName, n[0], name_line);
      set(kFirstName, n[1], name_line);
    } else if (full_name) {
      set(kLastName, unescaped(*full_name), full_name_line);
    }
    if (const auto& adr = address.chosen()) {
      const auto parts = components<6>(*adr);
      const std::size_t line = address.chosen_line();
      set(kStreetAddress, parts[2], line);
      set(kCity, parts[3], line);
      set(kState, parts[4], line);
      set(kZipCode, parts[5], line);
    }
    if (const auto& tel = telephone.chosen()) {
      std::string text = unescaped(*tel);
      if (starts_ignoring_case(text, kTelephoneUri)) text.erase(0, kTelephoneUri.size());
      const std::size_t close = text.find(')');
      std::string area;
      if (text.starts_with('(') && close != std::string::npos) {
        area = text.substr(1, close - 1);
        text.erase(0, close + 1);
        if (text.starts_with(' ')) text.erase(0, 1);
      }
      set(kAreaCode, std::move(area), telephone.chosen_line());
      set(kTelephoneNumber, std::move(text), telephone.chosen_line());
    }
  }
};

bool is_blank_line(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

bool looks_like_vcard(std::string_view start) {
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos &&
         starts_ignoring_case(start.substr(first), "BEGIN:VCARD");
}

// A physical line that starts with a space or a tab goes on the one before it.
bool VcardEntryReader::next_content_line(ContentLine& line) {
  LineReader::Line physical;
  if (has_pending_) {
    physical = pending_;
    has_pending_ = false;
  } else if (!lines_.next(physical)) {
    return false;
  }
  line.number = physical.number;
  line.text.assign(physical.text);
  line.too_long = physical.too_long;
  while (lines_.next(pending_)) {
    const bool folded = !pending_.too_long && !pending_.text.empty() &&
                        (pending_.text[0] == ' ' || pending_.text[0] == '\t');
    if (!folded) {
      has_pending_ = true;
      break;
    }
    if (line.text.size() + pending_.text.size() > LineReader::kMaxLineLength) line.too_long = true;
    if (!line.too_long) line.text.append(pending_.text.substr(1));
  }
  if (line.too_long) line.text.clear();
  return true;
}

bool VcardEntryReader::next(EntryText& entry, std::vector<InputProblem>& problems,
                            std::vector<InputProblem>& /*warnings*/) {
  std::optional<Card> card;
  const auto problem = [&](std::size_t line, std::string what) {
    problems.push_back({line, "card", std::move(what)});
    if (card) card->malformed = true;
  };
  while (next_content_line(line_)) {
    if (line_.too_long) {
      problem(line_.number,
              "line longer than " + std::to_string(LineReader::kMaxLineLength) + " bytes");
      continue;
    }
    if (is_blank_line(line_.text)) continue;
    const std::optional<Property> property = parse_property(line_.text);
    if (!property) {
      problem(line_.number, "malformed line: no property name and colon");
      continue;
    }
    const std::string& name = property->name;
    if (name == "BEGIN" && equal_ignoring_case(property->value, "VCARD")) {
      if (card)
        problem(card->begin_line, "END:VCARD missing before line " + std::to_string(line_.number));
      card.emplace();
      card->begin_line = line_.number;
      continue;
    }
    if (!card) {
      problem(line_.number, "a line outside a card");
      continue;
    }
    if (name == "END" && equal_ignoring_case(property->value, "VCARD")) {
      const bool usable = !card->malformed;
      if (usable) card->fill(entry);
      card.reset();
      if (usable) return true;
      continue;
    }
    const std::string_view version = without_trailing_spaces(property->value);
    if (name == "VERSION" && version != "3.0" && version != "4.0") {
      problem(line_.number,
              "version " + quoted_for_message(version) + " is not read (3.0 and 4.0 are)");
    } else if (name == "N" && !card->name) {
      card->name = property->value;
      card->name_line = line_.number;
    } else if (name == "FN" && !card->full_name) {
      card->full_name = property->value;
      card->full_name_line = line_.number;
    } else if (name == "TEL") {
      card->telephone.offer(property->value, has_type(property->parameters, {"voice", "home"}),
                            line_.number);
    } else if (name == "ADR") {
      card->address.offer(property->value, has_type(property->parameters, {"voice", "home"}),
                          line_.number);
    }
  }
  if (card) problem(card->begin_line, "END:VCARD missing at the end of the input");
  return false;
}

}  // namespace dircore
