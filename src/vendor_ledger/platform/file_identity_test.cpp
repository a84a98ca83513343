// Which file a name leads to, and which version of it: what merge asks before
// it takes a file for a copy of the ledger and around the copy's rename,
// which never replaces a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/testing/test_directory.hpp"

namespace vendor_ledger::platform {
namespace {

namespace fs = std::filesystem;

class FileIdentityOf : public InTemporaryDirectory {
 protected:
  static FileIdentity of(const std::string& path) {
    auto identity = identity_of(path.c_str());
    EXPECT_TRUE(identity.has_value() && identity->has_value()) << path;
    return identity && *identity ? **identity : FileIdentity{};
  }
};

TEST_F(FileIdentityOf, OneFileByEveryNameAndItsOpenFile) {
  write("a.jsonl", "one\n");
  write("b.jsonl", "one\n");
  fs::create_directory("sub");
  const FileIdentity a = of("a.jsonl");
  EXPECT_EQ(of("sub/../a.jsonl"), a);
  EXPECT_NE(of("b.jsonl").file, a.file);  // the same bytes are not the same file
  EXPECT_EQ(a.size, 4u);
  auto opened = open_to_read("a.jsonl");
  ASSERT_TRUE(opened.has_value() && opened->has_value());
  EXPECT_EQ((*opened)->identity(), a);
#ifndef _WIN32
  fs::create_symlink("a.jsonl", "link.jsonl");
  EXPECT_EQ(of("link.jsonl"), a);
  fs::create_hard_link("a.jsonl", "hard.jsonl");
  EXPECT_EQ(of("hard.jsonl").file, a.file);
#endif
}

TEST_F(FileIdentityOf, AnotherVersionOnceWrittenToOrReplaced) {
  write("a.jsonl", "one\n");
  const FileIdentity before = of("a.jsonl");
  append("a.jsonl", "two\n");
  const FileIdentity appended = of("a.jsonl");
  EXPECT_EQ(appended.file, before.file);
  EXPECT_NE(appended, before);
  // A file of the same size put in its place by a rename, as sync services
  // write: another file.
  write("new.jsonl", "one\ntwo\n");
  fs::rename("new.jsonl", "a.jsonl");
  EXPECT_NE(of("a.jsonl").file, before.file);
}

TEST_F(FileIdentityOf, NothingWhenNothingIsThere) {
  const auto absent = identity_of("gone.jsonl");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
  const auto no_folder = identity_of("no-folder/gone.jsonl");
  ASSERT_TRUE(no_folder.has_value());
  EXPECT_FALSE(no_folder->has_value());
}

TEST_F(FileIdentityOf, ARenameThatNeverReplacesKeepsTheFileItMoves) {
  write("copy.jsonl", "copy\n");
  write("taken.jsonl", "an earlier copy\n");
  const FileIdentity copy = of("copy.jsonl");
  const auto refused = rename_no_replace("copy.jsonl", "taken.jsonl");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, IoErrorKind::exists);
  EXPECT_EQ(read("taken.jsonl"), "an earlier copy\n");
  EXPECT_EQ(read("copy.jsonl"), "copy\n");
  ASSERT_TRUE(rename_no_replace("copy.jsonl", "free.jsonl").has_value());
  EXPECT_FALSE(fs::exists("copy.jsonl"));
  EXPECT_EQ(of("free.jsonl").file, copy.file);
  EXPECT_EQ(of("free.jsonl").size, copy.size);
  EXPECT_EQ(of("free.jsonl").modified, copy.modified);
}

}  // namespace
}  // namespace vendor_ledger::platform
