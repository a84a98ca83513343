// A rewrite writes anew only the lines of the records it changes: every
// other line, whatever its layout, stays byte for byte, and the changed line
// keeps every member it had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/testing/ledger_layouts.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

// The ledger's lines, each with its line end, the last one as it stands.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t taken = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  return lines;
}

class LedgerRewrite : public InTemporaryDirectory {};

const Sale kA = test_sale(1, "A"), kB = test_sale(2, "B"), kC = test_sale(3, "C");
const std::string a = sale_json(kA), b = sale_json(kB), c = sale_json(kC);

TEST_F(LedgerRewrite, OnlyTheChangedRecordsLineChanges) {
  // Which record changes, if any: those before, at and after the change are
  // copied around it.
  const std::function<std::size_t(std::vector<Sale>&)> changes[] = {
      [](std::vector<Sale>&) { return std::size_t(-1); },
      [](std::vector<Sale>& s) { return s.front().paid = 99, 0; },
      [](std::vector<Sale>& s) { return s[1].paid = 99, 1; },
      [](std::vector<Sale>& s) { return s.back().note = "late \"note\"", 2; },
  };
  for (const auto& [what, text] : three_records_in_every_layout(a, b, c)) {
    for (std::size_t i = 0; i < std::size(changes); ++i) {
      SCOPED_TRACE(std::string(what) + ", change " + std::to_string(i));
      write(kLedgerFile, text);
      std::vector<Sale> wanted;
      std::size_t changed = 0;
      const auto rewritten = update_ledger([&](std::vector<Sale>& sales) {
        changed = changes[i](sales);
        wanted = sales;
        return true;
      });
      ASSERT_TRUE(rewritten.has_value()) << rewritten.error().text;
      EXPECT_TRUE(*rewritten);
      EXPECT_EQ(load_ledger(), wanted);

      const auto before = lines_of(text), after = lines_of(read(kLedgerFile));
      ASSERT_EQ(after.size(), before.size());
      std::size_t record = 0;
      for (std::size_t k = 0; k < before.size(); ++k) {
        std::string_view line = before[k];
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const bool is_record = parse_sale_line(line).has_value();
        const bool last = k + 1 == before.size();
        if (!is_record || record++ != changed) {
          // The last line gains a line feed when it had none.
          EXPECT_EQ(after[k], before[k] + (last && !before[k].ends_with('\n') ? "\n" : ""));
          continue;
        }
        // The changed line keeps its line end; in the writer's layout it is
        // the writer's line.
        const bool crlf = before[k].ends_with("\r\n");
        EXPECT_TRUE(after[k].ends_with(crlf ? "\r\n" : "\n"));
        if (line == sale_json(parse_sale_line(line).value())) {
          EXPECT_EQ(after[k], sale_json(wanted[changed]) + (crlf ? "\r\n" : "\n"));
        }
      }
    }
  }
}

TEST_F(LedgerRewrite, TheChangedLineKeepsEveryMemberItHad) {
  // Spelt out: members this program does not know, spacing, member order, a
  // null in the field that changes, and a CRLF stay as they were.
  const std::string loose =
      R"({ "vat_number": "ZA-4120", "issued": 2, "machine": "H-B", "name": "Zo\u00eb B", )"
      R"("reference": "B", "plan": "yearly", "paid": null, "amount_cents": 150000 })";
  const std::string no_paid =
      R"({"reference":"B","issued":2,"machine":"H-B","name":"Zoë B","plan":"yearly",)"
      R"("amount_cents":150000,"invoice":{"no":"INV-7","lines":[1,"}"]}})";
  const std::string array = R"([2,"H-B","Zoë B","B","yearly",null,150000])";
  const std::pair<std::string, std::string> cases[] = {
      {loose,
       R"({ "vat_number": "ZA-4120", "issued": 2, "machine": "H-B", "name": "Zo\u00eb B", )"
       R"("reference": "B", "plan": "yearly", "paid": 42, "amount_cents": 150000 })"},
      {no_paid, no_paid.substr(0, no_paid.size() - 1) + ",\"paid\":42}"},
      {array, sale_json([] {
         Sale s = kB;
         s.paid = 42;
         return s;
       }())},
  };
  for (const auto& [line, wanted] : cases) {
    write(kLedgerFile, "# kept\r\n" + line + "\r\n" + a + "\n");
    const auto rewritten = update_first_sale([](const Sale& s) { return s.reference == "B"; },
                                             [](Sale& s) { return s.paid = 42, true; });
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error().text;
    EXPECT_EQ(read(kLedgerFile), "# kept\r\n" + wanted + "\r\n" + a + "\n");
  }
}

}  // namespace
}  // namespace vendor_ledger
