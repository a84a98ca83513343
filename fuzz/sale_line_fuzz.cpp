// Any bytes as one ledger line: reading never crashes, an accepted line
// writes back as a line that reads as the same record, and every record the
// writer can be given comes back whole. The quick readers never disagree
// with the full one: a line they read, it reads as the same record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/format/sale_fast_reader.hpp"
#include "vendor_ledger/format/sale_format.hpp"

namespace vl = vendor_ledger;

namespace {

vl::Sale sale_from(FuzzedDataProvider& data) {
  vl::Sale s;
  s.issued = data.ConsumeIntegral<std::int64_t>();
  s.machine = data.ConsumeRandomLengthString(64);
  s.name = data.ConsumeRandomLengthString(64);
  s.reference = data.ConsumeRandomLengthString(64);
  s.plan = data.ConsumeRandomLengthString(64);
  if (data.ConsumeBool()) s.expires = data.ConsumeIntegral<std::int64_t>();
  s.amount_cents = data.ConsumeIntegral<std::int64_t>();
  if (data.ConsumeBool()) s.paid = data.ConsumeIntegral<std::int64_t>();
  s.test = data.ConsumeBool();
  s.note = data.ConsumeRemainingBytesAsString();
  return s;
}

// The record as it reads back: texts that are not UTF-8 are written with
// U+FFFD in place of each bad sequence.
vl::Sale as_written(vl::Sale s) {
  for (std::string* text : {&s.machine, &s.name, &s.reference, &s.plan, &s.note}) {
    *text = vl::replace_invalid_utf8(*text);
  }
  return s;
}

// What the quick reader and the head reader make of `line`, held to what
// the full reader made of it.
void check_quick_readers(std::string_view line, const std::expected<vl::Sale, std::string>& full) {
  vl::Sale quick;
  const vl::FastRead fast = vl::fast_read_sale_line(line, quick);
  if (fast != vl::FastRead::fall_back) {
    if (!full || !(quick == *full)) __builtin_trap();
    if ((fast == vl::FastRead::canonical) != (vl::sale_json(quick) == line)) __builtin_trap();
  }
  vl::Sale head;
  const std::size_t head_length = vl::fast_read_sale_head(line, head);
  if (head_length > line.size()) __builtin_trap();
  if (fast != vl::FastRead::fall_back && head_length == 0) __builtin_trap();
  if (head_length != 0 && full &&
      (head.issued != full->issued || head.machine != full->machine ||
       head.reference != full->reference)) {
    __builtin_trap();
  }
  // The name is passed over, not kept, but checked as strictly: a search
  // checks only the rest of a line it does not want.
  if (!head.name.empty()) __builtin_trap();
  if (head_length != 0 && !vl::is_valid_utf8(line.substr(0, head_length))) __builtin_trap();
}

// A line read with its texts cut short past 16 bytes, as a long line is,
// must be judged as when read whole: the same record, or the same fault at
// the same place (the reason up to what it quotes).
void check_cut_reading(std::string_view line, const std::expected<vl::Sale, std::string>& full) {
  const auto cut = vl::read_sale_line(line, 16);
  if (cut.has_value() != full.has_value()) __builtin_trap();
  if (cut && !(*cut == *full)) __builtin_trap();
  if (!cut) {
    const auto whole = vl::read_sale_line(line, SIZE_MAX);
    const std::string& a = cut.error().plain;
    const std::string& b = whole.error().plain;
    if (a.substr(0, a.find(": ")) != b.substr(0, b.find(": "))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);
  const auto sale = vl::parse_sale_line(line);
  if (sale) {
    const auto again = vl::parse_sale_line(vl::sale_json(*sale));
    if (!again || !(*again == *sale)) __builtin_trap();
  }
  check_quick_readers(line, sale);
  check_cut_reading(line, sale);

  FuzzedDataProvider data(bytes, size);
  const vl::Sale made = sale_from(data);
  const std::string written = vl::sale_json(made);
  if (written.find('\n') != std::string::npos) __builtin_trap();
  const auto read = vl::parse_sale_line(written);
  if (!read || !(*read == as_written(made))) __builtin_trap();
  check_quick_readers(written, read);
  vl::Sale quick;
  if (vl::fast_read_sale_line(written, quick) != vl::FastRead::canonical) __builtin_trap();
  return 0;
}
