// Fuzzes the CSV reader: any bytes, read as an import reads them. Every entry that
// passes the checks must come back the same through the CSV writer. Any crash,
// hang, leak or sanitizer report is a failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dircore/csv.h"
#include "exchange_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  exchange_fuzzing::read_and_write_back<dircore::CsvEntryReader>(
      {reinterpret_cast<const char*>(data), size},
      [](const dircore::PhoneRecord& record) {
        std::string text;
        dircore::append_csv_header(text);
        dircore::append_csv_row(text, record);
        return text;
      },
      [](const dircore::PhoneRecord&) { return true; });
  return 0;
}
