// Where the writers put what they write, when the place is not what it
// seems: a ledger reached through a symbolic link, one that belongs to
// another user, a disk that fills up part-way through a rewrite.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <functional>
#include <tuple>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

// A file that no lock guards gets a temporary name of each writer's own,
// beside it, that fits wherever its own name fits.
TEST(OwnTemporaryPath, UniqueBesideTheFileAndNeverTooLong) {
  EXPECT_NE(own_temporary_path("receipt-CM-1.txt"), own_temporary_path("receipt-CM-1.txt"));
  EXPECT_TRUE(own_temporary_path("receipt-CM-1.txt").starts_with("receipt-CM-1.txt."));
  EXPECT_TRUE(own_temporary_path("out/receipt-CM-1.txt").starts_with("out/receipt-CM-1.txt."));
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "\u00e9";  // 254 bytes
  for (const std::string& name : {std::string(255, 'A'), accented}) {
    const std::string temp = own_temporary_path("folder/" + name);
    ASSERT_TRUE(temp.starts_with("folder/"));
    const std::string own = temp.substr(7);
    EXPECT_LE(own.size(), 255u);
    EXPECT_TRUE(own.ends_with(".tmp"));
    EXPECT_TRUE(is_valid_utf8(own)) << own;  // cut between characters
    EXPECT_EQ(own.substr(0, 10), name.substr(0, 10));
  }
}

class LedgerPlaces : public InTemporaryDirectory {
 protected:
  const Sale a_ = test_sale(1, "A"), b_ = test_sale(2, "B");
};

#ifndef _WIN32  // Windows makes symbolic links only for some users, and has no owners to copy

auto mark_a_paid() {
  return update_first_sale([](const Sale& s) { return s.reference == "A"; },
                           [](Sale& s) { return s.paid = 42, true; });
}

Sale paid(Sale s) {
  s.paid = 42;
  return s;
}

TEST_F(LedgerPlaces, WritersChangeTheFileALinkLeadsToAndKeepTheLink) {
  // A ledger kept in a synced folder, linked from the working folder.
  fs::create_directory("Sync");
  write("Sync/keys-issued.jsonl", test_line(a_));
  fs::create_directory("work");
  fs::create_symlink("../Sync/keys-issued.jsonl", "work/keys-issued.jsonl");
  fs::current_path("work");

  // One after another, each on what the one before left.
  const std::vector<Sale> one = {paid(a_)}, two = {paid(a_), b_};
  const std::tuple<const char*, std::function<bool()>, std::vector<Sale>> writers[] = {
      {"mark paid", [] { return mark_a_paid().has_value(); }, one},
      {"append", [&] { return append_sale(b_).has_value(); }, two},
      {"rewrite all",
       [] { return update_ledger([](std::vector<Sale>&) { return true; }).has_value(); }, two},
      {"save", [&] { return save_ledger(std::vector<Sale>{paid(a_), b_}).has_value(); }, two},
  };
  for (const auto& [what, write_it, wanted] : writers) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(write_it());
    EXPECT_TRUE(fs::is_symlink(kLedgerFile));
    std::string lines;
    for (const Sale& s : wanted) lines += test_line(s);
    EXPECT_EQ(read("../Sync/keys-issued.jsonl"), lines);
    EXPECT_EQ(load_ledger(), wanted);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
    EXPECT_FALSE(fs::exists(fs::symlink_status("../Sync/keys-issued.jsonl.tmp")));
  }
}

TEST_F(LedgerPlaces, ALinkThatLeadsNowhereIsAnErrorAtOnce) {
  fs::create_symlink("/nowhere/keys-issued.jsonl", kLedgerFile);
  const std::string said = "keys-issued.jsonl is a link to /nowhere/keys-issued.jsonl, which does not exist";
  const auto appended = append_sale(a_);
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().kind, IoErrorKind::broken_link);
  EXPECT_EQ(appended.error().text, said);
  const auto marked = mark_a_paid();
  ASSERT_FALSE(marked.has_value());
  EXPECT_EQ(marked.error().text, said);
  const auto saved = save_ledger(std::vector<Sale>{a_});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, said);
  EXPECT_TRUE(fs::is_symlink(kLedgerFile));
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
}

TEST_F(LedgerPlaces, TheNewLedgerKeepsTheOldOnesOwnerGroupAndMode) {
  // Root marks a sale paid in the seller's ledger: the seller must still own it.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  write(kLedgerFile, test_line(a_) + test_line(b_));
  ASSERT_EQ(::chown(kLedgerFile, 4321, 4322), 0);
  ASSERT_EQ(::chmod(kLedgerFile, 0640), 0);
  ASSERT_TRUE(mark_a_paid().has_value());
  struct stat after {};
  ASSERT_EQ(::stat(kLedgerFile, &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 4322u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(read(kLedgerFile), test_line(paid(a_)) + test_line(b_));
}

TEST_F(LedgerPlaces, AnOwnerTheSystemWillNotGiveFailsTheRewrite) {
  // Another user who may write the folder and the ledger, but may not give
  // a file to the ledger's owner: the rewrite fails and changes nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play another user";
  const std::string before = test_line(a_) + test_line(b_);
  write(kLedgerFile, before);
  ASSERT_EQ(::chown(kLedgerFile, 4321, 4321), 0);
  ASSERT_EQ(::chmod(kLedgerFile, 0666), 0);
  ASSERT_EQ(::chmod(".", 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const auto marked = mark_a_paid();
    ::_exit(!marked.has_value() && marked.error().text == "Operation not permitted (os error 1)"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite did not fail as it should";
  EXPECT_EQ(read(kLedgerFile), before);
  struct stat after {};
  ASSERT_EQ(::stat(kLedgerFile, &after), 0);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
}

TEST_F(LedgerPlaces, ARewriteThatRunsOutOfRoomLeavesNoTemporaryFile) {
  // A file-size limit stops the temporary file's writes as a full disk would.
  // Ignored, SIGXFSZ lets the write fail with EFBIG instead of ending us.
  std::string before;
  for (int i = 0; i < 2000; ++i) before += test_line(test_sale(i, "R" + std::to_string(i)));
  write(kLedgerFile, before);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit room = saved;
  room.rlim_cur = before.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &room), 0);
  const auto marked = update_first_sale([](const Sale& s) { return s.reference == "R1999"; },
                                        [](Sale& s) { return s.paid = 42, true; });
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(marked.has_value());
  EXPECT_EQ(marked.error().text, "File too large (os error 27)");
  EXPECT_EQ(read(kLedgerFile), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
}

#endif

}  // namespace
}  // namespace vendor_ledger
