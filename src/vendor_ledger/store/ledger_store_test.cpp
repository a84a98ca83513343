// The store on real files, in a fresh directory per test.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>

#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

// What the system says when a file is wanted where a directory stands.
#ifdef _WIN32
const std::string kDirectoryInTheWay = platform::os_error(ERROR_ACCESS_DENIED).text;
#else
// Elsewhere the expected message is written out in full, text and code, so these tests also pin
// how an OS error is worded.
const std::string kDirectoryInTheWay = "Is a directory (os error 21)";
#endif

// Tests name kLedgerFile and kLedgerTempFile relative to the current directory, so a test that
// changes directory moves where the store looks.
class LedgerStore : public InTemporaryDirectory {};

TEST_F(LedgerStore, AbsentLedgerLoadsEmptyAndIsNotCreated) {
  EXPECT_TRUE(load_ledger().empty());
  // Loading an absent ledger must not create it.
  EXPECT_FALSE(fs::exists(kLedgerFile));
}

TEST_F(LedgerStore, LoadCutsLinesAndSkipsWhatIsNotARecord) {
  const Sale a = test_sale(1, "A"), b = test_sale(2, "B"), c = test_sale(3, "C"), d = test_sale(4, "D");
  // Each case must load exactly a then b: c and d appear only on spoiled lines (glued together,
  // followed by text, or behind the byte-order mark), so they must be skipped.
  const std::pair<const char*, std::string> cases[] = {
      {"line feeds", test_line(a) + test_line(b)},
      {"CRLF lines", sale_json(a) + "\r\n" + sale_json(b) + "\r\n"},
      {"no final line feed", test_line(a) + sale_json(b)},
      {"last line with a carriage return only", test_line(a) + sale_json(b) + "\r"},
      {"blank lines", "\n  \t\n\r\n" + test_line(a) + "\xC2\xA0\xE3\x80\x80\n\n" + test_line(b) + "\r\n"},
      {"unreadable lines between",
       "not json\n" + test_line(a) + "{\"issued\":1}\n" + sale_json(c) + sale_json(d) + "\n" +
           sale_json(c) + " trailing\n" + test_line(b) + "{\"issued\":"},
      {"a byte-order mark spoils only the first line", "\xEF\xBB\xBF" + test_line(c) + test_line(a) + test_line(b)},
  };
  for (const auto& [what, content] : cases) {
    write(kLedgerFile, content);
    EXPECT_EQ(load_ledger(), (std::vector<Sale>{a, b})) << what;
  }
}

TEST_F(LedgerStore, ALedgerThatIsNotUtf8LoadsEmpty) {
  // One line that is not UTF-8 makes the whole ledger load empty, unlike a line that is merely not
  // a record, which is skipped.
  write(kLedgerFile, test_line(test_sale(1, "A")) + "{\"issued\":1,\"note\":\"\xFF\"}\n" + test_line(test_sale(2, "B")));
  EXPECT_TRUE(load_ledger().empty());
}

TEST_F(LedgerStore, ALedgerThatIsNotARegularFileLoadsEmptyWithoutBlocking) {
  fs::create_directory(kLedgerFile);
  EXPECT_TRUE(load_ledger().empty());
  fs::remove(kLedgerFile);

#ifndef _WIN32  // Windows has no FIFOs, nor devices among a folder's files.
  // No process writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo(kLedgerFile, 0600), 0);
  EXPECT_TRUE(load_ledger().empty());  // would block forever if opened for a plain read
  fs::remove(kLedgerFile);

  fs::create_symlink("/dev/zero", kLedgerFile);
  EXPECT_TRUE(load_ledger().empty());  // would read forever
#endif
}

TEST_F(LedgerStore, SaveWritesOneLinePerRecordAndNoTemporaryFileRemains) {
  write(kLedgerFile, "old content\n");
  // A leftover temporary file must not stop a save; it is gone once the save is done.
  write(kLedgerTempFile, "left over from a failed rewrite");
  Sale paid = test_sale(3, "C");
  paid.paid = 99;
  const std::vector<Sale> sales = {test_sale(1, "A"), test_sale(2, "B"), paid};
  ASSERT_TRUE(save_ledger(sales).has_value());
  // test_line is the writer's line with its line feed, so this compares exact bytes.
  EXPECT_EQ(read(kLedgerFile), test_line(sales[0]) + test_line(sales[1]) + test_line(sales[2]));
  EXPECT_FALSE(fs::exists(kLedgerTempFile));
  EXPECT_EQ(load_ledger(), sales);
}

TEST_F(LedgerStore, SaveOfNothingLeavesAnEmptyLedger) {
  write(kLedgerFile, test_line(test_sale(1, "A")));
  // An empty span still replaces the file: the ledger is left holding zero bytes.
  ASSERT_TRUE(save_ledger({}).has_value());
  EXPECT_EQ(read(kLedgerFile), "");
}

TEST_F(LedgerStore, SaveKeepsTheLedgersPermissionBits) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the loop never runs on Windows.
  GTEST_SKIP() << "Windows files have no permission bits; a new file takes its folder's rules";
#else
  // The set-user, set-group and sticky bits too, not only read and write.
  for (const mode_t mode : {0640u, 0600u, 0664u, 02640u, 01600u, 04700u, 06770u, 07666u, 0200u}) {
    SCOPED_TRACE(mode);
    write(kLedgerFile, test_line(test_sale(1, "A")));
    // The mode is set after the write so that it does not depend on the umask.
    ASSERT_EQ(::chmod(kLedgerFile, mode), 0);
    const auto saved = save_ledger(std::vector<Sale>{test_sale(2, "B")});
    ASSERT_TRUE(saved.has_value()) << saved.error().text;
    struct stat info {};
    ASSERT_EQ(::stat(kLedgerFile, &info), 0);
    // Masking with 07777 drops the file-type bits, leaving the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, mode);
    // Each mode starts from a new file, so the bits seen come from this mode alone.
    fs::remove(kLedgerFile);
  }
#endif
}

TEST_F(LedgerStore, SaveBlockedByADirectoryLeavesTheLedgerAlone) {
  const std::string before = test_line(test_sale(1, "A"));
  write(kLedgerFile, before);
  // A directory at the temporary path makes the replacement fail with an OS error before the
  // ledger is touched.
  fs::create_directory(kLedgerTempFile);
  const auto saved = save_ledger(std::vector<Sale>{test_sale(2, "B")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, IoErrorKind::os);
  EXPECT_EQ(saved.error().text, kDirectoryInTheWay);
  EXPECT_EQ(read(kLedgerFile), before);
}

TEST_F(LedgerStore, SaveInADirectoryThatIsGoneFails) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that is a process's current one";
#endif
  fs::create_directory("gone");
  fs::current_path("gone");
  // The current directory is now gone, so it is removed by its full path; the save must then fail
  // with the OS's not-found error.
  fs::remove(dir_ / "gone");
  const auto saved = save_ledger(std::vector<Sale>{test_sale(1, "A")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, "No such file or directory (os error 2)");
}

// Every writer refuses a text that is not UTF-8, in each of the five text
// fields, rather than write it as something else (U+FFFD, say).
TEST_F(LedgerStore, WritersRefuseTextsThatAreNotUtf8) {
  const Sale good = test_sale(1, "A");
  const std::string before = test_line(good);
  const struct {
    const char* field;
    // A pointer to member lets one loop put the bad text into each field in turn.
    std::string Sale::*text;
  } fields[] = {{"machine", &Sale::machine},
                {"name", &Sale::name},
                {"reference", &Sale::reference},
                {"plan", &Sale::plan},
                {"note", &Sale::note}};
  // Dropping the success value lets writers with different result types share one std::function
  // signature.
  const auto as_void = [](auto result) -> std::expected<void, IoError> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  for (const auto& f : fields) {
    Sale bad = good;
    bad.*f.text = "Caf\xE9";
    const struct {
      const char* name;
      std::function<std::expected<void, IoError>()> write;
    } writers[] = {
        {"append_sale", [&] { return as_void(append_sale(bad)); }},
        {"save_ledger", [&] { return as_void(save_ledger(std::vector<Sale>{good, bad})); }},
        {"update_ledger",
         [&] {
           return as_void(update_ledger([&](std::vector<Sale>& sales) {
             // Replacing a record rather than adding one keeps the count, so update_ledger's count
             // check passes and the UTF-8 check is what fails.
             sales[0] = bad;
             return true;
           }));
         }},
        {"update_first_sale",
         [&] {
           // The predicate matches every record, so the first record is the one replaced.
           return as_void(update_first_sale([](const Sale&) { return true; },
                                            [&](Sale& sale) {
                                              sale = bad;
                                              return true;
                                            }));
         }},
    };
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(f.field) + " by " + w.name);
      write(kLedgerFile, before);
      const auto written = w.write();
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, IoErrorKind::invalid_data);
      // The message names the refused field.
      EXPECT_EQ(written.error().text, std::string("invalid UTF-8 in field `") + f.field + "`");
      EXPECT_EQ(read(kLedgerFile), before);
      // The refusal comes before any temporary file is created.
      EXPECT_FALSE(fs::exists(kLedgerTempFile));
    }
  }
  // Nothing is made for a sale that is refused.
  fs::remove(kLedgerFile);
  Sale bad = good;
  bad.note = "\xC3";
  EXPECT_FALSE(append_sale(bad).has_value());
  EXPECT_FALSE(save_ledger(std::vector<Sale>{bad}).has_value());
  // save_ledger checks every sale before finding paths or locking, so a refused sale creates no
  // ledger.
  EXPECT_FALSE(fs::exists(kLedgerFile));
}

TEST_F(LedgerStore, AppendAddsExactlyOneLine) {
  const Sale a = test_sale(1, "A"), b = test_sale(2, "B");
  // nullopt means no file and "" an empty one; a last line ending in a bare carriage return gains
  // its line feed, so it ends in CRLF before b's line.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, test_line(b)},
      {"", test_line(b)},
      {test_line(a), test_line(a) + test_line(b)},
      {sale_json(a), test_line(a) + test_line(b)},              // hand-edited: no final line feed
      {sale_json(a) + "\r", sale_json(a) + "\r\n" + test_line(b)},
  };
  for (const auto& [before, after] : cases) {
    // Removing first lets the nullopt case start with no ledger.
    fs::remove(kLedgerFile);
    if (before) write(kLedgerFile, *before);
    ASSERT_TRUE(append_sale(b).has_value());
    EXPECT_EQ(read(kLedgerFile), after);
    EXPECT_EQ(load_ledger().back(), b);
  }
}

TEST_F(LedgerStore, AppendAndRewriteWriteTheSameBytes) {
  const std::vector<Sale> sales = {test_sale(1, "A"), test_sale(2, "B")};
  for (const Sale& s : sales) ASSERT_TRUE(append_sale(s).has_value());
  const std::string appended = read(kLedgerFile);
  ASSERT_TRUE(save_ledger(sales).has_value());
  // One save writes the same bytes as appends of the same records in turn.
  EXPECT_EQ(read(kLedgerFile), appended);
}

TEST_F(LedgerStore, AppendRefusesALedgerThatIsNotARegularFile) {
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(kLedgerFile, 0600), 0);
  // A FIFO is refused with not_regular rather than opened and waited on.
  const auto appended = append_sale(test_sale(1, "A"));  // must not wait for a reader
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().kind, IoErrorKind::not_regular);
  fs::remove(kLedgerFile);
#endif

  fs::create_directory(kLedgerFile);
  const auto into_directory = append_sale(test_sale(1, "A"));
  ASSERT_FALSE(into_directory.has_value());
  // A directory is reported with the OS's own message, not with the not_regular kind the FIFO
  // gets.
  EXPECT_EQ(into_directory.error().text, kDirectoryInTheWay);
}

}  // namespace
}  // namespace vendor_ledger

namespace vendor_ledger {
namespace {

// A caller may keep the ledger in a folder other than the current one: every
// store function works there, and nothing is read or written here.
TEST_F(LedgerStore, OptionsNameAnotherFolder) {
  fs::create_directory("books");
  LedgerOptions books;
  books.folder = "books";
  const Sale a = test_sale(1, "A"), b = test_sale(2, "B");
  ASSERT_TRUE(append_sale(a, books).has_value());
  ASSERT_TRUE(append_sale(b, books).has_value());
  const auto marked = update_first_sale([](const Sale& s) { return s.reference == "B"; },
                                        [](Sale& s) { return s.paid = 42, true; }, books);
  ASSERT_TRUE(marked.has_value()) << marked.error().text;
  EXPECT_TRUE(*marked);
  Sale paid_b = b;
  paid_b.paid = 42;
  EXPECT_EQ(load_ledger(books), (std::vector<Sale>{a, paid_b}));
  // Inside the folder the ledger's file is named keys-issued.jsonl.
  EXPECT_EQ(read("books/keys-issued.jsonl"), test_line(a) + test_line(paid_b));
  // The predicate's second argument is compared with the reference.
  EXPECT_EQ(find_first_sale([](std::string_view, std::string_view r) { return r == "A"; }, books),
            a);
  // Both lines of the folder's ledger read as records, so none is counted unread.
  EXPECT_EQ(check_ledger(10, books).unread_count, 0u);
  EXPECT_FALSE(fs::exists(kLedgerFile));
  EXPECT_FALSE(fs::exists("books/keys-issued.jsonl.tmp"));
  // The current directory is left untouched: no ledger, no temporary file, nothing to load.
  EXPECT_TRUE(load_ledger().empty());
}

}  // namespace
}  // namespace vendor_ledger
