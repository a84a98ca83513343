// The rewrite copies lines that need no change as the file's own bytes; the
// new ledger must still be byte for byte what writing every line afresh
// gives: canonical records and unreadable lines unchanged, other records
// written again as sale_json writes them, CRLFs and blank lines dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/ledger_lines.hpp"
#include "vendor_ledger/test_directory.hpp"
#include "vendor_ledger/test_sales.hpp"

namespace vendor_ledger {
namespace {

// The new ledger as update_ledger wrote it before it copied lines: every
// non-blank line once, a record through sale_json after `change`, any other
// line verbatim.
std::string rewritten_line_by_line(std::string_view text,
                                   const std::function<void(std::vector<Sale>&)>& change) {
  std::vector<Sale> sales;
  std::vector<std::pair<std::string, bool>> lines;  // text, or a record's place
  for_each_line(text, [&](std::string_view line, bool) {
    if (is_blank(line)) return;
    if (auto parsed = parse_sale_line(line)) {
      lines.emplace_back(std::to_string(sales.size()), true);
      sales.push_back(std::move(*parsed));
    } else {
      lines.emplace_back(std::string(line), false);
    }
  });
  change(sales);
  std::string out;
  for (const auto& [line, record] : lines) {
    out += record ? sale_json(sales[std::stoul(line)]) : line;
    out += '\n';
  }
  return out;
}

class LedgerUpdateCopy : public InTemporaryDirectory {};

const Sale kA = test_sale(1, "A"), kB = test_sale(2, "B"), kC = test_sale(3, "C");
const std::string a = sale_json(kA), b = sale_json(kB), c = sale_json(kC);
// Records that read as kB but are not laid out as sale_json lays them out.
const std::string b_spaced = b + "  ";
const std::string b_default_note = b.substr(0, b.size() - 1) + ",\"note\":\"\"}";

const std::pair<const char*, std::string> kLedgers[] = {
    {"canonical lines", a + "\n" + b + "\n" + c + "\n"},
    {"no final line feed", a + "\n" + b + "\n" + c},
    {"CRLF lines", a + "\r\n" + b + "\r\n" + c + "\r\n"},
    {"some CRLF lines", a + "\n" + b + "\r\n" + c + "\n"},
    {"blank lines between", "\n" + a + "\n \n\n" + b + "\n\r\n" + c + "\n\n"},
    {"unreadable lines between", "junk\n" + a + "\n{\"issued\":1}\n" + b + "\n" + c + "\nx\n"},
    {"records not in the writer's layout", a + "\n" + b_spaced + "\n" + c + "\n"},
    {"a member at its default", a + "\n" + b_default_note + "\n" + c + "\n"},
};

TEST_F(LedgerUpdateCopy, RewriteIsWhatWritingEveryLineAfreshGives) {
  // Which record changes, if any: those before, at and after the change are
  // copied or written around it.
  const std::function<void(std::vector<Sale>&)> changes[] = {
      [](std::vector<Sale>&) {},
      [](std::vector<Sale>& s) { s.front().paid = 99; },
      [](std::vector<Sale>& s) { s[1].paid = 99; },
      [](std::vector<Sale>& s) { s.back().note = "late \"note\""; },
  };
  for (const auto& [what, text] : kLedgers) {
    for (std::size_t i = 0; i < std::size(changes); ++i) {
      write(kLedgerFile, text);
      const auto rewritten = update_ledger([&](std::vector<Sale>& sales) {
        changes[i](sales);
        return true;
      });
      ASSERT_TRUE(rewritten.has_value()) << what;
      EXPECT_EQ(read(kLedgerFile), rewritten_line_by_line(text, changes[i]))
          << what << ", change " << i;
    }
  }
}

TEST_F(LedgerUpdateCopy, NonCanonicalRecordsAreNormalised) {
  // The expectation above is computed; here it is spelt out.
  write(kLedgerFile, b_spaced + "\r\n" + b_default_note + "\n");
  ASSERT_TRUE(update_ledger([](std::vector<Sale>&) { return true; }).has_value());
  EXPECT_EQ(read(kLedgerFile), b + "\n" + b + "\n");
}

}  // namespace
}  // namespace vendor_ledger
