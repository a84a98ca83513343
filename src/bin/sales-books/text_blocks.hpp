// Texts kept for the length of a listing, copied into blocks that never
// move: a view of a kept text stays good as more are kept, and a text costs
// its bytes and no allocation of its own.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace sales {

class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(TextBlocks&&) = default;
  TextBlocks& operator=(TextBlocks&&) = default;

  // A copy of `text` that lives as long as the blocks do.
  std::string_view keep(std::string_view text) {
    if (text.size() > room_) {
      room_ = std::max(kBlockBytes, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
      next_ = blocks_.back().get();
    }
    char* const at = next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // where the last block is free from
  std::size_t room_ = 0;  // and how much of it
};

}  // namespace sales
