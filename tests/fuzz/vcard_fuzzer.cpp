// Fuzzes the vCard reader: any bytes, read as an import reads them. Every entry
// that passes the checks must come back the same through the vCard writer, an
// area code holding ")" too. Any crash, hang, leak or sanitizer report is a
// failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange_fuzzing.h"
#include "dircore/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exchange_fuzzing::read_and_write_back<dircore::VcardEntryReader>(
      {reinterpret_cast<const char*>(data), size},
      [](const dircore::PhoneRecord& record) {
        std::string text;
        dircore::append_vcard(text, record);
        return text;
      },
      [](const dircore::PhoneRecord&) { return true; });
  return 0;
}
