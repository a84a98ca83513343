/*
 * Tests merge_copy end to end in a temporary folder: each case writes a ledger and one conflict
 * copy, checks that find_conflict_copies sees it, compares it with compare_copy_file, merges it,
 * and checks that what the merge took is what the comparison said, the ledger's bytes afterwards
 * and the copy's rename to merged_name. Further tests cover the same copy merged twice, a rewrite
 * that cannot be made, a ledger that is not UTF-8, a copy that is a folder or absent, and the
 * ledger offered as a copy by another path, a symbolic link or a hard link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

// Five sales that differ in time and code. kD and kE appear only in copies, so they stand for
// sales the ledger lacks.
const Sale kA = test_sale(1'700'000'000, "CM-AAAA1");
const Sale kB = test_sale(1'700'000'100, "CM-BBBB2");
const Sale kC = test_sale(1'700'000'200, "CM-CCCC3");
const Sale kD = test_sale(1'700'000'300, "CM-DDDD4");
const Sale kE = test_sale(1'700'000'400, "CM-EEEE5");

std::string line(const Sale& s) { return test_line(s); }

// One merge: sales, payments and other_stamps are the expected counts in merged->taken, and merged
// is the ledger's exact bytes once the merge is done.
struct MergeCase {
  const char* what;
  const char* copy_name;
  std::string ledger, copy;  // an empty ledger: none at all
  std::string merged;  // the ledger afterwards
  std::size_t sales, payments, other_stamps;
  std::vector<std::uint64_t> unread;  // the copy's lines never taken in
};

std::vector<MergeCase> merge_cases() {
  return {
      {"one side recorded a sale, the other marked one paid",
       "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl",
       line(kA) + line(kB) + line(kC), line(paid(kA, 7)) + line(kB),
       line(paid(kA, 7)) + line(kB) + line(kC), 0, 1, 0, {}},
      {"the copy's sales the ledger lacks, in the copy's order",
       "keys-issued (Desk's conflicted copy 2026-12-13).jsonl", line(kA) + line(kB),
       line(kA) + line(kE) + line(kB) + line(paid(kD, 9)),
       line(kA) + line(kB) + line(kE) + line(paid(kD, 9)), 2, 0, 0, {}},
      {"a sale paid on both sides keeps the ledger's stamp; a note is never copied",
       "keys-issued (conflicted copy 2026-12-13 101500).jsonl",
       line(kA) + line(paid(kB, 42)) + line(kC),
       line(paid(kA, 7)) + line(paid(kB, 99)) + "paid in cash, see the book\n" + line(kD),
       line(paid(kA, 7)) + line(paid(kB, 42)) + line(kC) + line(kD), 1, 1, 1, {3}},
      {"a sale the copy holds twice and the ledger once; a ledger ending mid-line",
       "keys-issued-DESKTOP-ABC.jsonl", sale_json(kA), line(kA) + line(kA),
       line(kA) + line(kA), 1, 0, 0, {}},
      {"CRLF lines: the ledger's stay as they are, the copy's come in with line feeds",
       "keys-issued-LAPTOP.jsonl", sale_json(kA) + "\r\n\r\n" + sale_json(kB) + "\r\n",
       sale_json(kA) + "\r\n" + sale_json(paid(kB, 5)) + "\r\n" + sale_json(kC) + "\r\n",
       sale_json(kA) + "\r\n\r\n" + sale_json(paid(kB, 5)) + "\r\n" + line(kC), 1, 1, 0, {}},
      {"nothing new: the ledger stays byte for byte",
       "keys-issued.sync-conflict-20261213-101501-ZZZZZZ9.jsonl",
       line(paid(kA, 3)) + "a note\n" + line(kB), line(kA) + line(kB),
       line(paid(kA, 3)) + "a note\n" + line(kB), 0, 0, 0, {}},
      {"no ledger yet", "keys-issued-LAPTOP.jsonl", "", line(kA) + line(kB),
       line(kA) + line(kB), 2, 0, 0, {}},
      // Each payment goes into its own line whatever order the copy holds
      // them in: edits out of file order would join two records.
      {"the ledger's sales in another order, each paid", "keys-issued-LAPTOP.jsonl",
       line(kA) + line(kB) + line(kC), line(paid(kC, 3)) + line(paid(kA, 1)) + line(paid(kB, 2)),
       line(paid(kA, 1)) + line(paid(kB, 2)) + line(paid(kC, 3)), 0, 3, 0, {}},
      {"a sale the ledger holds twice, paid once in the copy: the first line is stamped",
       "keys-issued-LAPTOP.jsonl", line(kA) + line(kB) + line(kA),
       line(paid(kA, 4)) + line(kB), line(paid(kA, 4)) + line(kB) + line(kA), 0, 1, 0, {}},
  };
}

class MergeCopy : public InTemporaryDirectory {};

// The cases share one folder and several share a copy name, so each case ends by removing its
// merged copy; otherwise the no-replace rename of the next case with that name would fail.
TEST_F(MergeCopy, EachServicesCopyTakenInOnce) {
  for (const MergeCase& c : merge_cases()) {
    SCOPED_TRACE(c.what);
    if (c.ledger.empty()) {
      fs::remove(kLedgerFile);
    } else {
      write(kLedgerFile, c.ledger);
    }
    write(c.copy_name, c.copy);
    // With the ledger just written, the one copy must be the only thing found, so the merge below
    // is of the file that would be found in use.
    ASSERT_EQ(find_conflict_copies(), (std::vector<ConflictCopy>{{c.copy_name, c.copy_name}}));

    const auto news = compare_copy_file(c.copy_name);
    ASSERT_TRUE(news.has_value());
    const auto merged = merge_copy(c.copy_name);
    ASSERT_TRUE(merged.has_value()) << merged.error().text;
    // The comparison is made before the merge and must equal what the merge took, so the news
    // shown for a copy is what merging it does.
    EXPECT_EQ(merged->taken, *news);  // what was said is what was done
    EXPECT_EQ(merged->taken.sales.size(), c.sales);
    EXPECT_EQ(merged->taken.payments.size(), c.payments);
    EXPECT_EQ(merged->taken.other_stamps.size(), c.other_stamps);
    std::vector<std::uint64_t> unread;
    for (const UnreadLine& u : merged->taken.unread) unread.push_back(u.number);
    EXPECT_EQ(unread, c.unread);
    // Only new sales and payments rewrite the ledger; a copy holding nothing but other stamps or
    // unread lines leaves it as it was.
    EXPECT_EQ(merged->written.changed, c.sales + c.payments > 0);
    // When afterwards holds a problem, merge_copy returns before the rename, so the rename checks
    // below rely on this.
    EXPECT_FALSE(merged->written.afterwards.has_value());
    EXPECT_EQ(read(kLedgerFile), c.merged);

    // The copy is kept under its new name, out of the next look, and holds
    // nothing the ledger lacks.
    EXPECT_EQ(merged->renamed_to, merged_name(c.copy_name));
    EXPECT_FALSE(merged->not_renamed.has_value());
    EXPECT_FALSE(fs::exists(c.copy_name));
    EXPECT_EQ(read(merged_name(c.copy_name)), c.copy);
    EXPECT_TRUE(find_conflict_copies().empty());
    // Read again after the merge, the renamed copy holds nothing new: every sale and payment it
    // held is now in the ledger.
    const auto again = compare_copy_file(merged_name(c.copy_name));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->anything_new());
    // The rewrite's temporary file does not outlive a successful merge.
    EXPECT_FALSE(fs::exists(kLedgerTempFile));
    fs::remove(merged_name(c.copy_name));
  }
}

// The second merge compares equal and writes nothing, and its rename must fail because the first
// merge's file already has the name.
TEST_F(MergeCopy, TheSameCopyTwiceTakesNothingTheSecondTime) {
  write(kLedgerFile, line(kA));
  const std::string copy = "keys-issued-LAPTOP.jsonl";
  write(copy, line(paid(kA, 8)) + line(kB));
  ASSERT_TRUE(merge_copy(copy).has_value());
  const std::string once = read(kLedgerFile);
  EXPECT_EQ(once, line(paid(kA, 8)) + line(kB));
  // The sync service brings the same copy back.
  write(copy, line(paid(kA, 8)) + line(kB));
  const auto twice = merge_copy(copy);
  ASSERT_TRUE(twice.has_value());
  EXPECT_FALSE(twice->taken.anything_new());
  EXPECT_FALSE(twice->written.changed);
  EXPECT_EQ(read(kLedgerFile), once);
  // The first one's merged name is taken: that copy is never replaced.
  EXPECT_FALSE(twice->renamed_to.has_value());
  ASSERT_TRUE(twice->not_renamed.has_value());
  EXPECT_EQ(twice->not_renamed->kind, IoErrorKind::exists);
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(MergeCopy, AFailedRewriteLeavesLedgerAndCopyAsTheyWere) {
  write(kLedgerFile, line(kA));
  const std::string copy = "keys-issued-LAPTOP.jsonl";
  write(copy, line(kA) + line(kB));
  fs::create_directory(kLedgerTempFile);  // the new ledger cannot be made
  // The merge fails at the rewrite, before any rename, so both files keep their bytes and no
  // merged name appears.
  const auto merged = merge_copy(copy);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(read(kLedgerFile), line(kA));
  EXPECT_EQ(read(copy), line(kA) + line(kB));
  EXPECT_FALSE(fs::exists(merged_name(copy)));
}

// read_records marks this ledger invalid, and the merge stops before it compares or writes
// anything.
TEST_F(MergeCopy, ALedgerThatIsNotUtf8IsNotMergedInto) {
  write(kLedgerFile, line(kA) + "\xFF\n");
  const std::string copy = "keys-issued-LAPTOP.jsonl";
  write(copy, line(kB));
  const auto merged = merge_copy(copy);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().kind, IoErrorKind::invalid_data);
  EXPECT_EQ(read(kLedgerFile), line(kA) + "\xFF\n");
  EXPECT_TRUE(fs::exists(copy));
}

// A folder at the copy's name and a name with no file both fail when the copy is read, before the
// ledger is touched.
TEST_F(MergeCopy, ACopyThatIsNotAFileIsAnError) {
  write(kLedgerFile, line(kA));
  fs::create_directory("keys-issued-LAPTOP.jsonl");
  EXPECT_FALSE(merge_copy("keys-issued-LAPTOP.jsonl").has_value());
  EXPECT_FALSE(merge_copy("keys-issued-GONE.jsonl").has_value());
  EXPECT_FALSE(compare_copy_file("keys-issued-LAPTOP.jsonl").has_value());
  EXPECT_EQ(read(kLedgerFile), line(kA));
}

// `merge *.jsonl` names the ledger too: renamed away as a copy with
// nothing new, it would take every sale with it.
TEST_F(MergeCopy, TheLedgerItselfIsRefusedByAnyName) {
  const std::string ledger = line(kA) + line(kB);
  write(kLedgerFile, ledger);
  fs::create_directory("sub");
  // The second path reaches the ledger through a subfolder; the check compares the file's
  // identity, not its name, so it is refused as well.
  std::vector<std::string> names = {kLedgerFile, "sub/../keys-issued.jsonl"};
#ifndef _WIN32
  fs::create_symlink(kLedgerFile, "keys-issued-LINK.jsonl");
  // A hard link has the ledger's identity under another name, and a symbolic link opens to the
  // ledger's file.
  fs::create_hard_link(kLedgerFile, "keys-issued-HARD.jsonl");
  names.insert(names.end(), {"keys-issued-LINK.jsonl", "keys-issued-HARD.jsonl"});
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto merged = merge_copy(name);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().kind, IoErrorKind::same_file);
    EXPECT_EQ(merged.error().text, name + " is the ledger itself, not a copy of it");
    EXPECT_EQ(read(kLedgerFile), ledger);
    // A refusal comes before the rename, so each name still stands and nothing is renamed.
    EXPECT_TRUE(fs::exists(name));
    EXPECT_FALSE(fs::exists(merged_name(name)));
  }
}

#ifndef _WIN32
// The ledger is a link here: the file it leads to, named directly, is the file the ledger opens,
// so it is refused.
TEST_F(MergeCopy, TheFileTheLedgerLinkLeadsToIsRefusedAsACopy) {
  fs::create_directory("synced");
  write("synced/keys-issued.jsonl", line(kA));
  fs::create_symlink("synced/keys-issued.jsonl", kLedgerFile);
  const auto merged = merge_copy("synced/keys-issued.jsonl");
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().kind, IoErrorKind::same_file);
  EXPECT_EQ(read("synced/keys-issued.jsonl"), line(kA));
  EXPECT_TRUE(fs::is_symlink(kLedgerFile));
  EXPECT_FALSE(fs::exists("synced/keys-issued.jsonl.merged"));
}

// The copy lies beside the link's target and is found there; the rewrite changes the target's
// bytes and leaves the link itself in place.
TEST_F(MergeCopy, ThroughALinkTheFileItLeadsToIsMergedAndTheLinkStays) {
  fs::create_directory("synced");
  write("synced/keys-issued.jsonl", line(kA));
  write("synced/keys-issued-DESKTOP-ABC.jsonl", line(kA) + line(kB));
  fs::create_symlink("synced/keys-issued.jsonl", kLedgerFile);
  const auto copies = find_conflict_copies();
  ASSERT_EQ(copies.size(), 1u);
  const auto merged = merge_copy(copies[0].path);
  ASSERT_TRUE(merged.has_value()) << merged.error().text;
  EXPECT_TRUE(fs::is_symlink(kLedgerFile));
  EXPECT_EQ(read("synced/keys-issued.jsonl"), line(kA) + line(kB));
  EXPECT_TRUE(fs::exists("synced/keys-issued-DESKTOP-ABC.jsonl.merged"));
}
#endif

}  // namespace
}  // namespace vendor_ledger
