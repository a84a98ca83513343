// What a conflict copy holds that the ledger lacks. The two sides agree on
// every sale they both saw recorded; what one side changed since is a sale
// added at the end or a `paid` stamped into a line, so a sale is known by
// every field but `paid`.
//
// The ledger's records are kept as a digest of those fields, the `paid`
// stamp and where the record is found again: a few machine words each,
// made once however many copies are compared. The copy is read a block at
// a time. A digest only finds candidates; a match is the exact comparison
// of the two records, so two sales whose digests happen to agree are never
// taken for one.
#include "vendor_ledger/store/copy_compare.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"

namespace vendor_ledger {
namespace {

bool colliding_digests = false;

// This run's own, so that records written to share a digest in one run do
// not share it in another.
std::uint64_t digest_seed() {
  static const std::uint64_t seed = [] {
    static const int place = 0;
    const auto now = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return now ^ (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&place)) << 17) ^
           0x243F6A8885A308D3u;
  }();
  return seed;
}

// Every field but `paid`, as 64 bits.
class Digest {
 public:
  Digest() : h_(digest_seed()) {}

  void word(std::uint64_t w) { h_ = std::rotl(h_ ^ w, 31) * 0x9E3779B97F4A7C15u; }
  void text(std::string_view s) {
    word(s.size());
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      word(w);
    }
    if (i < s.size()) {
      std::uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      word(w);
    }
  }
  std::uint64_t end() const {
    std::uint64_t x = h_;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53u;
    return x ^ (x >> 33);
  }

 private:
  std::uint64_t h_;
};

std::uint64_t sale_digest(const Sale& sale) {
  if (colliding_digests) return 0;
  Digest d;
  d.word(static_cast<std::uint64_t>(sale.issued));
  d.text(sale.machine);
  d.text(sale.name);
  d.text(sale.reference);
  d.text(sale.plan);
  d.word(sale.expires ? 1 : 0);
  d.word(static_cast<std::uint64_t>(sale.expires.value_or(0)));
  d.word(static_cast<std::uint64_t>(sale.amount_cents));
  d.word(sale.test ? 1 : 0);
  d.text(sale.note);
  return d.end();
}

// Whether two records are the same sale: every field but `paid` equal.
// The copy's record takes the ledger's stamp for the comparison and gets
// its own back, so that a field added to Sale one day is compared too.
bool same_sale(Sale& copy, const Sale& ledger) {
  const std::optional<std::int64_t> own = copy.paid;
  copy.paid = ledger.paid;
  const bool same = copy == ledger;
  copy.paid = own;
  return same;
}

// The ledger's records, found by digest: each group of records sharing a
// digest is a list in file order, and a copy takes the earliest of a group
// not yet taken that is the same sale, as a sale the copy holds twice and
// the ledger once is lacking once.
class RecordIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Record {
    std::uint64_t digest;
    std::int64_t paid;
    std::uint64_t place;  // where the record is found again; the top bit: `paid` is set
  };
  static constexpr std::uint64_t kPaidBit = std::uint64_t{1} << 63;

  static Record record_of(const Sale& sale, std::uint64_t place) {
    return {sale_digest(sale), sale.paid.value_or(0), place | (sale.paid ? kPaidBit : 0)};
  }

  std::vector<Record>& records() { return records_; }
  std::size_t size() const { return records_.size(); }
  const Record& operator[](std::size_t i) const { return records_[i]; }
  static std::uint64_t place(const Record& r) { return r.place & ~kPaidBit; }
  static std::optional<std::int64_t> paid(const Record& r) {
    if ((r.place & kPaidBit) == 0) return std::nullopt;
    return r.paid;
  }

  // Puts the records into groups, once they are all added. A ledger of
  // more than four thousand million records (hundreds of gigabytes) is
  // compared as far as its first of them.
  void finish() {
    if (records_.size() >= kNone) records_.resize(kNone - 1);
    const std::size_t n = records_.size();
    slots_.assign(std::bit_ceil(2 * n + 1), Slot{});
    next_.assign(n, kNone);
    taken_.assign(n, false);
    const std::size_t mask = slots_.size() - 1;
    // From the last record back, so that each group's list runs in file
    // order from its first.
    for (std::size_t i = n; i-- > 0;) {
      Slot& slot = find(records_[i].digest, mask);
      next_[i] = slot.first;
      slot.first = slot.cursor = static_cast<std::uint32_t>(i);
    }
  }

  // The earliest record not yet taken with this digest for which
  // `same(i)` holds, now taken; nothing when there is none.
  template <typename Same>
  std::optional<std::size_t> take(std::uint64_t digest, Same&& same) {
    if (records_.empty()) return std::nullopt;
    Slot& slot = find(digest, slots_.size() - 1);
    for (std::uint32_t i = slot.cursor; i != kNone; i = next_[i]) {
      if (taken_[i] || !same(std::size_t{i})) continue;
      taken_[i] = true;
      taken_list_.push_back(i);
      // The group's first record not taken: one step for a sale the
      // ledger holds many times, however many the copy takes.
      if (slot.cursor == i) {
        if (slot.cursor == slot.first) moved_slots_.push_back(static_cast<std::size_t>(&slot - slots_.data()));
        while (slot.cursor != kNone && taken_[slot.cursor]) slot.cursor = next_[slot.cursor];
      }
      return i;
    }
    return std::nullopt;
  }

  // Every record free again, for the next copy: only those taken are
  // visited.
  void give_back() {
    for (const std::uint32_t i : taken_list_) taken_[i] = false;
    taken_list_.clear();
    for (const std::size_t s : moved_slots_) slots_[s].cursor = slots_[s].first;
    moved_slots_.clear();
  }

 private:
  struct Slot {
    std::uint32_t first = kNone;   // the group's first record
    std::uint32_t cursor = kNone;  // its first not yet taken
  };

  // The slot of `digest`'s group, or the empty one where it would go.
  Slot& find(std::uint64_t digest, std::size_t mask) {
    for (std::size_t at = digest & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.first == kNone || records_[slot.first].digest == digest) return slot;
    }
  }

  std::vector<Record> records_;
  std::vector<std::uint32_t> next_;  // the next record of the same group, or kNone
  std::vector<Slot> slots_;
  std::vector<bool> taken_;
  std::vector<std::uint32_t> taken_list_;
  std::vector<std::size_t> moved_slots_;
};

// What one line of a copy is, beside the ledger.
enum class Verdict { blank, not_utf8, not_record, held, new_sale, payment, other_stamp };

// Judges one line of the copy: a record is matched with the earliest record
// of the ledger not yet taken that `same(i, sale, line)` confirms.
template <typename Same>
Verdict judge(std::string_view line, Sale& sale, std::string* reason, RecordIndex& index,
              Same& same, std::size_t& record) {
  switch (read_ledger_line(line, sale, reason)) {
    case LineKind::blank: return Verdict::blank;
    case LineKind::not_utf8: return Verdict::not_utf8;
    case LineKind::not_record: return Verdict::not_record;
    case LineKind::record: break;
  }
  const auto found = index.take(sale_digest(sale), [&](std::size_t i) { return same(i, sale, line); });
  if (!found) return Verdict::new_sale;
  record = *found;
  const std::optional<std::int64_t> paid = RecordIndex::paid(index[record]);
  if (!sale.paid || sale.paid == paid) return Verdict::held;
  return paid ? Verdict::other_stamp : Verdict::payment;
}

// Puts each line's verdict into a Comparison.
class Collect {
 public:
  void add(Verdict verdict, Sale& sale, std::string_view line, std::uint64_t number,
           std::string& reason, std::size_t record) {
    CopyNews& news = result_.news;
    switch (verdict) {
      case Verdict::blank:
      case Verdict::held: return;
      case Verdict::not_utf8: news.unread.push_back({number, "not UTF-8 text"}); return;
      case Verdict::not_record: news.unread.push_back({number, std::move(reason)}); return;
      case Verdict::new_sale: news.sales.push_back({sale, std::string(line), number}); return;
      case Verdict::other_stamp:
        news.other_stamps.push_back({sale, std::string(line), number});
        return;
      case Verdict::payment:
        news.payments.push_back({sale, std::string(line), number});
        result_.paid_records.push_back(record);
        return;
    }
  }
  Comparison& result() { return result_; }

 private:
  Comparison result_;
};

// Counts each line's verdict.
class Count {
 public:
  void add(Verdict verdict, Sale&, std::string_view, std::uint64_t, std::string&, std::size_t) {
    if (verdict == Verdict::new_sale) ++counts_.sales;
    if (verdict == Verdict::payment) ++counts_.payments;
  }
  CopyCounts counts() const { return counts_; }

 private:
  CopyCounts counts_;
};

// The ledger's records held in memory: a candidate is confirmed by
// comparing the two records.
struct InMemory {
  std::span<const Sale> ledger;
  bool operator()(std::size_t i, Sale& sale, std::string_view) const {
    return same_sale(sale, ledger[i]);
  }
};

RecordIndex index_of(std::span<const Sale> ledger) {
  RecordIndex index;
  index.records().reserve(ledger.size());
  for (std::size_t i = 0; i < ledger.size(); ++i) {
    index.records().push_back(RecordIndex::record_of(ledger[i], i));
  }
  index.finish();
  return index;
}

// The ledger's lines read again where the index says they start, a block
// at a time: a copy that holds the ledger's sales in its order finds each
// candidate in the block read for the one before.
class LedgerLines {
 public:
  explicit LedgerLines(platform::File file) : file_(std::move(file)) {}

  // The line at `offset`, without its line end; nothing when it cannot be
  // read again.
  std::optional<std::string_view> at(std::uint64_t offset) {
    if (offset < begin_ || offset >= begin_ + size_ || !line_in_block(offset)) {
      if (!read_from(offset)) return std::nullopt;
    }
    return line_;
  }

 private:
  bool line_in_block(std::uint64_t offset) {
    const std::string_view rest(block_.data() + (offset - begin_), size_ - (offset - begin_));
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos && !at_end_) return false;
    line_ = rest.substr(0, end);
    if (end != std::string_view::npos && line_.ends_with('\r')) line_.remove_suffix(1);
    return true;
  }

  // A block from `offset` on, grown until it holds that line whole.
  bool read_from(std::uint64_t offset) {
    begin_ = offset;
    size_ = 0;
    at_end_ = false;
    if (block_.size() == 0 && !block_.grow(kLedgerBlockBytes)) return false;
    for (;;) {
      if (size_ == block_.size() && !block_.grow(block_.size() * 2)) return false;
      const auto got = file_.read_at(offset + size_, block_.data() + size_, block_.size() - size_);
      if (!got) return false;
      if (*got == 0) at_end_ = true;
      size_ += *got;
      if (size_ > 0 && line_in_block(offset)) return true;
      if (at_end_) return false;
    }
  }

  platform::File file_;
  LineBlock block_;
  std::uint64_t begin_ = 0;
  std::size_t size_ = 0;
  bool at_end_ = false;
  std::string_view line_;
};

// A ledger in the file: a candidate is confirmed by its line, read again,
// the same bytes as the copy's or the same record.
struct InFile {
  LedgerLines* lines;
  const RecordIndex* index;
  Sale scratch;
  bool operator()(std::size_t i, Sale& sale, std::string_view line) {
    const auto found = lines->at(RecordIndex::place((*index)[i]));
    if (!found) return false;
    if (*found == line) return true;
    return read_ledger_line(*found, scratch) == LineKind::record && same_sale(sale, scratch);
  }
};

// The ledger as load_ledger reads it, into an index: its parts read by
// threads at once, each record kept with where its line starts. A ledger
// that is absent, cannot be read or is not UTF-8 has no records, as
// load_ledger gives none.
struct FileIndex {
  RecordIndex index;
  std::optional<LedgerLines> lines;
};

void read_index(const LedgerOptions& options, FileIndex& result) {
  auto file = platform::open_regular_file(ledger_file(options).c_str());
  if (!file) {
    result.index.finish();
    return;
  }
  const auto cuts = split_at_lines(*file, reading_threads(options.reading_threads));
  bool whole = cuts.has_value();
  std::vector<std::vector<RecordIndex::Record>> parts(cuts ? cuts->size() : 0);
  std::vector<char> part_whole(parts.size(), 1);  // not vector<bool>: threads write their own
  run_at_once(parts.size(), [&](std::size_t k) {
    const FileRange range = (*cuts)[k];
    std::vector<RecordIndex::Record>& records = parts[k];
    // Lines are rarely shorter than 128 bytes: room made at once rather
    // than by doubling, which copies and touches twice the memory.
    if (const auto size = file->size(); size && range.end == UINT64_MAX) {
      records.reserve(static_cast<std::size_t>((*size - std::min(*size, range.begin)) / 128 + 1));
    } else if (size) {
      records.reserve(static_cast<std::size_t>((range.end - range.begin) / 128 + 1));
    }
    Sale sale;
    std::uint64_t offset = range.begin;
    const auto read = for_each_line_in_blocks(
        *file, kLedgerBlockBytes,
        [&](std::string_view line, bool terminated) {
          const std::uint64_t at = offset;
          // A line's end stands right after its view: "\r\n" or "\n".
          offset += line.size() + (terminated ? (line.data()[line.size()] == '\r' ? 2 : 1) : 0);
          switch (read_ledger_line(line, sale)) {
            case LineKind::record: records.push_back(RecordIndex::record_of(sale, at)); break;
            case LineKind::not_utf8: part_whole[k] = 0; return false;
            case LineKind::blank:
            case LineKind::not_record: break;
          }
          return true;
        },
        range);
    if (!read) part_whole[k] = 0;
  });
  whole = whole && std::all_of(part_whole.begin(), part_whole.end(), [](char w) { return w != 0; });
  if (whole) {
    std::size_t count = 0;
    for (const auto& part : parts) count += part.size();
    result.index.records().reserve(count);
    for (auto& part : parts) {
      result.index.records().insert(result.index.records().end(), part.begin(), part.end());
      part = {};
    }
    result.lines.emplace(std::move(*file));
  }
  result.index.finish();
}

// A line of the copy longer than a block is held whole only while it may
// still be a record: one whose first character but JSON's white space
// opens no object or array, or that holds a control character raw, is
// none, and the rest of it is passed over unread.
bool may_be_record(std::string_view start) {
  const std::size_t first = start.find_first_not_of(" \t\r");
  if (first != std::string_view::npos && start[first] != '{' && start[first] != '[') return false;
  return std::none_of(start.begin(), start.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r';
  });
}

// Calls `visit(line, number)` for each line of the copy, cut as for_each_line
// cuts a whole text, a block at a time. Where `whole_lines` is false, a line
// that cannot be a record (may_be_record) is not held past a block: it is
// only counted, as a line `visit` never sees.
template <typename Visit>
std::expected<void, IoError> for_each_copy_line(platform::File& file, bool whole_lines,
                                                Visit visit) {
  LineBlock block;
  if (!block.grow(kLedgerBlockBytes)) return std::unexpected(block.no_room());
  std::uint64_t offset = 0, number = 0;
  std::size_t kept = 0;  // bytes of an unfinished line at the block's start
  bool passing = false;  // over a line that is no record, to its line feed
  const auto each = [&](std::string_view line, bool) {
    visit(line, ++number);
    return true;
  };
  for (;;) {
    if (kept == block.size()) {
      if (!whole_lines && !may_be_record(std::string_view(block.data(), kept))) {
        passing = true;
        kept = 0;
      } else if (!block.grow(block.size() * 2)) {
        return std::unexpected(block.no_room());
      }
    }
    const auto got = file.read_at(offset, block.data() + kept, block.size() - kept);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      if (passing) {
        ++number;
      } else if (kept > 0) {
        visit(std::string_view(block.data(), kept), ++number);
      }
      return {};
    }
    offset += *got;
    std::string_view text(block.data(), kept + *got);
    if (passing) {
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) {
        kept = 0;
        continue;
      }
      ++number;
      passing = false;
      text.remove_prefix(end + 1);
    }
    const auto rest = cut_whole_lines(text, each);
    std::memmove(block.data(), rest->data(), rest->size());
    kept = rest->size();
  }
}

// The copy at `path` opened to be read: absent is an error too.
std::expected<platform::File, IoError> open_copy(const std::string& path) {
  auto opened = platform::open_to_read(path.c_str());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::unexpected(platform::os_error(ENOENT));
  return std::move(**opened);
}

// Reads the copy at `path` a block at a time, each line's verdict to `into`;
// the index is free again afterwards.
template <typename Into, typename Same>
std::expected<void, IoError> compare_file(const std::string& path, RecordIndex& index, Same& same,
                                          bool whole_lines, Into& into) {
  auto file = open_copy(path);
  if (!file) return std::unexpected(std::move(file.error()));
  Sale sale;
  std::string reason;
  std::string* wanted_reason = whole_lines ? &reason : nullptr;
  const auto read = for_each_copy_line(*file, whole_lines, [&](std::string_view line,
                                                               std::uint64_t number) {
    std::size_t record = 0;
    const Verdict verdict = judge(line, sale, wanted_reason, index, same, record);
    into.add(verdict, sale, line, number, reason, record);
  });
  index.give_back();
  if (!read) return std::unexpected(read.error());
  return {};
}

}  // namespace

void set_colliding_digests(bool colliding) { colliding_digests = colliding; }

Comparison compare_records(std::string_view copy_text, std::span<const Sale> ledger) {
  RecordIndex index = index_of(ledger);
  InMemory same{ledger};
  Collect collect;
  std::uint64_t number = 0;
  Sale sale;
  std::string reason;
  for_each_line(copy_text, [&](std::string_view line, bool) {
    ++number;
    std::size_t record = 0;
    const Verdict verdict = judge(line, sale, &reason, index, same, record);
    collect.add(verdict, sale, line, number, reason, record);
  });
  return std::move(collect.result());
}

CopyNews compare_copy(std::string_view copy_text, std::span<const Sale> ledger) {
  return compare_records(copy_text, ledger).news;
}

std::expected<std::string, IoError> read_copy(const std::string& path) {
  auto file = open_copy(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->read_from(0);
}

std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   std::span<const Sale> ledger) {
  RecordIndex index = index_of(ledger);
  InMemory same{ledger};
  Collect collect;
  if (auto read = compare_file(path, index, same, true, collect); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return std::move(collect.result().news);
}

std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   const LedgerOptions& options) {
  FileIndex ledger;
  read_index(options, ledger);
  InFile same{ledger.lines ? &*ledger.lines : nullptr, &ledger.index, {}};
  Collect collect;
  if (auto read = compare_file(path, ledger.index, same, true, collect); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return std::move(collect.result().news);
}

std::vector<std::expected<CopyCounts, IoError>> count_copy_news(
    std::span<const ConflictCopy> copies, const LedgerOptions& options) {
  std::vector<std::expected<CopyCounts, IoError>> counted;
  if (copies.empty()) return counted;
  FileIndex ledger;
  read_index(options, ledger);
  InFile same{ledger.lines ? &*ledger.lines : nullptr, &ledger.index, {}};
  for (const ConflictCopy& copy : copies) {
    Count count;
    auto read = compare_file(copy.path, ledger.index, same, false, count);
    if (read) {
      counted.emplace_back(count.counts());
    } else {
      counted.emplace_back(std::unexpected(std::move(read.error())));
    }
  }
  return counted;
}

}  // namespace vendor_ledger
