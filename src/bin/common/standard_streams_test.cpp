#include "standard_streams.hpp"

#include <gtest/gtest.h>

#include <new>

namespace sales {
namespace {

// Memory running out is a status and a sentence, never an abort; any other
// outcome passes through.
TEST(RunProgram, MemoryRunningOutEndsWithTheGivenStatus) {
#ifndef _WIN32  // there the sentence goes to the standard error handle, which gtest cannot catch
  testing::internal::CaptureStderr();
#endif
  const int status = run_program("books", 3, []() -> int { throw std::bad_alloc(); });
#ifndef _WIN32
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "books: there was not enough memory to finish.\n");
#endif
  EXPECT_EQ(status, 3);
  EXPECT_EQ(run_program("books", 3, [] { return 7; }), 7);
}

}  // namespace
}  // namespace sales
