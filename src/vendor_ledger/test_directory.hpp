// A fresh working directory for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vendor_ledger {

// Each test deriving from this runs with its working directory set to a fresh directory under
// /tmp, so the relative paths handed to write, append and read all land inside it.
class InTemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array; after the
    // call it holds the created directory's name.
    char pattern[] = "/tmp/vendor-ledger-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The old working directory is restored before the tree is removed, so the process never sits
    // in a deleted directory.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  // Reads in binary mode, so CRLF line endings come back byte for byte.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::filesystem::path dir_, previous_;
};

}  // namespace vendor_ledger
