#include "receipt_name.hpp"

#include <cstdio>

namespace sales {
namespace {

#ifdef _WIN32
// "\\" separates folders too, ":" names a drive or a second stream of a
// file, and the rest Windows allows in no name.
constexpr std::string_view kNotInAName = "/\\:*?\"<>|";
#else
constexpr std::string_view kNotInAName = "/";
#endif

constexpr std::string_view kReplacement = "\uFFFD";

void append_name_part(std::string_view part, std::string& out) {
  for (const char c : part) {
    if (kNotInAName.find(c) != std::string_view::npos) {
      out += kReplacement;
    } else {
      out += c;
    }
  }
}

// "HHMMSS" of the second of its day a moment falls on, any moment.
std::string time_of_day(std::int64_t secs) {
  constexpr std::int64_t kDay = 86400;
  std::int64_t second = secs % kDay;
  if (second < 0) second += kDay;
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  return text;
}

}  // namespace

std::string file_name_text(std::string_view text) {
  std::string replaced;
  if (!vendor_ledger::is_valid_utf8(text)) {
    replaced = vendor_ledger::replace_invalid_utf8(text);
    text = replaced;
  }
  std::string name;
  name.reserve(text.size());
  for (std::size_t copied = 0;;) {
    const auto [at, length] = vendor_ledger::find_control_character(text, copied);
    append_name_part(text.substr(copied, at - copied), name);
    if (length == 0) return name;
    name += kReplacement;
    copied = at + length;
  }
}

std::string receipt_file_name(const vendor_ledger::Sale& sale, const ReceiptPlace& place) {
  std::string name = "receipt-" + file_name_text(sale.reference);
  if (!place.first) {
    name += "-" + vendor_ledger::date_text(sale.issued) + "-" + time_of_day(sale.issued);
    if (place.same_second_before > 0) name += "-" + std::to_string(place.same_second_before + 1);
  }
  return name + ".txt";
}

}  // namespace sales
