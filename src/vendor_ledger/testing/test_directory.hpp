// A fresh working directory for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace vendor_ledger {

// Same fixture, but the name comes from random numbers under the platform's temporary directory
// rather than mkdtemp.
class InTemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name nobody else has: create_directory says false for one that exists.
    std::mt19937_64 random(std::random_device{}());
    // The loop ends at the first directory created, because dir_ stops being empty, or after 100
    // tries; a name already taken just costs one try.
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const auto name = "vendor-ledger-" + std::to_string(random());
      const auto dir = std::filesystem::temp_directory_path() / name;
      // The names read like "vendor-ledger-" followed by the decimal form of a 64-bit draw.
      if (std::filesystem::create_directory(dir)) dir_ = dir;
    }
    // Fails only when every one of the 100 names drawn already existed; other filesystem errors
    // throw from create_directory.
    ASSERT_FALSE(dir_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before removing it, as SetUp entered it.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void append(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // dir_ must start empty: the loop in SetUp tests emptiness to know whether a directory has been
  // made yet.
  std::filesystem::path dir_, previous_;
};

}  // namespace vendor_ledger
