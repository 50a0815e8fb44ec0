/*
 * Passes EntryText values through fill_record and compares the record, the problems and the
 * warnings that come out. Tests build an entry, often with entry_with, and hand it to fill, which
 * collects the results in a Filled; whole lists are compared, so an extra message fails as surely
 * as a missing one. The cut flag decides what happens to a value that is too long: without it the
 * entry is refused with a problem, with it the value is shortened and a warning is given. The last
 * group leaves fill_record aside and checks the two escaping functions directly.
 */
#include "dircore/entry_text.h"
#include "dircore/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_reading.h"

using namespace dircore;

namespace {

// What fill_record made of one entry.
struct Filled {
  // The return value of fill_record. False does not imply a problem: an entry that is passed over
  // is not accepted either, and leaves only a warning.
  bool accepted = false;
  PhoneRecord record;
  std::vector<InputProblem> problems, warnings;
};

// Each call starts from a record of spaces and empty lists, so nothing carries over when a test
// calls it more than once.
Filled fill(const EntryText& entry, bool cut) {
  Filled filled;
  filled.record.fill(' ');
  filled.accepted = fill_record(entry, cut, filled.record, filled.problems, filled.warnings);
  return filled;
}

// An entry on line 7 with a last name, and `value` in field `field`.
EntryText entry_with(std::size_t field, std::string value) {
  EntryText entry;
  entry.line = 7;
  // The last name is set before the chosen field, so that entry_with(kLastName, value) replaces
  // "Name" instead of being overwritten by it.
  entry.values[kLastName] = "Name";
  entry.values[field] = std::move(value);
  return entry;
}

// ---------------------------------------------------------------------------
// A value too long is checked as the field would hold it: spaces and then text,
// cut to the field's width, leave only the spaces.

class SpacesThenText : public ::testing::TestWithParam<std::size_t> {
 protected:
  // The parameter indexes kTextFields here and EntryText::values in entry_with, so both must list
  // the fields in the same order.
  const NamedField& field() const { return kTextFields[GetParam()]; }
  // Two spaces more than the field holds, then text.
  std::string value() const { return std::string(field().spec.width + 2, ' ') + "XY"; }
  // The size part of the expected message. The value is always 4 bytes over the width: for a field
  // of 20 it reads "24 bytes, the field holds 20".
  std::string sizes() const {
    return std::to_string(value().size()) + " bytes, the field holds " +
           std::to_string(field().spec.width);
  }
};

// The length alone decides here. That the part which fits is blank is not mentioned unless the cut
// is made.
TEST_P(SpacesThenText, IsRefusedWithoutTheCut) {
  const Filled filled = fill(entry_with(GetParam(), value()), false);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{{7, std::string(field().name), sizes()}}));
  EXPECT_EQ(filled.warnings, std::vector<InputProblem>{});
}

TEST_P(SpacesThenText, CutLeavesTheFieldBlankAndOnlyTheLastNameMustNotBe) {
  const Filled filled = fill(entry_with(GetParam(), value()), true);
  const std::string cut = sizes() + "; cut to " + std::to_string(field().spec.width);
  // A last name of 22 spaces and "XY" cut to 20 bytes is nothing but spaces, and an entry needs a
  // last name. The cut is then told inside the problem, not as a warning of its own.
  if (GetParam() == kLastName) {
    EXPECT_FALSE(filled.accepted);
    EXPECT_EQ(filled.problems,
              (std::vector<InputProblem>{{7, "last_name", cut + ", which is blank"}}));
    EXPECT_EQ(filled.warnings, std::vector<InputProblem>{});
    return;
  }
  // Any other field may end up blank: the entry is kept, the cut is a warning, and the last name
  // beside it is untouched.
  EXPECT_TRUE(filled.accepted);
  EXPECT_EQ(filled.problems, std::vector<InputProblem>{});
  EXPECT_EQ(filled.warnings, (std::vector<InputProblem>{{7, std::string(field().name), cut}}));
  EXPECT_EQ(field_value(filled.record, fields::last_name), "Name");
  EXPECT_TRUE(is_blank(filled.record.field(field().spec)));
}

// The end of Range is not included, so this runs indices 0 to 7. The bound is written out and must
// follow the number of entries in kTextFields.
INSTANTIATE_TEST_SUITE_P(EveryField, SpacesThenText, ::testing::Range<std::size_t>(0, 8),
                         [](const auto& info) {
                           return std::string(kTextFields[info.param].name);
                         });

TEST(FillRecord, ALastNameCutToTextIsKept) {
  // The cut keeps "AB" after the spaces: not blank, so stored with a warning.
  const Filled filled = fill(entry_with(kLastName, std::string(18, ' ') + "ABCD"), true);
  EXPECT_TRUE(filled.accepted);
  // 18 spaces and 4 letters make 22 bytes; the first 20 are the spaces and "AB".
  EXPECT_EQ(filled.warnings,
            (std::vector<InputProblem>{
                {7, "last_name", "22 bytes, the field holds 20; cut to 20"}}));
  // Leading spaces belong to the value, and field_value gives them back.
  EXPECT_EQ(field_value(filled.record, fields::last_name), std::string(18, ' ') + "AB");
}

TEST(FillRecord, AllSpacesIsAMissingLastName) {
  EntryText entry = entry_with(kLastName, std::string(30, ' '));
  // With a telephone the entry is not passed over, so the blank last name is reported as a
  // problem. It is "missing" and not too long, although 30 spaces exceed the field's 20 bytes.
  entry.values[kTelephoneNumber] = "555-0101";
  const Filled filled = fill(entry, true);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{{7, "last_name", "missing"}}));
}

TEST(FillRecord, EveryFieldTakesItsValuePaddedAndTrailingSpacesDoNotCount) {
  EntryText entry;
  entry.line = 7;
  // The city is 34 bytes for a field of 20, yet passes without the cut, because trailing spaces
  // are dropped before the length is checked.
  entry.values = {"Lee", "Ann", "1 Main St", "Oslo" + std::string(30, ' '), "OS", "0150", "555",
                  "123 4567"};
  const Filled filled = fill(entry, false);
  EXPECT_TRUE(filled.accepted);
  EXPECT_EQ(filled.problems, std::vector<InputProblem>{});
  EXPECT_EQ(filled.warnings, std::vector<InputProblem>{});
  // text_of shows the whole field with its padding: 4 letters and 16 spaces make the 20 bytes.
  EXPECT_EQ(text_of(filled.record.city()), "Oslo" + std::string(16, ' '));
  for (std::size_t field = 0; field < kTextFields.size(); ++field) {
    // The entry still holds the city's 30 spaces, so the input is trimmed before it is compared
    // with the stored value.
    EXPECT_EQ(field_value(filled.record, kTextFields[field].spec),
              without_trailing_spaces(entry.values[field]));
  }
}

TEST(FillRecord, TheCutKeepsWholeCharacters) {
  // 19 bytes and a two-byte character: the cut leaves out the whole character.
  const Filled filled = fill(entry_with(kLastName, std::string(19, 'A') + "\xC3\xA9"), true);
  EXPECT_TRUE(filled.accepted);
  // The message gives the length really kept. Byte 20 would be the first half of the character, so
  // the cut moves back to 19.
  EXPECT_EQ(filled.warnings, (std::vector<InputProblem>{
                                 {7, "last_name", "21 bytes, the field holds 20; cut to 19"}}));
  EXPECT_EQ(field_value(filled.record, fields::last_name), std::string(19, 'A'));
}

// A value that is no UTF-8 or holds a control character is refused, cut or not.
struct RefusedCase {
  // One bad value and the exact message expected for it, which is the same with and without the
  // cut.
  std::string name;
  std::string value;
  std::string what;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedValue : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedValue, IsNamedWithoutTheCut) {
  const Filled filled = fill(entry_with(kCity, GetParam().value), false);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{{7, "city", GetParam().what}}));
}

// The cut must not rescue a bad value by removing the bad part: in LongAndControl the tab is byte
// 31, far beyond the 20 that would be kept, and the value is still refused.
TEST_P(RefusedValue, IsNamedWithTheCut) {
  const Filled filled = fill(entry_with(kCity, GetParam().value), true);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{{7, "city", GetParam().what}}));
  EXPECT_EQ(filled.warnings, std::vector<InputProblem>{});
}

// The checks have an order: LongAndControl is also too long, but only its control character is
// named. C1Control is valid UTF-8, the bytes C2 9B, so the message gives the character U+009B and
// not a byte. CutCharacter ends in a lead byte with nothing after it, which makes it invalid
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValue,
    ::testing::Values(RefusedCase{"NotUtf8", "Os\xFFlo",
                                  "not UTF-8 (byte 0xFF); --encoding NAME reads another "
                                  "character set"},
                      RefusedCase{"CutCharacter", "Oslo\xC3",
                                  "not UTF-8 (byte 0xC3); --encoding NAME reads another "
                                  "character set"},
                      RefusedCase{"LineFeed", "Os\nlo", "holds a line break"},
                      RefusedCase{"CarriageReturn", "Os\rlo", "holds a line break"},
                      RefusedCase{"Escape", "\x1b[2JOslo", "holds control character U+001B"},
                      RefusedCase{"Delete", "Oslo\x7f", "holds control character U+007F"},
                      RefusedCase{"C1Control", "Oslo\xc2\x9b", "holds control character U+009B"},
                      RefusedCase{"LongAndControl", std::string(30, 'x') + "\t",
                                  "holds control character U+0009"}),
    [](const auto& info) { return info.param.name; });

TEST(FillRecord, EveryProblemIsNamedAtTheLineOfItsValue) {
  EntryText entry;
  entry.line = 7;
  entry.values[kCity] = "Os\nlo";
  entry.values[kZipCode] = std::string(11, '1');
  // Keeps the entry from being passed over for lack of a name and a telephone, which would hide
  // all three problems.
  entry.values[kTelephoneNumber] = "555-0101";
  entry.value_lines[kZipCode] = 9;  // a value from a line of its own, as in a card
  // One problem does not end the checking: all three are collected, and only the zip code, with a
  // line of its own, is reported at 9 instead of 7.
  const Filled filled = fill(entry, false);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{
                                 {7, "last_name", "missing"},
                                 {7, "city", "holds a line break"},
                                 {9, "zip_code", "11 bytes, the field holds 10"},
                             }));
}

// ---------------------------------------------------------------------------
// A state written out goes in as its code; any other value is held to the
// field's width as every value is.

struct StateCase {
  // One value for the state field, the cut flag to use and all that fill_record should give back.
  // The three helpers below build the usual shapes.
  std::string value;
  bool cut;
  std::string stored;  // the state field, when accepted
  std::vector<InputProblem> problems;
  std::vector<InputProblem> warnings;
};

StateCase stored_as(std::string value, std::string code) {
  return {std::move(value), false, std::move(code), {}, {}};
}
// The stored text stays empty because the test does not look at the state of a refused entry.
StateCase refused(std::string value, std::string what) {
  return {std::move(value), false, "", {{7, "state", std::move(what)}}, {}};
}
StateCase cut_to(std::string value, std::string stored, std::string what) {
  return {std::move(value), true, std::move(stored), {}, {{7, "state", std::move(what)}}};
}

// Bavaria occurs both with and without the cut; the suffix tells the two apart in a failure
// message.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.value << (c.cut ? " cut" : ""); }

class StateName : public ::testing::TestWithParam<StateCase> {};

// "New York" has 8 bytes and could not pass a field of 2, so its acceptance without the cut shows
// that the code replaces the name before the length is checked.
TEST_P(StateName, BecomesItsCodeBeforeTheLengthCheck) {
  const StateCase& c = GetParam();
  const Filled filled = fill(entry_with(kState, c.value), c.cut);
  EXPECT_EQ(filled.problems, c.problems);
  EXPECT_EQ(filled.warnings, c.warnings);
  // Every case has a last name, so none is passed over, and here an entry is accepted exactly when
  // it has no problem.
  EXPECT_EQ(filled.accepted, c.problems.empty());
  if (filled.accepted) {
    EXPECT_EQ(field_value(filled.record, fields::state), c.stored);
  }
}

// Names match whole and in either case, accented letters included: "New Yorkshire" is not taken
// for New York. The literals for Quebec are split after the accented letter because b, e and c are
// hex digits and would be read as part of the escape. In the last case the 2 bytes kept are
// exactly one accented letter.
INSTANTIATE_TEST_SUITE_P(
    Values, StateName,
    ::testing::Values(stored_as("New York", "NY"), stored_as("ontario", "ON"),
                      stored_as("Qu\xC3\xA9" "bec", "QC"), stored_as("QU\xC3\x89" "BEC", "QC"),
                      stored_as("Quebec  ", "QC"), stored_as("District of Columbia", "DC"),
                      stored_as("puerto rico", "PR"), stored_as("IL", "IL"),
                      refused("Bavaria", "7 bytes, the field holds 2"),
                      refused("New Yorkshire", "13 bytes, the field holds 2"),
                      cut_to("Bavaria", "Ba", "7 bytes, the field holds 2; cut to 2"),
                      cut_to("\xC3\x89tat", "\xC3\x89", "5 bytes, the field holds 2; cut to 2")));

// ---------------------------------------------------------------------------
// An entry with neither a name nor a telephone is passed over, unchecked; what
// an entry left out is one warning.

TEST(FillRecord, AnEntryWithNeitherNameNorTelephoneIsPassedOver) {
  EntryText entry;
  entry.line = 4;
  // A first name alone does not count as a name here: the entry is passed over in spite of it.
  entry.values[kFirstName] = "Ann";
  entry.values[kCity] = "Os\xFFlo";  // not looked at
  // Expected to leave no trace: the only warning is the one for passing over, with none for what
  // was left out.
  entry.left_out = {"e-mail"};
  const Filled filled = fill(entry, false);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, std::vector<InputProblem>{});
  EXPECT_EQ(filled.warnings, (std::vector<InputProblem>{
                                 {4, "entry", "neither a name nor a telephone; passed over"}}));
}

TEST(FillRecord, EitherANameOrATelephoneIsKept) {
  EntryText named = entry_with(kFirstName, "Ann");
  EXPECT_TRUE(fill(named, false).accepted);

  EntryText numbered = entry_with(kTelephoneNumber, "555-0101");
  // Two spaces are no last name. The telephone saves the entry from being passed over but does not
  // replace the name, so it is refused with a problem.
  numbered.values[kLastName] = "  ";
  const Filled filled = fill(numbered, false);
  EXPECT_FALSE(filled.accepted);
  EXPECT_EQ(filled.problems, (std::vector<InputProblem>{{7, "last_name", "missing"}}));
}

TEST(FillRecord, WhatWasLeftOutIsOneWarningInTheOrderGiven) {
  // One byte too long, to get a field warning as well. It is expected before the warning for what
  // was left out, whose items are joined by commas into one text.
  EntryText entry = entry_with(kCity, std::string(21, 'x'));
  entry.left_out = {"another telephone", "e-mail", "2 more addresses"};
  const Filled filled = fill(entry, true);
  EXPECT_TRUE(filled.accepted);
  EXPECT_EQ(filled.warnings,
            (std::vector<InputProblem>{
                {7, "city", "21 bytes, the field holds 20; cut to 20"},
                {7, "entry", "left out: another telephone, e-mail, 2 more addresses"}}));
}

// ---------------------------------------------------------------------------
// Input shown in a message acts on no terminal, whatever its encoding; a value
// of text output keeps every byte that is no control.

struct EscapeCase {
  // One text and its two escaped forms. They differ only where bytes are not valid UTF-8.
  std::string name;
  std::string text;
  std::string in_message;   // quoted_for_message
  std::string in_text_out;  // append_escaped
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, MessagesEscapeEveryByteOutsideUtf8) {
  const EscapeCase& c = GetParam();
  // The quotes are added by quoted_for_message, so in_message is written without them;
  // append_escaped adds none.
  EXPECT_EQ(quoted_for_message(c.text), "'" + c.in_message + "'");
  std::string escaped;
  append_escaped(escaped, c.text);
  EXPECT_EQ(escaped, c.in_text_out);
}

// A backslash is doubled, so a real one cannot be mistaken for an escape. Text output keeps stray
// bytes such as FF or C3 but escapes a lone 9B, which lies in the control range 80 to 9F; B8 and
// AF lie above it and stay. The UTF-16 text is built with its length, 4, because a plain literal
// would end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    ::testing::Values(
        EscapeCase{"Utf8IsKept", "M\xc3\xbcller \xe4\xb8\xad", "M\xc3\xbcller \xe4\xb8\xad",
                   "M\xc3\xbcller \xe4\xb8\xad"},
        EscapeCase{"ControlsByName", "a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e",
                   "a\\tb\\nc\\rd\\\\e"},
        EscapeCase{"ControlsByCode", "\x1b[2J\x7f\xc2\x9b\xc2\x9f", "\\x1B[2J\\x7F\\xC2\\x9B\\xC2\\x9F",
                   "\\x1B[2J\\x7F\\xC2\\x9B\\xC2\\x9F"},
        EscapeCase{"Utf16ByteOrderMark", std::string("\xff\xfel\0", 4), "\\xFF\\xFEl\\x00",
                   "\xff\xfel\\x00"},
        EscapeCase{"CutAndOverlongSequences", "\xc3 \xe4\xb8 \xc0\xaf \x9b",
                   "\\xC3 \\xE4\\xB8 \\xC0\\xAF \\x9B", "\xc3 \xe4\xb8 \xc0\xaf \\x9B"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
