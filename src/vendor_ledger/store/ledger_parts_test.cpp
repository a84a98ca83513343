// The block reader against the whole-text reader, at every block size, so
// that lines, CRLFs and multi-byte characters split between blocks are read
// as if the file had been read at once.
#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/testing/test_directory.hpp"

namespace vendor_ledger {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

Sale sale(std::int64_t issued, std::string reference, std::string name) {
  Sale s;
  s.issued = issued;
  s.machine = "H-" + reference;
  s.name = std::move(name);
  s.reference = std::move(reference);
  s.plan = "perpetual";
  s.amount_cents = 500000;
  return s;
}

// How load_ledger read a ledger before it read in blocks: the whole text,
// all of it UTF-8 or nothing.
std::vector<Sale> whole_text_sales(std::string_view text) {
  if (!is_valid_utf8(text)) return {};
  std::vector<Sale> sales;
  for_each_line(text, [&](std::string_view line, bool) {
    if (is_blank(line)) return;
    if (auto parsed = parse_sale_line(line)) sales.push_back(std::move(*parsed));
  });
  return sales;
}

class LedgerBlocks : public InTemporaryDirectory {
 protected:
  static platform::File opened(const std::string& bytes) {
    write("ledger", bytes);
    auto file = platform::open_regular_file("ledger");
    EXPECT_TRUE(file.has_value());
    return file ? std::move(*file) : platform::File{};
  }
};

const Sale kAccented = sale(1, "A", "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC");
const Sale kPlain = sale(2, "B", "Customer B");

// Each text is read at every block size from one byte to past its length,
// so every line end, CRLF and character falls across a block boundary.
const std::pair<const char*, std::string> kTexts[] = {
    {"empty", ""},
    {"line feeds", sale_json(kAccented) + "\n" + sale_json(kPlain) + "\n"},
    {"CRLF lines", sale_json(kAccented) + "\r\n" + sale_json(kPlain) + "\r\n"},
    {"no final line feed", sale_json(kAccented) + "\n" + sale_json(kPlain)},
    {"lone carriage returns", "\r\r\n\r" + sale_json(kPlain) + "\r\n\r"},
    {"blank and unreadable lines",
     "\n \t\n\xC2\xA0\n{\"issued\":1}\nnot json\r\n" + sale_json(kPlain) + " \n"},
    {"record the quick reader declines",
     "{ \"issued\": 2, \"machine\": \"H-B\", \"name\": \"Customer B\", \"reference\": \"B\", "
     "\"plan\": \"perpetual\", \"amount_cents\": 500000 }\n"},
    {"invalid UTF-8 in the last line", sale_json(kAccented) + "\n" + "{\"x\":\"\xE6\x97\"}\n"},
    {"invalid UTF-8 in an unreadable line", sale_json(kPlain) + "\nab\xC3(cd\n"},
    {"invalid UTF-8 after the last line feed", sale_json(kPlain) + "\n\xF0\x9F\x98"},
    {"invalid UTF-8 in a record's name", sale_json(sale(3, "C", "bad \xFF name")) + "\n"},
};

TEST_F(LedgerBlocks, LinesAreThoseOfTheWholeTextAtEveryBlockSize) {
  for (const auto& [what, text] : kTexts) {
    Lines expected;
    for_each_line(text, [&](std::string_view line, bool ended) {
      expected.emplace_back(std::string(line), ended);
    });
    platform::File file = opened(text);
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
      Lines got;
      EXPECT_TRUE(for_each_line_in_blocks(file, block, [&](std::string_view line, bool ended) {
        got.emplace_back(std::string(line), ended);
        return true;
      }));
      EXPECT_EQ(got, expected) << what << ", blocks of " << block;
    }
  }
}

// Parts read one after another must give the lines of the whole file, each
// part but the last ending with a line feed, at any smallest part size.
TEST_F(LedgerBlocks, PartsSplitAtLineFeedsAndTogetherAreTheWhole) {
  std::string many;
  for (int i = 0; i < 50; ++i)
    many += sale_json(i % 2 ? kAccented : kPlain) + (i % 7 ? "\n" : "\r\n");
  const std::pair<const char*, std::string> texts[] = {
      {"many lines", many},
      {"one long line", std::string(5000, 'x')},
      {"a line feed only at the start", "\n" + std::string(5000, 'x')},
      {"no final line feed", many + "tail"},
  };
  for (const auto& [what, text] : texts) {
    Lines expected;
    for_each_line(text, [&](std::string_view line, bool ended) {
      expected.emplace_back(std::string(line), ended);
    });
    platform::File file = opened(text);
    for (const std::uint64_t smallest : {1u, 100u, 1000u, 3000u, 100000u}) {
      set_smallest_reading_part(smallest);
      for (const std::size_t parts : {1u, 2u, 3u, 4u}) {
        const auto ranges = split_at_lines(file, parts);
        ASSERT_TRUE(ranges.has_value());
        ASSERT_FALSE(ranges->empty());
        ASSERT_LE(ranges->size(), parts);
        EXPECT_EQ(ranges->front().begin, 0u);
        EXPECT_EQ(ranges->back().end, UINT64_MAX);
        Lines got;
        for (std::size_t k = 0; k < ranges->size(); ++k) {
          const FileRange range = (*ranges)[k];
          if (k + 1 < ranges->size()) {
            EXPECT_EQ(range.end, (*ranges)[k + 1].begin);
            EXPECT_EQ(text[range.end - 1], '\n') << what;
            EXPECT_GE(range.end - range.begin, smallest) << what;
          }
          EXPECT_TRUE(for_each_line_in_blocks(
              file, 64,
              [&](std::string_view line, bool ended) {
                got.emplace_back(std::string(line), ended);
                return true;
              },
              range));
        }
        EXPECT_EQ(got, expected) << what << ", " << parts << " parts of at least " << smallest;
        if (std::string_view(what) == "many lines" && smallest == 100) {
          EXPECT_EQ(ranges->size(), parts) << "a file of many lines splits as asked";
        }
      }
    }
  }
  set_smallest_reading_part(std::uint64_t{4} << 20);
}

TEST_F(LedgerBlocks, StopsWhenTheVisitSaysSo) {
  platform::File file = opened("a\nb\nc\n");
  std::vector<std::string> seen;
  EXPECT_TRUE(for_each_line_in_blocks(file, 1, [&](std::string_view line, bool) {
    seen.emplace_back(line);
    return line != "b";
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(LedgerBlocks, SalesAreThoseOfTheWholeTextAtEveryBlockSize) {
  for (const auto& [what, text] : kTexts) {
    const std::vector<Sale> expected = whole_text_sales(text);
    platform::File file = opened(text);
    for (std::size_t block = 1; block <= text.size() + 1; ++block) {
      EXPECT_EQ(read_sales_in_blocks(file, block), expected) << what << ", blocks of " << block;
    }
  }
}

TEST_F(LedgerBlocks, InvalidUtf8AnywhereEmptiesTheLedger) {
  // The whole-text comparison above could agree by both reading nothing;
  // here a ledger of good records must lose them all to one bad byte.
  const std::string good = sale_json(kAccented) + "\n" + sale_json(kPlain) + "\n";
  platform::File whole = opened(good);
  ASSERT_EQ(read_sales_in_blocks(whole, 3).size(), 2u);
  for (const std::string& bad :
       {"\xFF\n" + good, good + "\xC3", sale_json(kPlain) + "\xE6\x97\n"}) {
    platform::File file = opened(bad);
    EXPECT_TRUE(read_sales_in_blocks(file, 3).empty()) << bad;
  }
}

// The count matters beyond speed: a caller that asks for one thread must
// get one, and its callbacks are then never called at once.
TEST(ReadingThreads, AreThoseAskedForOrOnePerCoreUpToFour) {
  EXPECT_EQ(reading_threads(1), 1u);
  EXPECT_EQ(reading_threads(3), 3u);
  EXPECT_EQ(reading_threads(9), 9u);
  const std::size_t cores = std::thread::hardware_concurrency();
  EXPECT_EQ(reading_threads(0), cores == 0 ? 1u : std::min<std::size_t>(cores, 4));
}

}  // namespace
}  // namespace vendor_ledger
