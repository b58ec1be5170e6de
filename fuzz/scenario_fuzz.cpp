// Fuzzes the scenario parser: any bytes give a scenario or errors naming lines of the input,
// never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto result = potlamp::sim::parse_scenario(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (!result.ok()) {
    // Each line named is one of the input's, in file order (a line may be named more than once:
    // one press can overlap two others), and the message says what was wrong.
    if (result.errors.size() > potlamp::sim::kMaxReportedErrors || result.bad_lines < result.errors.size())
      std::abort();
    unsigned previous = 0;
    for (const auto &error : result.errors) {
      if (error.line < previous || error.line == 0 || error.line > lines || error.message.empty())
        std::abort();
      previous = error.line;
    }
  } else {
    for (const auto &stimulus : result.scenario.stimuli) {
      if (stimulus.line == 0 || stimulus.line > lines) std::abort();
    }
  }
  return 0;
}
