// Random records for the library's tests, reaching the edges that matter to
// the writer and the readers.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "vendor_ledger/text/utf8.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

class RandomSales {
 public:
  explicit RandomSales(std::uint32_t seed) : random_(seed) {}

  Sale make() {
    Sale s;
    s.issued = integer();
    s.machine = text();
    s.name = text();
    s.reference = text();
    s.plan = text();
    if (coin()) s.expires = integer();
    s.amount_cents = integer();
    if (coin()) s.paid = integer();
    s.test = coin();
    s.note = text();
    return s;
  }

  bool coin() { return random_() % 2 == 0; }
  std::uint32_t next() { return static_cast<std::uint32_t>(random_()); }

  // The 64-bit edges, small values and anything at all.
  std::int64_t integer() {
    static constexpr std::int64_t kEdges[] = {INT64_MIN, INT64_MIN + 1, -10, -1, 0, 1, 9, 10,
                                              INT64_MAX - 1, INT64_MAX};
    switch (next() % 3) {
      case 0: return kEdges[next() % std::size(kEdges)];
      case 1: return static_cast<std::int64_t>(next() % 4000000000u);
      default: return static_cast<std::int64_t>((std::uint64_t{next()} << 32) | next());
    }
  }

  // Controls, the escaped ASCII, plain ASCII, DEL, two-, three- and
  // four-byte characters; always valid UTF-8.
  std::string text() {
    std::string out;
    const std::size_t length = next() % 12;
    for (std::size_t i = 0; i < length; ++i) {
      char32_t c;
      switch (next() % 6) {
        case 0: c = pick(0, 0x20); break;
        case 1: c = U"\"\\/\x7F"[next() % 4]; break;
        case 2: c = pick(0x20, 0x7F); break;
        case 3: c = pick(0x80, 0x800); break;
        case 4: c = pick(0x800, 0x10000); break;
        default: c = pick(0x10000, 0x110000); break;
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
      utf8::append(out, c);
    }
    return out;
  }

 private:
  // A code point in [low, high).
  char32_t pick(char32_t low, char32_t high) {
    return low + static_cast<char32_t>(next() % (high - low));
  }

  std::mt19937 random_;
};

}  // namespace vendor_ledger
