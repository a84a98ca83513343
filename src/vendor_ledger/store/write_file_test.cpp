// write_file, through which receipts and the books page are written: what it
// refuses to write over, and what it replaces; and a file written a piece at
// a time, whole or not at all.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/test_directory.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

const std::string kLedgerBytes = "{\"a sale\":1}\n";
const std::string kCopyName = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl";

class WriteFile : public InTemporaryDirectory {
 protected:
  // Nothing at `path` changed, and nothing of ours left beside it.
  void expect_left_alone(const std::string& path, fs::file_type type, const std::string& bytes) {
    EXPECT_EQ(fs::symlink_status(path).type(), type) << path;
    if (type == fs::file_type::regular) {
      EXPECT_EQ(read(path), bytes) << path;
    }
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
};

// The ledger, the books' journal and a sync service's copies of the ledger
// are never written over, whatever name or link leads to them; the ledger's
// own name and its copies' names are refused in any folder, so that a page
// is never taken for a ledger. The refusal says what the file is.
TEST_F(WriteFile, NeverWritesOverTheLedgerOrItsCompanions) {
  struct Case {
    const char* what;
    std::function<void()> make;  // after the ledger is written
    std::string path;            // the name written to
    std::string left;            // what stands there and must stay
    std::string said;            // part of the refusal
  };
  const std::string ledger = "that is the ledger";
  const Case cases[] = {
      {"the ledger", [] {}, kLedgerFile, kLedgerFile, ledger},
      {"the ledger, spelt another way", [] { fs::create_directory("sub"); },
       "sub/../" + std::string(kLedgerFile), kLedgerFile, ledger},
      {"no ledger yet: a page there would become it",
       [] { fs::remove(kLedgerFile); }, kLedgerFile, "", "the ledger's name"},
      {"a ledger's name in another folder", [] { fs::create_directory("other"); },
       "other/" + std::string(kLedgerFile), "", "the ledger's name"},
      {"the name a rewrite makes the new ledger under", [] {}, kLedgerTempFile, "",
       "the ledger is rewritten under"},
      {"a conflict copy", [] { write(kCopyName, "copy\n"); }, kCopyName, kCopyName,
       "a sync service's copy"},
      {"a conflict copy's name with none there", [] {}, kCopyName, "", "a sync service's copy"},
      {"the journal", [] { write(kJournalFile, "journal\n"); }, kJournalFile, kJournalFile,
       "the journal"},
      {"the journal's name with none there", [] {}, kJournalFile, "", "the journal"},
#ifndef _WIN32  // links and hard links need rights there that the tests may lack
      {"a hard link to the ledger", [] { fs::create_hard_link(kLedgerFile, "page.html"); },
       "page.html", "page.html", "the ledger under another name"},
      {"a symbolic link to the ledger", [] { fs::create_symlink(kLedgerFile, "page.html"); },
       "page.html", "page.html", "the ledger under another name"},
      {"the file a ledger link leads to",
       [] {
         fs::create_directory("Sync");
         fs::rename(kLedgerFile, "Sync/ledger.jsonl");
         fs::create_symlink("Sync/ledger.jsonl", kLedgerFile);
       },
       "Sync/ledger.jsonl", "Sync/ledger.jsonl", "the ledger under another name"},
      {"a link to a conflict copy",
       [] {
         write(kCopyName, "copy\n");
         fs::create_symlink(kCopyName, "page.html");
       },
       "page.html", "page.html", "a sync service's copy"},
      {"a link to the journal",
       [] {
         write(kJournalFile, "journal\n");
         fs::create_symlink(kJournalFile, "page.html");
       },
       "page.html", "page.html", "the journal"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    write(kLedgerFile, kLedgerBytes);
    c.make();
    const bool there = !c.left.empty();
    const fs::file_type type = there ? fs::symlink_status(c.left).type() : fs::file_type::not_found;
    const std::string before = there && type == fs::file_type::regular ? read(c.left) : "";

    const auto written = write_file(c.path, "<!DOCTYPE html>\n");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, IoErrorKind::exists);
    EXPECT_NE(written.error().text.find(c.said), std::string::npos) << written.error().text;
    EXPECT_TRUE(written.error().text.ends_with("; choose another name")) << written.error().text;
    if (there) {
      expect_left_alone(c.left, type, before);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
    }
    EXPECT_EQ(read(fs::is_symlink(kLedgerFile) ? "Sync/ledger.jsonl" : kLedgerFile),
              c.path == kLedgerFile && !there ? "" : kLedgerBytes);
  }
}

// The ledger in another folder than the current one, as the options name it.
TEST_F(WriteFile, FindsTheLedgerWhereTheOptionsSay) {
  fs::create_directory("books");
  write("books/" + std::string(kLedgerFile), kLedgerBytes);
  const LedgerOptions options{.folder = "books"};
#ifndef _WIN32
  fs::create_symlink("books/" + std::string(kLedgerFile), "ledger-link.txt");
  const auto linked = write_file("ledger-link.txt", "x", options);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text,
            "that is the ledger under another name (books/keys-issued.jsonl); choose another name");
  EXPECT_TRUE(fs::is_symlink("ledger-link.txt"));
#endif
  const auto named = write_file("books/keys-issued.jsonl", "x", options);
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error().text, "that is the ledger; choose another name");
  EXPECT_EQ(read("books/keys-issued.jsonl"), kLedgerBytes);
}

// Only a regular file, a link (replaced, never followed) or nothing may
// stand at the name: a rename would turn a FIFO, a device or a socket into
// a regular file, and as root replace /dev/null itself.
TEST_F(WriteFile, RefusesWhatIsNoFile) {
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: this system cannot make it here
    std::string said;
  };
  const Case cases[] = {
      {"a folder", [] { return fs::create_directory("out.html"); }, "that is a folder, not a file"},
#ifndef _WIN32
      {"a FIFO", [] { return ::mkfifo("out.html", 0644) == 0; },
       "that is a named pipe, not a file"},
      // The null device's own numbers: only root may make it.
      {"a device", [] { return ::mknod("out.html", S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "that is a device, not a file"},
      {"a socket",
       [] {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "out.html");
         const bool made = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(s);
         return made;
       },
       "that is a socket, not a file"},
#endif
  };
  write(kLedgerFile, kLedgerBytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out.html");
    if (!c.make()) {
      if (errno == EPERM) continue;  // a device, made only by root
      ADD_FAILURE() << "could not make " << c.what << ": " << std::strerror(errno);
      continue;
    }
    const fs::file_type type = fs::symlink_status("out.html").type();
    const auto written = write_file("out.html", "<!DOCTYPE html>\n");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, IoErrorKind::not_regular);
    EXPECT_EQ(written.error().text, c.said);
    expect_left_alone("out.html", type, "");
  }
}

// What may stand at the name is replaced, and whatever a link led to is
// left as it was.
TEST_F(WriteFile, ReplacesAFileOrALinkThatIsNoLedger) {
  write(kLedgerFile, kLedgerBytes);
  write("victim.txt", "keep me\n");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"nothing", [] {}},
      {"an older page", [] { write("out.html", std::string(5000, 'x')); }},
#ifndef _WIN32
      {"a link to another file", [] { fs::create_symlink("victim.txt", "out.html"); }},
      {"a link that leads nowhere", [] { fs::create_symlink("nowhere.txt", "out.html"); }},
      {"a hard link to another file", [] { fs::create_hard_link("victim.txt", "out.html"); }},
      {"a link to a FIFO", [] { ::mkfifo("fifo", 0644), fs::create_symlink("fifo", "out.html"); }},
#endif
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::remove("out.html");
    fs::remove("fifo");
    make();
    const auto written = write_file("out.html", "<!DOCTYPE html>\n");
    ASSERT_TRUE(written.has_value()) << written.error().text;
    EXPECT_EQ(fs::symlink_status("out.html").type(), fs::file_type::regular);
    EXPECT_EQ(read("out.html"), "<!DOCTYPE html>\n");
    EXPECT_EQ(read("victim.txt"), "keep me\n");
    EXPECT_EQ(read(kLedgerFile), kLedgerBytes);
  }
}

class WriteFileInPieces : public InTemporaryDirectory {
 protected:
  // Nothing but `name` (and what the test put there) is left in the folder.
  static std::size_t files_here() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++count;
    return count;
  }
};

TEST_F(WriteFileInPieces, ThePiecesInOrderReplaceTheFile) {
  write("page.html", "old");
  const std::string long_piece(3 << 20, 'x');  // past the writer's own block
  const auto written = write_file_in_pieces("page.html", [&](const AddBytes& add) {
    return add("<p>") && add(long_piece) && add("") && add("</p>\n");
  });
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_TRUE(written->changed);
  EXPECT_EQ(read("page.html"), "<p>" + long_piece + "</p>\n");
  EXPECT_EQ(files_here(), 1u);
}

TEST_F(WriteFileInPieces, AFileGivenUpOnLeavesTheOldOneAndNoTemporaryFile) {
  write("page.html", "old");
  const auto written = write_file_in_pieces("page.html", [](const AddBytes& add) {
    (void)add(std::string(1 << 20, 'x'));
    return false;
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, IoErrorKind::invalid_data);
  EXPECT_EQ(read("page.html"), "old");
  EXPECT_EQ(files_here(), 1u);
}


#ifndef _WIN32
// A write the system refuses (here: past the file size the process may
// make) is the error, and the function given refuses every later piece.
TEST_F(WriteFileInPieces, AFailedPieceIsTheErrorAndEndsTheFile) {
  write("page.html", "old");
  struct sigaction ignore {}, previous_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous_action), 0);
  rlimit previous_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  rlimit small = previous_limit;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool later_refused = false;
  const auto written = write_file_in_pieces("page.html", [&](const AddBytes& add) {
    const bool first = add(std::string(2 << 20, 'x'));
    later_refused = !add("more");
    return first;
  });
  setrlimit(RLIMIT_FSIZE, &previous_limit);
  sigaction(SIGXFSZ, &previous_action, nullptr);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, IoErrorKind::os) << written.error().text;
  EXPECT_TRUE(later_refused);
  EXPECT_EQ(read("page.html"), "old");
  EXPECT_EQ(files_here(), 1u);
}
#endif

}  // namespace
}  // namespace vendor_ledger
