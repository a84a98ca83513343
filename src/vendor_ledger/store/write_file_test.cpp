// A file written a piece at a time: whole, or not at all.
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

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
