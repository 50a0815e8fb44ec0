// The directory entry: one fixed-length record of 145 bytes, no separators.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace dircore {

// Where a field stands inside the record.
struct FieldSpec {
  std::size_t offset;
  std::size_t width;
};

namespace fields {
inline constexpr FieldSpec record_number{0, 5};
inline constexpr FieldSpec last_name{5, 20};
inline constexpr FieldSpec first_name{25, 20};
inline constexpr FieldSpec street_address{45, 30};
inline constexpr FieldSpec city{75, 20};
inline constexpr FieldSpec state{95, 2};
inline constexpr FieldSpec zip_code{97, 10};
inline constexpr FieldSpec area_code{107, 5};
inline constexpr FieldSpec telephone_number{112, 33};
}  // namespace fields

// A writable view of one fixed-width field; never terminated.
using Field = std::span<char>;
using ConstField = std::span<const char>;

class PhoneRecord {
 public:
  static constexpr std::size_t kLength = 145;

  // A new record holds 145 bytes of value 0, not spaces.
  PhoneRecord() : bytes_{} {}

  Field field(FieldSpec spec) { return Field(bytes_).subspan(spec.offset, spec.width); }
  ConstField field(FieldSpec spec) const {
    return ConstField(bytes_).subspan(spec.offset, spec.width);
  }

  Field record_number() { return field(fields::record_number); }
  Field last_name() { return field(fields::last_name); }
  Field first_name() { return field(fields::first_name); }
  Field street_address() { return field(fields::street_address); }
  Field city() { return field(fields::city); }
  Field state() { return field(fields::state); }
  Field zip_code() { return field(fields::zip_code); }
  Field area_code() { return field(fields::area_code); }
  Field telephone_number() { return field(fields::telephone_number); }

  ConstField record_number() const { return field(fields::record_number); }
  ConstField last_name() const { return field(fields::last_name); }
  ConstField first_name() const { return field(fields::first_name); }
  ConstField street_address() const { return field(fields::street_address); }
  ConstField city() const { return field(fields::city); }
  ConstField state() const { return field(fields::state); }
  ConstField zip_code() const { return field(fields::zip_code); }
  ConstField area_code() const { return field(fields::area_code); }
  ConstField telephone_number() const { return field(fields::telephone_number); }

  std::span<char, kLength> bytes() { return bytes_; }
  std::span<const char, kLength> bytes() const { return bytes_; }

  // Sets every byte of the record to `c` (the programs clear to spaces).
  void fill(char c) { bytes_.fill(c); }

  friend bool operator==(const PhoneRecord&, const PhoneRecord&) = default;

 private:
  std::array<char, kLength> bytes_;
};

// True when every character of the field is a space.
bool is_blank(ConstField field);

// Copies `text` into the field, cut at the field's width and padded with spaces.
void set_field(Field field, std::string_view text);

// The field's bytes as a string_view, trailing spaces included.
inline std::string_view text_of(ConstField field) { return {field.data(), field.size()}; }

// The record number of the seed record, which starts the numbering and is never
// shown, listed, changed or deleted.
inline constexpr std::string_view kSeedNumber = "00000";

// The seed record every directory holds: record number kSeedNumber, then 140 zero
// bytes.
PhoneRecord seed_record();

}  // namespace dircore
