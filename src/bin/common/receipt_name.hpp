// The name of a sale's receipt file, as both programs give it: the one
// rule, so that `sales receipt` and `sales-books receipt` name one sale's
// receipt alike, and the name said is the name on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

namespace sales {

// Where a sale stands among the sales of its reference, in ledger order.
struct ReceiptPlace {
  // The reference's first sale: the one `sales receipt` reaches.
  bool first = true;
  // For a later sale, how many later sales of the reference on earlier
  // lines were issued in the same second.
  std::uint64_t same_second_before = 0;
};

// Counts a sale's place from the sales of its reference on earlier lines,
// given one at a time in ledger order.
inline void count_earlier(ReceiptPlace& place, const vendor_ledger::Sale& earlier,
                          const vendor_ledger::Sale& sale) {
  if (place.first) {
    place.first = false;  // the reference's first sale, whose name is its own
  } else if (earlier.issued == sale.issued) {
    ++place.same_second_before;
  }
}

// "receipt-{reference}.txt" for the first sale of a reference, the name
// `sales` has always given it. A later sale (a renewal) adds the moment it
// was issued, which no other sale of the reference has and which no run
// changes: "receipt-{reference}-{YYYY-MM-DD}-{HHMMSS}.txt", UTC; the second
// of two issued in one second adds "-2", the third "-3". The reference
// stands as file_name_text gives it.
std::string receipt_file_name(const vendor_ledger::Sale& sale, const ReceiptPlace& place = {});

// `text` as a name in the current folder may hold it and a terminal may
// show it: each control character (as terminal_text finds them: C0, C1,
// bidirectional overrides and isolates), each byte that is not UTF-8, and
// each path separator (on Windows also : * ? " < > |, which no name may
// hold) becomes U+FFFD, as the terminal shows a control character. Any
// other text, "CM-HA4B1" and letters of every script, stays as it is.
std::string file_name_text(std::string_view text);

}  // namespace sales
