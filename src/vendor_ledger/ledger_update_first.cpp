// Changing one record: the rewrite update_ledger makes, without its list.
//
// Marking one sale paid must not cost memory in proportion to the ledger,
// nor a second reading of every line. A first pass reads each line once,
// with one reused Sale per thread, and notes only the lines that cannot go
// into the new ledger as the file's own bytes; a second pass copies
// everything between those lines file to file and writes just them anew.
// The result is byte for byte what update_ledger writes for the same change.
#include <string>
#include <vector>

#include "vendor_ledger/ledger_blocks.hpp"
#include "vendor_ledger/ledger_lines.hpp"
#include "vendor_ledger/ledger_rewrite.hpp"
#include "vendor_ledger/ledger_writer.hpp"
#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

// A line that goes into the new ledger other than as its own bytes.
struct Rewrite {
  enum class Kind {
    drop,      // a blank line
    verbatim,  // not a record; its text is kept, but not its carriage return
    record,    // a record not in the writer's layout: written by sale_json
    found,     // the record to change
  };
  std::uint64_t offset;  // where the line starts
  std::uint64_t length;  // of its text, without the line end
  std::uint64_t next;    // where the line after it starts
  Kind kind;
};

struct Plan {
  std::vector<Rewrite> rewrites;  // in file order
  std::optional<Sale> found;
  // Bytes of the file accounted for; an unfinished last line that is not a
  // record is left out, since a writer may still be adding to it.
  std::uint64_t consumed = 0;
  bool valid = true;  // every byte is UTF-8
};

// The first pass over one part of the ledger: finds the first record there
// that matches and notes the lines to write anew.
std::expected<Plan, IoError> plan_part(platform::File& file, FileRange part,
                                       const std::function<bool(const Sale&)>& matches) {
  Plan plan;
  Sale scratch;
  std::uint64_t at = part.begin;
  const auto read = for_each_line_in_blocks(
      file, kLedgerBlockBytes,
      [&](std::string_view line, bool terminated) {
        // The line's end stands right after its text, wherever the block holds it.
        const char* const end = line.data() + line.size();
        const bool bare_line_feed = terminated && *end == '\n';
        const std::uint64_t offset = at;
        at += line.size() + (terminated ? (bare_line_feed ? 1 : 2) : 0);
        const auto note = [&](Rewrite::Kind kind) {
          plan.rewrites.push_back({offset, line.size(), at, kind});
        };

        const FastRead fast = fast_read_sale_line(line, scratch);
        bool record = fast != FastRead::fall_back;
        if (!record) {
          // A line the quick reader takes is UTF-8 throughout, and a line feed
          // is never inside a character: checking the others checks the file.
          if (!is_valid_utf8(line)) return plan.valid = false;
          if (is_blank(line)) {
            note(Rewrite::Kind::drop);
            return true;
          }
          if (auto parsed = parse_sale_line(line)) {
            scratch = std::move(*parsed);
            record = true;
          } else if (!terminated) {
            at = offset;
            return true;
          }
        }
        if (record && !plan.found && matches(scratch)) {
          plan.found = scratch;
          note(Rewrite::Kind::found);
        } else if (!record) {
          if (!bare_line_feed) note(Rewrite::Kind::verbatim);
        } else if (fast != FastRead::canonical || !bare_line_feed) {
          note(Rewrite::Kind::record);
        }
        return true;
      },
      part);
  if (!read) return std::unexpected(read.error());
  plan.consumed = at;
  return plan;
}

// The plan of the part that follows `plan`'s, added to it.
void append_plan(Plan& plan, Plan&& next) {
  plan.valid = plan.valid && next.valid;
  plan.consumed = next.consumed;
  for (Rewrite rewrite : next.rewrites) {
    // Only the first match is changed; a later one is written as it is.
    if (rewrite.kind == Rewrite::Kind::found && plan.found) rewrite.kind = Rewrite::Kind::record;
    plan.rewrites.push_back(rewrite);
  }
  if (!plan.found) plan.found = std::move(next.found);
}

// The first pass, with the ledger cut into parts that threads read at once:
// reading is most of the work, and every part must be read to the end.
std::expected<Plan, IoError> plan_rewrite(platform::File& file,
                                          const std::function<bool(const Sale&)>& matches) {
  const auto parts = split_at_lines(file, reading_threads());
  if (!parts) return std::unexpected(parts.error());
  std::vector<std::expected<Plan, IoError>> plans(parts->size());
  run_at_once(parts->size(),
              [&](std::size_t k) { plans[k] = plan_part(file, (*parts)[k], matches); });
  for (const auto& plan : plans) {
    if (!plan) return std::unexpected(plan.error());
  }
  Plan whole = std::move(*plans[0]);
  for (std::size_t k = 1; k < plans.size(); ++k) append_plan(whole, std::move(*plans[k]));
  return whole;
}

// The line of `rewrite` as the new ledger holds it.
std::expected<std::string, IoError> rewritten_line(platform::File& file, const Rewrite& rewrite,
                                                   const Sale& changed) {
  if (rewrite.kind == Rewrite::Kind::found) return sale_json(changed);
  std::string text(static_cast<std::size_t>(rewrite.length), '\0');
  for (std::size_t done = 0; done < text.size();) {
    const auto got = file.read_at(rewrite.offset + done, text.data() + done, text.size() - done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(platform::source_ended());
    done += *got;
  }
  if (rewrite.kind == Rewrite::Kind::verbatim) return text;
  Sale sale;
  if (fast_read_sale_line(text, sale) != FastRead::fall_back) return sale_json(sale);
  auto parsed = parse_sale_line(text);
  // The ledger only grows under our lock, so the line reads as it did.
  if (!parsed) return std::unexpected(IoError{IoErrorKind::invalid_data, parsed.error()});
  return sale_json(*parsed);
}

// The second pass: the file's own bytes between the noted lines, and those.
std::expected<void, IoError> write_plan(platform::File& file, const Plan& plan, const Sale& changed,
                                        LedgerWriter& writer) {
  std::uint64_t copied_to = 0;
  for (const Rewrite& rewrite : plan.rewrites) {
    if (rewrite.offset > copied_to) {
      if (auto copied = writer.add_copy(file, copied_to, rewrite.offset - copied_to); !copied) {
        return copied;
      }
    }
    copied_to = rewrite.next;
    if (rewrite.kind == Rewrite::Kind::drop) continue;
    auto line = rewritten_line(file, rewrite, changed);
    if (!line) return std::unexpected(line.error());
    if (auto added = writer.add_line(*line); !added) return added;
  }
  if (plan.consumed > copied_to) return writer.add_copy(file, copied_to, plan.consumed - copied_to);
  return {};
}

}  // namespace

std::expected<bool, IoError> update_first_sale(const std::function<bool(const Sale&)>& matches,
                                               const std::function<bool(Sale&)>& change) {
  auto locked = lock_for_rewrite();
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (!*locked) return false;
  platform::File& file = (*locked)->file;

  auto plan = plan_rewrite(file, matches);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!plan->valid || !plan->found) return false;
  Sale changed = *plan->found;
  if (!change(changed)) return false;
  if (auto ok = check_writable(changed); !ok) return std::unexpected(ok.error());

  auto writer = LedgerWriter::create();
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto written = write_plan(file, *plan, changed, *writer); !written) {
    return std::unexpected(written.error());
  }
  if (auto finished = finish_rewrite(file, plan->consumed, *writer); !finished) {
    return std::unexpected(finished.error());
  }
  return true;
}

}  // namespace vendor_ledger
