// Fuzzes the scenario parser: any bytes give a scenario or an error naming a line of the input,
// never a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto result = potlamp::sim::parse_scenario(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (result.error) {
    // The line named is one of the input's, and the message says what was wrong.
    if (result.error->line == 0 || result.error->line > lines || result.error->message.empty()) std::abort();
  } else {
    for (const auto &stimulus : result.scenario.stimuli) {
      if (stimulus.line == 0 || stimulus.line > lines) std::abort();
    }
  }
  return 0;
}
