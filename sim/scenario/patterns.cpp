#include "sim/scenario/patterns.h"

#include <re2/re2.h>

#include <mutex>
#include <unordered_map>

namespace potlamp::sim {
namespace {

// What a compiled pattern takes before it matches anything: RE2's objects, and its program's
// instructions (measured: about 3 KB and 8 bytes an instruction).
constexpr std::size_t kPatternBase = 3 << 10;
constexpr std::size_t kInstructionBytes = 8;

std::string megabytes(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

std::unique_ptr<re2::RE2> compiled(const std::string &text, std::string *error) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(static_cast<std::int64_t>(kPatternBytes));
  auto pattern = std::make_unique<re2::RE2>(text, options);
  if (pattern->ok()) return pattern;
  *error = pattern->error_code() == re2::RE2::ErrorPatternTooLarge
               ? "pattern needs more than " + megabytes(kPatternBytes)
               : pattern->error();
  return nullptr;
}

// The texts checked so far, each with its verdict ("" when it is a pattern that fits).
struct Checked {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> verdicts;
  std::size_t charged = 0;
  std::size_t patterns = 0;
};

Checked &checked() {
  static Checked instance;
  return instance;
}

// The compiled patterns in use, by text.
struct InUse {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<const re2::RE2>> patterns;
  std::size_t next_sweep = 1024;
};

InUse &in_use() {
  static InUse instance;
  return instance;
}

}  // namespace

bool check_pattern(const std::string &text, std::string *error) {
  Checked &c = checked();
  std::lock_guard lock(c.mutex);
  if (const auto seen = c.verdicts.find(text); seen != c.verdicts.end()) {
    if (seen->second.empty()) return true;
    *error = seen->second;
    return false;
  }
  std::string why;
  if (const auto pattern = compiled(text, &why)) {
    const std::size_t bytes =
        kPatternBase + kInstructionBytes * static_cast<std::size_t>(pattern->ProgramSize());
    if (c.charged + bytes > kPatternsBytes) {
      why = "pattern needs more than " + megabytes(kPatternsBytes) + " together with the " +
            std::to_string(c.patterns) + " patterns before it";
    } else {
      c.charged += bytes;
      ++c.patterns;
    }
  }
  *error = why;
  c.verdicts.emplace(text, std::move(why));
  return error->empty();
}

std::shared_ptr<const re2::RE2> compile_pattern(const std::string &text, std::string *error) {
  InUse &u = in_use();
  std::lock_guard lock(u.mutex);
  std::weak_ptr<const re2::RE2> &slot = u.patterns[text];
  if (auto pattern = slot.lock()) return pattern;
  std::shared_ptr<const re2::RE2> pattern = compiled(text, error);
  slot = pattern;
  // The texts of patterns no longer in use go now and then.
  if (u.patterns.size() >= u.next_sweep) {
    std::erase_if(u.patterns, [](const auto &entry) { return entry.second.expired(); });
    u.next_sweep = 2 * u.patterns.size() + 1024;
  }
  return pattern;
}

bool pattern_matches(const re2::RE2 &pattern, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

}  // namespace potlamp::sim
