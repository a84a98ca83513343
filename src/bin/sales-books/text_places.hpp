// Where each of a caller's rows is, by a text key of its own: an open table
// of the rows' indexes, each with its key's hash, with more than twice as
// many places as rows, so that finding a row costs a hash and a probe or
// two, and a row no allocation of its own. The rows stay with the caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace sales {

class TextPlaces {
 public:
  // std::hash of a key, as the table hashes it.
  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>()(key); }

  // The index of the row keyed `key` (whose hash_of is `hash`); none when
  // there is none, and then the row the caller adds next is taken to be
  // keyed `key`. `key_of(i)` gives row i's key.
  template <typename KeyOf>
  std::optional<std::size_t> find_or_add(std::string_view key, std::size_t hash, KeyOf key_of) {
    if (slots_.size() < 2 * (rows_ + 1)) grow(key_of);
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].row != 0; at = (at + 1) & mask) {
      if (slots_[at].hash == high && key_of(slots_[at].row - 1) == key) return slots_[at].row - 1;
    }
    slots_[at] = {static_cast<std::uint32_t>(++rows_), high};
    return std::nullopt;
  }

 private:
  // Twice as many places, each row put back where its key's hash says.
  template <typename KeyOf>
  void grow(KeyOf key_of) {
    std::vector<Slot> larger(std::max<std::size_t>(1024, 2 * slots_.size()));
    const std::size_t mask = larger.size() - 1;
    for (const Slot& slot : slots_) {
      if (slot.row == 0) continue;
      std::size_t at = hash_of(key_of(slot.row - 1)) & mask;
      while (larger[at].row != 0) at = (at + 1) & mask;
      larger[at] = slot;
    }
    slots_ = std::move(larger);
  }

  struct Slot {
    std::uint32_t row = 0;   // index + 1; 0 for a free place
    std::uint32_t hash = 0;  // the high bits of the key's hash
  };
  std::vector<Slot> slots_;
  std::size_t rows_ = 0;
};

}  // namespace sales
