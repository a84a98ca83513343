// Where the writers put what they write, when the place is not what it
// seems: a ledger reached through a symbolic link, one that belongs to
// another user, a disk that fills up part-way through a rewrite.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// A cut by bytes falls inside a character of three or four bytes at most
// places: every place where the kept part could end is tried, the name
// moved along by one ASCII byte at a time.
TEST(OwnTemporaryPath, NeverCutsInsideALongCharacter) {
  for (const std::string character : {"\u20ac", "\U0001F4B0"}) {  // 3 and 4 bytes
    for (std::size_t lead = 0; lead < character.size(); ++lead) {
      std::string name = "receipt-" + std::string(lead, 'A');
      while (name.size() < 250) name += character;
      SCOPED_TRACE(std::to_string(character.size()) + " bytes, lead " + std::to_string(lead));
      const std::string own = own_temporary_path("out/" + name).substr(4);
      EXPECT_LE(own.size(), 255u);
      EXPECT_TRUE(is_valid_utf8(own)) << own;
      // As much of the name as fits is kept: less than one character short.
      const std::string kept = own.substr(0, own.rfind('.', own.rfind('.') - 1));
      EXPECT_TRUE(name.starts_with(kept));
      EXPECT_GT(kept.size() + character.size(), 200u);
    }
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
  // Root marks a sale paid in the seller's ledger: the seller must still own
  // it, and its set-user, set-group and sticky bits stay as they were.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  for (const mode_t mode : {0640u, 02640u, 01600u, 04750u, 06770u, 0604u}) {
    SCOPED_TRACE(mode);
    write(kLedgerFile, test_line(a_) + test_line(b_));
    ASSERT_EQ(::chown(kLedgerFile, 4321, 4322), 0);
    ASSERT_EQ(::chmod(kLedgerFile, mode), 0);
    ASSERT_TRUE(mark_a_paid().has_value());
    struct stat after {};
    ASSERT_EQ(::stat(kLedgerFile, &after), 0);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(read(kLedgerFile), test_line(paid(a_)) + test_line(b_));
  }
}

// Runs `work` as the user nobody, in a child process, and says how it
// exited: 0 when every check it made held.
int as_nobody(const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The seller owns the ledger and its folder, but the ledger's group is one
// they are not in (root gave it to them with `chown seller`). A new file
// cannot be given that group: the rewrite fails with the cause and the way
// out, rather than change the group unasked. Appending needs no new file.
TEST_F(LedgerPlaces, AGroupTheSellerIsNotInFailsTheRewriteWithTheWayOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play another user";
  const std::string before = test_line(a_) + test_line(b_);
  write(kLedgerFile, before);
  ASSERT_EQ(::chown(kLedgerFile, 65534, 0), 0);
  ASSERT_EQ(::chmod(kLedgerFile, 0664), 0);
  ASSERT_EQ(::chown(".", 65534, 65534), 0);
  const group* root_group = ::getgrgid(0);
  const std::string g = root_group != nullptr ? root_group->gr_name : "0";
  const std::string said = "keys-issued.jsonl belongs to group " + g +
                           ", which you are not in, so it cannot be rewritten with its group "
                           "kept: `chgrp` it or join " + g;
  std::string got;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int exited = as_nobody([&] {
    const auto marked = mark_a_paid();
    const std::string text = marked ? "it was rewritten" : marked.error().text;
    (void)!::write(pipe_ends[1], text.data(), text.size());
    return !marked && marked.error().text == said;
  });
  ::close(pipe_ends[1]);
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  EXPECT_EQ(exited, 0) << got;
  EXPECT_EQ(got, said);
  EXPECT_EQ(read(kLedgerFile), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
  struct stat after {};
  ASSERT_EQ(::stat(kLedgerFile, &after), 0);
  EXPECT_EQ(after.st_gid, 0u);
  EXPECT_EQ(as_nobody([&] { return append_sale(test_sale(3, "C")).has_value(); }), 0);
  EXPECT_EQ(read(kLedgerFile), before + test_line(test_sale(3, "C")));
}

// A ledger bind-mounted on its own, as a container's `-v file:file` does:
// no rename can replace it, and the message says what to do instead.
TEST_F(LedgerPlaces, ALedgerMountedOnItsOwnFailsTheRewriteWithTheWayOut) {
  const std::string before = test_line(a_) + test_line(b_);
  write("outside.jsonl", before);
  write(kLedgerFile, "");
  if (::mount("outside.jsonl", kLedgerFile, nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no file can be mounted here";
  }
  const auto marked = mark_a_paid();
  const auto saved = save_ledger(std::vector<Sale>{a_});
  const auto appended = append_sale(test_sale(3, "C"));
  ::umount2(kLedgerFile, MNT_DETACH);
  const std::string said =
      "keys-issued.jsonl is mounted on its own, so it cannot be replaced: mount its folder instead";
  ASSERT_FALSE(marked.has_value());
  EXPECT_EQ(marked.error().text, said);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, said);
  EXPECT_TRUE(appended.has_value()) << "appending needs no rename";
  EXPECT_EQ(read("outside.jsonl"), before + test_line(test_sale(3, "C")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
}

// A ledger made read-only on purpose is refused by every writer, root
// included, with a message that says so; a rename would have replaced it.
TEST_F(LedgerPlaces, EveryWriterRefusesALedgerThatIsReadOnly) {
  const std::string before = test_line(a_) + test_line(b_);
  const std::pair<const char*, std::function<std::expected<Written, IoError>()>> writers[] = {
      {"update_first_sale", [] { return mark_a_paid(); }},
      {"update_ledger",
       [] {
         return update_ledger([](std::vector<Sale>& sales) { return sales[0].paid = 42, true; });
       }},
      {"save_ledger", [&] { return save_ledger(std::vector<Sale>{paid(a_)}); }},
      {"append_sale", [] { return append_sale(test_sale(3, "C")); }},
  };
  for (const mode_t mode : {0444u, 0400u, 0555u, 0u}) {
    for (const auto& [name, write_it] : writers) {
      SCOPED_TRACE(std::string(name) + " at mode " + std::to_string(mode));
      write(kLedgerFile, before);
      ASSERT_EQ(::chmod(kLedgerFile, mode), 0);
      const auto written = write_it();
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, IoErrorKind::read_only);
      EXPECT_EQ(written.error().text, "keys-issued.jsonl is read-only");
      EXPECT_EQ(read(kLedgerFile), before);
      EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
      struct stat after {};
      ASSERT_EQ(::stat(kLedgerFile, &after), 0);
      EXPECT_EQ(after.st_mode & 07777, mode);
      ASSERT_EQ(::chmod(kLedgerFile, 0644), 0);
    }
  }
  // A change that finds nothing to write is no error.
  write(kLedgerFile, before);
  ASSERT_EQ(::chmod(kLedgerFile, 0444), 0);
  const auto nothing = update_first_sale([](const Sale&) { return false; },
                                         [](Sale&) { return true; });
  ASSERT_TRUE(nothing.has_value()) << nothing.error().text;
  EXPECT_FALSE(*nothing);
}

// Who else may read or write the ledger, and what a sync client noted on
// it, are kept by a rewrite; and no access control list of the folder's
// lets the new file grant more than the old one did.
TEST_F(LedgerPlaces, TheNewLedgerKeepsTheOldOnesAccessControlListAndAttributes) {
  const std::string acl_text = "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---";
  const auto acl_of = [](const char* path) {
    acl_t acl = ::acl_get_file(path, ACL_TYPE_ACCESS);
    if (acl == nullptr) return std::string("none");
    char* text = ::acl_to_text(acl, nullptr);
    std::string said = text != nullptr ? text : "none";
    ::acl_free(text);
    ::acl_free(acl);
    return said;
  };
  const auto set_acl = [](const char* path, const std::string& text, acl_type_t type) {
    acl_t acl = ::acl_from_text(text.c_str());
    const bool set = acl != nullptr && ::acl_set_file(path, type, acl) == 0;
    ::acl_free(acl);
    return set;
  };
  const auto attribute = [](const char* path, const char* name) {
    char value[256];
    const ssize_t got = ::getxattr(path, name, value, sizeof value);
    return got < 0 ? std::string("none") : std::string(value, static_cast<std::size_t>(got));
  };
  const std::pair<const char*, std::function<bool()>> writers[] = {
      {"update_first_sale", [] { return mark_a_paid().has_value(); }},
      {"update_ledger",
       [] {
         return update_ledger([](std::vector<Sale>& sales) { return sales[1].paid = 7, true; })
             .has_value();
       }},
      {"save_ledger", [&] { return save_ledger(std::vector<Sale>{b_}).has_value(); }},
  };
  for (const auto& [name, write_it] : writers) {
    SCOPED_TRACE(name);
    write(kLedgerFile, test_line(a_) + test_line(b_));
    ASSERT_EQ(::chmod(kLedgerFile, 0640), 0);
    if (!set_acl(kLedgerFile, acl_text, ACL_TYPE_ACCESS) ||
        ::setxattr(kLedgerFile, "user.sync.id", "f00d", 4, 0) != 0) {
      GTEST_SKIP() << "this file system keeps no access control lists or attributes";
    }
    const std::string acl_before = acl_of(kLedgerFile);
    ASSERT_TRUE(write_it());
    EXPECT_EQ(acl_of(kLedgerFile), acl_before);
    EXPECT_EQ(attribute(kLedgerFile, "user.sync.id"), "f00d");
    struct stat after {};
    ASSERT_EQ(::stat(kLedgerFile, &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0660u) << "the group bits are the list's mask";
  }

  // The folder's default list names a user the old ledger did not: the new
  // ledger, made in that folder, must not let them in.
  fs::remove(kLedgerFile);
  write(kLedgerFile, test_line(a_));
  ASSERT_EQ(::chmod(kLedgerFile, 0600), 0);
  ASSERT_TRUE(set_acl(".", "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT));
  ASSERT_TRUE(mark_a_paid().has_value());
  EXPECT_EQ(acl_of(kLedgerFile), "user::rw-\ngroup::---\nother::---\n");
  struct stat after {};
  ASSERT_EQ(::stat(kLedgerFile, &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
}

// A link to a ledger on another file system (a synced folder on its own
// disk): the new ledger is made beside the file the link leads to, since
// no rename crosses from one file system to another.
TEST_F(LedgerPlaces, ALinkToALedgerOnAnotherFileSystemIsWrittenThrough) {
  const fs::path other = "/dev/shm";
  struct stat here {}, there {};
  if (::stat(".", &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no other file system to link to";
  }
  const fs::path away = other / dir_.filename();
  fs::create_directory(away);
  write((away / kLedgerFile).string(), test_line(a_));
  fs::create_symlink(away / kLedgerFile, kLedgerFile);
  const auto marked = mark_a_paid();
  const auto appended = append_sale(b_);
  const auto saved = save_ledger(std::vector<Sale>{paid(a_), b_, test_sale(3, "C")});
  const std::string after = read((away / kLedgerFile).string());
  const bool left_over = fs::exists(away / kLedgerTempFile);
  fs::remove_all(away);
  ASSERT_TRUE(marked.has_value()) << marked.error().text;
  ASSERT_TRUE(appended.has_value()) << appended.error().text;
  ASSERT_TRUE(saved.has_value()) << saved.error().text;
  EXPECT_EQ(after, test_line(paid(a_)) + test_line(b_) + test_line(test_sale(3, "C")));
  EXPECT_TRUE(fs::is_symlink(kLedgerFile));
  EXPECT_FALSE(left_over);
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLedgerTempFile)));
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
