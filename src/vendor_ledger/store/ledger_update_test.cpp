#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <functional>

#include <chrono>
#include <thread>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

// What the system says when a file is wanted where a directory stands, and
// when a name is a link that leads back to itself.
#ifdef _WIN32
const std::string kDirectoryInTheWay = platform::os_error(ERROR_ACCESS_DENIED).text;
const std::string kLinkLoop = platform::os_error(ERROR_CANT_RESOLVE_FILENAME).text;
#else
const std::string kDirectoryInTheWay = "Is a directory (os error 21)";
const std::string kLinkLoop = "Too many levels of symbolic links (os error 40)";
#endif

namespace fs = std::filesystem;

// Marks the record at `index` paid, as mark-paid does.
auto pay(std::size_t index) {
  return [index](std::vector<Sale>& sales) {
    if (sales.size() <= index) return false;
    sales[index].paid = 42;
    return true;
  };
}

Sale paid(Sale s) {
  s.paid = 42;
  return s;
}

// Another open file of the ledger holding the writers' lock, as another
// program would, until released. Windows writers lock byte 2^62 of the
// ledger: past any end of it, so that the lock stops no reader.
class LockHolder {
 public:
  enum Mode { exclusive, shared };
  explicit LockHolder(Mode mode) {
#ifdef _WIN32
    handle_ = CreateFileW(L"keys-issued.jsonl", GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;
    held_ = handle_ != INVALID_HANDLE_VALUE &&
            LockFileEx(handle_, mode == exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at);
#else
    fd_ = ::open(kLedgerFile, O_RDONLY);
    held_ = fd_ >= 0 && ::flock(fd_, mode == exclusive ? LOCK_EX : LOCK_SH) == 0;
#endif
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { release(); }

  bool held() const { return held_; }
  // Closing the file lets go of the lock.
  void release() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
    held_ = false;
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

class LedgerUpdate : public InTemporaryDirectory {
 protected:
  const Sale a_ = test_sale(1, "A"), b_ = test_sale(2, "B");
};

TEST_F(LedgerUpdate, KeepsUnreadableLinesVerbatimInTheirPlaces) {
  write(kLedgerFile, "# a note by hand\r\n" + sale_json(a_) + "\r\n\n   \n" +
                         "{\"issued\":1,\"machine\":\"cut short\n" +
                         R"({"issued":2,"expires":null,"machine":"H-B","name":"Zo\u00eb B",)"
                         R"("reference":"B","plan":"yearly","amount_cents":150000,"x":1})" "\n" +
                         "{\"issued\":\"\xC3\xA9\"}");
  const auto updated = update_ledger(pay(1));
  ASSERT_TRUE(updated.has_value()) << updated.error().text;
  EXPECT_TRUE(*updated);
  // Only the changed line is new, and it keeps its unknown member and its
  // null; every other line, blank and CRLF ones too, is as it was.
  EXPECT_EQ(read(kLedgerFile), "# a note by hand\r\n" + sale_json(a_) + "\r\n\n   \n" +
                                   "{\"issued\":1,\"machine\":\"cut short\n" +
                                   R"({"issued":2,"expires":null,"machine":"H-B","name":"Zo\u00eb B",)"
                                   R"("reference":"B","plan":"yearly","amount_cents":150000,"x":1,)"
                                   R"("paid":42})" "\n" +
                                   "{\"issued\":\"\xC3\xA9\"}\n");
  EXPECT_FALSE(fs::exists(kLedgerTempFile));
}

TEST_F(LedgerUpdate, WritesNothingWhenTheChangeSaysSo) {
  const std::string before = test_line(a_) + "junk";
  write(kLedgerFile, before);
  const auto updated = update_ledger([](std::vector<Sale>& sales) {
    EXPECT_EQ(sales.size(), 1u);
    return false;
  });
  ASSERT_TRUE(updated.has_value());
  EXPECT_FALSE(*updated);
  EXPECT_EQ(read(kLedgerFile), before);
  EXPECT_FALSE(fs::exists(kLedgerTempFile));
}

// Each record is written back over its own line: a change that adds or
// removes one would leave records and lines paired wrongly.
TEST_F(LedgerUpdate, RefusesAChangeThatAddsOrRemovesRecords) {
  const std::string before = test_line(a_) + test_line(b_) + "a note\n";
  const struct {
    const char* what;
    std::function<void(std::vector<Sale>&)> change;
  } changes[] = {
      {"the first erased", [](std::vector<Sale>& sales) { sales.erase(sales.begin()); }},
      {"the last erased", [](std::vector<Sale>& sales) { sales.pop_back(); }},
      {"all erased", [](std::vector<Sale>& sales) { sales.clear(); }},
      {"one added", [](std::vector<Sale>& sales) { sales.push_back(test_sale(3, "C")); }},
      {"one added and the first paid",
       [](std::vector<Sale>& sales) {
         sales[0].paid = 42;
         sales.insert(sales.begin(), test_sale(3, "C"));
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    write(kLedgerFile, before);
    const auto updated = update_ledger([&](std::vector<Sale>& sales) {
      c.change(sales);
      return true;
    });
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().kind, IoErrorKind::invalid_data);
    EXPECT_NE(updated.error().text.find("added or removed records"), std::string::npos)
        << updated.error().text;
    EXPECT_EQ(read(kLedgerFile), before);
    EXPECT_FALSE(fs::exists(kLedgerTempFile));
  }
}

TEST_F(LedgerUpdate, NeverRewritesALedgerItCannotRead) {
  auto expect_untouched = [&](const char* what) {
    std::size_t seen = 99;
    const auto updated = update_ledger([&](std::vector<Sale>& sales) {
      seen = sales.size();
      return true;
    });
    ASSERT_TRUE(updated.has_value()) << what;
    EXPECT_FALSE(*updated) << what;
    EXPECT_EQ(seen, 0u) << what;
    EXPECT_FALSE(fs::exists(kLedgerTempFile)) << what;
  };
  expect_untouched("absent");
  EXPECT_FALSE(fs::exists(kLedgerFile));

  const std::string not_utf8 = test_line(a_) + "\xFF\n";
  write(kLedgerFile, not_utf8);
  expect_untouched("not UTF-8");
  EXPECT_EQ(read(kLedgerFile), not_utf8);
  fs::remove(kLedgerFile);

  fs::create_directory(kLedgerFile);
  expect_untouched("a directory");
  EXPECT_TRUE(fs::is_directory(kLedgerFile));
  fs::remove(kLedgerFile);

#ifndef _WIN32  // Windows has no FIFOs
  ASSERT_EQ(::mkfifo(kLedgerFile, 0600), 0);
  expect_untouched("a FIFO");
  EXPECT_TRUE(fs::is_fifo(kLedgerFile));
#endif
}

TEST_F(LedgerUpdate, ALedgerThatIsThereButCannotBeOpenedIsAnErrorNotAnEmptyLedger) {
  // Taken for an empty ledger, its sales would be answered as never recorded.
#ifdef _WIN32
  // Windows lets only administrators and developer mode make links, and
  // Wine makes a plain file in their place.
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const DWORD made = CreateSymbolicLinkW(L"keys-issued.jsonl", L"keys-issued.jsonl", unprivileged)
                         ? GetFileAttributesW(L"keys-issued.jsonl")
                         : INVALID_FILE_ATTRIBUTES;
  if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "no symbolic link can be made here";
  }
#else
  fs::create_symlink(kLedgerFile, kLedgerFile);  // a loop: it cannot be opened
#endif
  bool called = false;
  const auto updated = update_ledger([&](std::vector<Sale>&) {
    called = true;
    return true;
  });
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().text, kLinkLoop);
  EXPECT_FALSE(called);
#ifdef _WIN32
  EXPECT_TRUE(GetFileAttributesW(L"keys-issued.jsonl") & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  EXPECT_TRUE(fs::is_symlink(kLedgerFile));
#endif
  EXPECT_FALSE(fs::exists(kLedgerTempFile));
}

TEST_F(LedgerUpdate, CarriesOverLinesAppendedByAWriterWithoutTheLock) {
  write(kLedgerFile, test_line(a_) + "{\"issued\":3,");  // someone is half-way through a line
  const Sale c = test_sale(3, "C"), d = test_sale(4, "D");
  const std::string rest_of_c = sale_json(c).substr(std::string("{\"issued\":3,").size());
  const auto updated = update_ledger([&](std::vector<Sale>& sales) {
    // Lands between our read and our rename, as a plain `>>` would.
    append(kLedgerFile, rest_of_c + "\n\n" + sale_json(d) + "\r\n" + "unfinished");
    return pay(0)(sales);
  });
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(read(kLedgerFile),
            test_line(paid(a_)) + test_line(c) + "\n" + sale_json(d) + "\r\n" + "unfinished\n");
}

// Another program is half-way through the last line when the rewrite
// starts, and finishes it a few tens of milliseconds in, from another
// thread: the rewrite waits for it and carries over one whole record.
TEST_F(LedgerUpdate, WaitsForAHalfWrittenLastLineToBeFinished) {
  const std::string c = test_line(test_sale(3, "C"));
  const std::size_t half = c.size() / 2;
  write(kLedgerFile, test_line(a_) + c.substr(0, half));
  // Long enough for any machine; the wait ends as soon as the line does.
  LedgerOptions patient;
  patient.unfinished_line_patience = std::chrono::seconds(5);
  std::thread finisher;
  const auto updated = update_ledger([&](std::vector<Sale>& sales) {
    finisher = std::thread([&] {
      // Once the new ledger is being made, 30 ms on.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!fs::exists(kLedgerTempFile) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      append(kLedgerFile, c.substr(half));
    });
    return pay(0)(sales);
  }, patient);
  finisher.join();
  ASSERT_TRUE(updated.has_value()) << updated.error().text;
  EXPECT_EQ(read(kLedgerFile), test_line(paid(a_)) + c);
  EXPECT_EQ(load_ledger(), (std::vector<Sale>{paid(a_), test_sale(3, "C")}));
}

TEST_F(LedgerUpdate, CarriesOverALineWrittenToTheReplacedFileJustAfterTheRename) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows replaces no file that another program holds open";
#else
  write(kLedgerFile, test_line(a_));
  // Opened before the rename, as a `>>` may be, and written to just after it.
  const int late_writer = ::open(kLedgerFile, O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(late_writer, 0);
  struct stat opened {};
  ASSERT_EQ(::fstat(late_writer, &opened), 0);
  const std::string c = test_line(test_sale(3, "C"));
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat named {};
    while (std::chrono::steady_clock::now() < give_up &&
           (::stat(kLedgerFile, &named) != 0 || named.st_ino == opened.st_ino)) {
      std::this_thread::yield();
    }
    EXPECT_EQ(::write(late_writer, c.data(), c.size()), static_cast<ssize_t>(c.size()));
  });
  const auto updated = update_ledger(pay(0));
  writer.join();
  ::close(late_writer);
  ASSERT_TRUE(updated.has_value()) << updated.error().text;
  EXPECT_EQ(read(kLedgerFile), test_line(paid(a_)) + c);
#endif
}

TEST_F(LedgerUpdate, AFailedRewriteLeavesTheLedgerAsItWas) {
  const std::string before = test_line(a_) + test_line(b_);
  write(kLedgerFile, before);
  fs::create_directory(kLedgerTempFile);
  const auto updated = update_ledger(pay(0));
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().text, kDirectoryInTheWay);
  EXPECT_EQ(read(kLedgerFile), before);
}

#ifndef _WIN32  // FIFOs and links at the temporary name are a POSIX matter
TEST_F(LedgerUpdate, NeverWritesIntoAFileAtTheTemporaryName) {
  const std::string before = test_line(a_) + test_line(b_);
  const std::string other = "someone else's file\n";
  // A link, hard or symbolic, is removed and never written through: the
  // file it leads to keeps its bytes, and the rewrite goes on.
  const std::pair<const char*, std::function<void()>> links[] = {
      {"a symbolic link", [] { fs::create_symlink("elsewhere", kLedgerTempFile); }},
      {"a dangling symbolic link", [] { fs::create_symlink("nowhere", kLedgerTempFile); }},
      {"a hard link to another file", [] { fs::create_hard_link("elsewhere", kLedgerTempFile); }},
      {"a hard link to the ledger", [] { fs::create_hard_link(kLedgerFile, kLedgerTempFile); }},
      {"a file left over", [] { write(kLedgerTempFile, "left over"); }},
  };
  for (const auto& [what, plant] : links) {
    SCOPED_TRACE(what);
    write(kLedgerFile, before);
    write("elsewhere", other);
    plant();
    const auto updated = update_ledger(pay(0));
    ASSERT_TRUE(updated.has_value()) << updated.error().text;
    EXPECT_EQ(read(kLedgerFile), test_line(paid(a_)) + test_line(b_));
    EXPECT_EQ(read("elsewhere"), other);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
    EXPECT_FALSE(fs::exists("nowhere"));
  }
  // Opened for writing, a FIFO with no reader would block for good: it
  // stays, and the rewrite fails.
  write(kLedgerFile, before);
  ASSERT_EQ(::mkfifo(kLedgerTempFile, 0600), 0);
  const auto updated = update_ledger(pay(0));
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().text, "keys-issued.jsonl.tmp is not a regular file");
  EXPECT_EQ(read(kLedgerFile), before);
  EXPECT_TRUE(fs::is_fifo(kLedgerTempFile));
}
#endif

// Writers give up, saying why, while another holds the lock, exclusive or
// shared (writers that took it shared would all get it at once, and one's
// rewrite would drop the sale another appended meanwhile); readers never
// wait; and once it is let go, every writer gets it.
TEST_F(LedgerUpdate, WritersGiveUpWhileAnotherHoldsTheLockAndGoOnOnceItIsLetGo) {
  LedgerOptions patient_briefly;
  patient_briefly.lock_patience = std::chrono::milliseconds(200);
  const auto as_void = [](auto result) -> std::expected<void, IoError> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const struct {
    const char* writer;
    std::function<std::expected<void, IoError>()> write;
  } writers[] = {
      {"append_sale", [&] { return as_void(append_sale(b_, patient_briefly)); }},
      {"update_ledger", [&] { return as_void(update_ledger(pay(0), patient_briefly)); }},
      {"update_first_sale",
       [&] {
         return as_void(update_first_sale([](const Sale&) { return true; },
                                          [](Sale& sale) {
                                            sale.paid = 42;
                                            return true;
                                          }, patient_briefly));
       }},
      {"save_ledger", [&] { return as_void(save_ledger(std::vector<Sale>{b_}, patient_briefly)); }},
  };
  for (const auto mode : {LockHolder::exclusive, LockHolder::shared}) {
    SCOPED_TRACE(mode == LockHolder::exclusive ? "exclusive" : "shared");
    write(kLedgerFile, test_line(a_));
    // Our own second opening of the ledger: a lock belongs to an open file,
    // so this one stands in the writers' way as another program's would.
    LockHolder holder(mode);
    ASSERT_TRUE(holder.held());
    for (const auto& w : writers) {
      SCOPED_TRACE(w.writer);
      const auto written = w.write();
      ASSERT_FALSE(written.has_value()) << "wrote while another held the lock";
      EXPECT_EQ(written.error().kind, IoErrorKind::busy);
      EXPECT_EQ(written.error().text, "another program kept the ledger locked for 200 ms");
      EXPECT_EQ(read(kLedgerFile), test_line(a_));
    }
    EXPECT_EQ(load_ledger(), std::vector<Sale>{a_});  // readers never wait
    holder.release();
  }
  ASSERT_TRUE(append_sale(b_, patient_briefly).has_value());
  ASSERT_TRUE(update_ledger(pay(1), patient_briefly).has_value());
  EXPECT_EQ(read(kLedgerFile), test_line(a_) + test_line(paid(b_)));
}

// Every writer, as a call that says only whether it wrote and why not.
struct NamedWriter {
  const char* name;
  std::function<std::expected<void, IoError>(const LedgerOptions&)> write;
};

std::vector<NamedWriter> every_writer(const Sale& sale) {
  const auto as_void = [](auto result) -> std::expected<void, IoError> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  return {
      {"append_sale", [=](const LedgerOptions& o) { return as_void(append_sale(sale, o)); }},
      {"save_ledger",
       [=](const LedgerOptions& o) { return as_void(save_ledger(std::vector<Sale>{sale}, o)); }},
      {"update_ledger", [=](const LedgerOptions& o) { return as_void(update_ledger(pay(0), o)); }},
      {"update_first_sale",
       [=](const LedgerOptions& o) {
         return as_void(update_first_sale([](const Sale&) { return true; },
                                          [](Sale& s) {
                                            s.paid = 42;
                                            return true;
                                          },
                                          o));
       }},
  };
}

// Each writer waits as long as it is told to, no longer and not less: a
// writer that ignored the patience given would still give up in the end,
// and still succeed once the lock is let go soon enough.
TEST_F(LedgerUpdate, EveryWriterWaitsForTheLockAsLongAsItIsTold) {
  using std::chrono::milliseconds;
  for (const NamedWriter& w : every_writer(b_)) {
    SCOPED_TRACE(w.name);
    write(kLedgerFile, test_line(a_));
    {
      LockHolder holder(LockHolder::exclusive);
      ASSERT_TRUE(holder.held());
      LedgerOptions patient_briefly;
      patient_briefly.lock_patience = milliseconds(200);
      const auto start = std::chrono::steady_clock::now();
      const auto written = w.write(patient_briefly);
      const auto waited = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, IoErrorKind::busy);
      EXPECT_GE(waited, milliseconds(200));
      EXPECT_LT(waited, milliseconds(2000)) << "gave up only after "
          << std::chrono::duration_cast<milliseconds>(waited).count() << " ms";
      EXPECT_EQ(read(kLedgerFile), test_line(a_));
    }
    // Let go 100 ms in: a writer told to wait for it gets it. Also one told
    // to wait for ever, whose deadline must not overflow into the past.
    for (const milliseconds patience : {milliseconds(3000), milliseconds::max()}) {
      write(kLedgerFile, test_line(a_));
      LockHolder holder(LockHolder::exclusive);
      ASSERT_TRUE(holder.held());
      std::thread letting_go([&] {
        std::this_thread::sleep_for(milliseconds(100));
        holder.release();
      });
      LedgerOptions patient;
      patient.lock_patience = patience;
      const auto written = w.write(patient);
      letting_go.join();
      EXPECT_TRUE(written.has_value()) << patience.count() << " ms: " << written.error().text;
      EXPECT_NE(read(kLedgerFile), test_line(a_));
    }
  }
}

// A rewrite of a ledger that is not there yet takes the lock too: it makes
// the ledger and locks it, as append_sale would, before making its new
// one. A writer that appends meanwhile waits, and its sale lands in the
// new ledger instead of in a file the rename throws away.
TEST_F(LedgerUpdate, ASaveWhereThereIsNoLedgerYetLocksOutAppendsMeanwhile) {
  std::vector<Sale> many;
  for (int i = 0; i < 100000; ++i) many.push_back(test_sale(i, "S" + std::to_string(i)));
  const Sale lost = test_sale(7, "LOST");
  std::expected<Written, IoError> appended = Written{};
  std::thread appender([&] {
    // Once the new ledger is being written, the save has decided everything.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(kLedgerTempFile) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    LedgerOptions patient;
    patient.lock_patience = std::chrono::seconds(60);
    appended = append_sale(lost, patient);
  });
  const auto saved = save_ledger(many);
  appender.join();
  ASSERT_TRUE(appended.has_value()) << appended.error().text;
#ifdef _WIN32
  // A file system that cannot replace an open file has the save let go of
  // the ledger (and its lock) just before the rename; a sale appended then
  // makes the save give up rather than throw it away.
  if (!saved && saved.error().kind == IoErrorKind::busy) {
    EXPECT_EQ(load_ledger(), std::vector<Sale>{lost});
    return;
  }
#endif
  ASSERT_TRUE(saved.has_value()) << saved.error().text;
  const std::vector<Sale> sales = load_ledger();
  ASSERT_EQ(sales.size(), many.size() + 1);
  EXPECT_EQ(sales.back(), lost);
}

}  // namespace
}  // namespace vendor_ledger
