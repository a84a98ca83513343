/*
 * Checks which file names count as a ledger's conflict copies or look-alikes, and which of them
 * the folder listing returns. The two name tables pass each name to is_conflict_copy_name or
 * is_look_alike_name and compare the answer with the one beside it. The fixture tests write empty
 * files into a temporary directory, then call find_conflict_copies and find_look_alikes, with or
 * without a folder in the options. With no options, a copy's path is its bare name. The link tests
 * run only off Windows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/test_directory.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

// The 15-character limit in is_computer_named is tested at its edge: ABCDEFGHIJKLMNO (15) passes
// and ABCDEFGHIJKLMNOP (16) fails. "PC-2" passes because hyphens and digits are allowed once there
// is at least one upper-case letter.
TEST(ConflictCopyName, EachServicesNamesAndNothingElse) {
  const std::pair<const char*, bool> cases[] = {
      {"keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl", true},
      {"keys-issued (Desk's conflicted copy 2026-12-13).jsonl", true},
      {"keys-issued (Desk's conflicted copy 2026-12-13 (1)).jsonl", true},
      {"keys-issued (conflicted copy 2026-12-13 101500).jsonl", true},
      {"keys-issued-DESKTOP-ABC.jsonl", true},
      // A computer's name as Windows gives it: upper case, at most 15.
      {"keys-issued-ABCDEFGHIJKLMNO.jsonl", true},
      {"keys-issued-ABCDEFGHIJKLMNOP.jsonl", false},
      {"keys-issued-PC-2.jsonl", true},
      // A seller's own files named like one, and names in another case.
      {"keys-issued-laptop.jsonl", false},
      {"keys-issued-backup.jsonl", false},
      {"keys-issued-test.jsonl", false},
      {"keys-issued-Desktop-ABC.jsonl", false},
      // The ledger itself, its temporary file, a merged copy.
      {"keys-issued.jsonl", false},
      {"keys-issued.jsonl.tmp", false},
      {"keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl.merged", false},
      // Near misses: a seller's own archive, other files, broken patterns.
      {"keys-issued-2025.jsonl", false},
      {"keys-issued-.jsonl", false},
      {"keys-issued-A-NAME-FAR-TOO-LONG.jsonl", false},
      {"keys-issued-DESK TOP.jsonl", false},
      {"keys-issued.sync-conflict-2026121-101500-ABCDEF1.jsonl", false},
      {"keys-issued.sync-conflict-20261213-101500-abcdef1.jsonl", false},
      {"keys-issued.sync-conflict-20261213-101500-ABCDEF1.txt", false},
      {"keys-issued (copy 2026-12-13).jsonl", false},
      {"other (conflicted copy 2026-12-13 101500).jsonl", false},
      {"receipt-CM-J234A.txt", false},
  };
  // Streaming the name makes a failed expectation show which case broke.
  for (const auto& [name, copy] : cases) EXPECT_EQ(is_conflict_copy_name(name), copy) << name;
}

// A look-alike has a non-empty middle between "keys-issued" and ".jsonl" and is no copy. So the
// bare ledger, whose middle is empty, is excluded, and so are .tmp and .merged names, which do not
// end in .jsonl.
TEST(ConflictCopyName, ALookAlikeIsNamedLikeTheLedgerButNotAsACopy) {
  const std::pair<const char*, bool> cases[] = {
      {"keys-issued-backup.jsonl", true},
      {"keys-issued-test.jsonl", true},
      {"keys-issued-2025.jsonl", true},
      {"keys-issued-ABCDEFGHIJKLMNOP.jsonl", true},
      {"keys-issued.sync-conflict-20261213-101500-abcdef1.jsonl", true},
      {"keys-issued copy.jsonl", true},
      // Copies, the ledger itself, and names of other forms.
      {"keys-issued-DESKTOP-ABC.jsonl", false},
      {"keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl", false},
      {"keys-issued (conflicted copy 2026-12-13 101500).jsonl", false},
      {"keys-issued.jsonl", false},
      {"keys-issued.jsonl.tmp", false},
      {"keys-issued-backup.jsonl.merged", false},
      {"sales.jsonl", false},
  };
  for (const auto& [name, look_alike] : cases) {
    EXPECT_EQ(is_look_alike_name(name), look_alike) << name;
  }
}

class FindConflictCopies : public InTemporaryDirectory {};

// Of the four files, only LAPTOP passes the upper-case computer-name rule. The ledger itself is
// neither a copy nor a look-alike.
TEST_F(FindConflictCopies, ALookAlikeIsFoundOnlyAsOne) {
  write("keys-issued.jsonl", "");
  write("keys-issued-backup.jsonl", "");
  write("keys-issued-test.jsonl", "");
  write("keys-issued-LAPTOP.jsonl", "");
  EXPECT_EQ(find_conflict_copies(),
            (std::vector<ConflictCopy>{{"keys-issued-LAPTOP.jsonl", "keys-issued-LAPTOP.jsonl"}}));
  EXPECT_EQ(find_look_alikes(),
            (std::vector<ConflictCopy>{{"keys-issued-backup.jsonl", "keys-issued-backup.jsonl"},
                                       {"keys-issued-test.jsonl", "keys-issued-test.jsonl"}}));
  // A folder that cannot be listed gives an empty list rather than an error, because
  // find_look_alikes drops the failure.
  EXPECT_EQ(find_look_alikes({.folder = "no-such-folder"}), std::vector<ConflictCopy>{});
}

// The copies come back sorted by name, not in the order they were written. '-' (0x2D) sorts before
// '.' (0x2E), so the LAPTOP copy comes before the .sync-conflict one.
TEST_F(FindConflictCopies, BesideTheLedgerInNameOrder) {
  // Asked before any file exists, the listing finds nothing.
  EXPECT_TRUE(find_conflict_copies().empty());
  write("keys-issued.jsonl", "");
  write("keys-issued-LAPTOP.jsonl", "");
  write("keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl", "");
  write("keys-issued.jsonl.tmp", "");
  write("keys-issued-LAPTOP.jsonl.merged", "");
  EXPECT_EQ(find_conflict_copies(),
            (std::vector<ConflictCopy>{{"keys-issued-LAPTOP.jsonl", "keys-issued-LAPTOP.jsonl"},
                                       {"keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl",
                                        "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl"}}));
}

// The folder "books" is not ".", so each path is the folder, then "/", then the name. The names
// themselves stay bare.
TEST_F(FindConflictCopies, InTheFolderTheOptionsName) {
  fs::create_directory("books");
  write("books/keys-issued (conflicted copy 2026-12-13 101500).jsonl", "");
  // This file sits in the current folder, so a search in "books" must not return it.
  write("keys-issued-LAPTOP.jsonl", "");  // beside another folder's ledger
  EXPECT_EQ(find_conflict_copies({.folder = "books"}),
            (std::vector<ConflictCopy>{{"keys-issued (conflicted copy 2026-12-13 101500).jsonl",
                                        "books/keys-issued (conflicted copy 2026-12-13 101500).jsonl"}}));
}

#ifndef _WIN32
// The test expects the copies beside the link's target, not beside the link. Each returned path is
// expected to run through the canonical target folder.
TEST_F(FindConflictCopies, BesideTheFileALinkLeadsTo) {
  fs::create_directory("synced");
  write("synced/keys-issued.jsonl", "");
  write("synced/keys-issued-DESKTOP-ABC.jsonl", "");
  write("keys-issued-LAPTOP.jsonl", "");  // beside the link: not the synced ledger's
  fs::create_symlink("synced/keys-issued.jsonl", "keys-issued.jsonl");
  const auto copies = find_conflict_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].name, "keys-issued-DESKTOP-ABC.jsonl");
  EXPECT_EQ(copies[0].path, (fs::canonical("synced") / "keys-issued-DESKTOP-ABC.jsonl").string());
}

// The test expects nothing here, even though a copy-named file sits beside the dangling link.
TEST_F(FindConflictCopies, NoneBesideALinkThatLeadsNowhere) {
  write("keys-issued-LAPTOP.jsonl", "");
  fs::create_symlink("gone/keys-issued.jsonl", "keys-issued.jsonl");
  EXPECT_TRUE(find_conflict_copies().empty());
}
#endif

}  // namespace
}  // namespace vendor_ledger
