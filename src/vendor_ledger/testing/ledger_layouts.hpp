// Ledgers that hold the same three records in every way a ledger's lines
// may be laid out, for the tests of what a rewrite keeps.
#pragma once

#include <string>
#include <vector>

namespace vendor_ledger {

struct LedgerText {
  const char* what;
  std::string text;
};

// `a`, `b` and `c` are the writer's lines of three records. Every ledger
// here reads as those three records, in that order.
inline std::vector<LedgerText> three_records_in_every_layout(const std::string& a,
                                                             const std::string& b,
                                                             const std::string& c) {
  // Lines that read as b's record but are not laid out as the writer lays it out.
  const std::string b_open = b.substr(0, b.size() - 1);
  const std::string b_spaced = b + "  ";
  const std::string b_default_note = b_open + ",\"note\":\"\"}";
  const std::string b_unknown = b_open + ",\"vat_number\":\"ZA-4120\"}";
  return {
      {"canonical lines", a + "\n" + b + "\n" + c + "\n"},
      {"no final line feed", a + "\n" + b + "\n" + c},
      {"CRLF lines", a + "\r\n" + b + "\r\n" + c + "\r\n"},
      {"some CRLF lines", a + "\n" + b + "\r\n" + c + "\n"},
      {"blank lines between", "\n" + a + "\n \n\n" + b + "\n\r\n" + c + "\n\n"},
      {"unreadable lines between", "junk\n" + a + "\n{\"issued\":1}\n" + b + "\n" + c + "\nx\n"},
      {"unreadable lines, some with CRLF",
       "junk\r\n" + a + "\n{\"issued\":1}\n" + b + "\nx\r\n" + c + "\nx\n"},
      {"records not in the writer's layout", a + "\n" + b_spaced + "\n" + c + "\n"},
      {"a member at its default", a + "\n" + b_default_note + "\n" + c + "\n"},
      {"a member this program does not know", a + "\n" + b_unknown + "\n" + c + "\n"},
  };
}

}  // namespace vendor_ledger
