// Fuzzes potlamp's command line: the input, split at NUL bytes, is the argument list. Any
// arguments give options or exit status 0 (help) or 2 (usage error), never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> words{"potlamp"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 32; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty() && words.size() < 32) words.push_back(word);
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const auto parsed = potlamp::tool::parse_options(static_cast<int>(words.size()), argv.data());
  if (parsed.options ? parsed.exit_code != 0 : parsed.exit_code != 0 && parsed.exit_code != 2) std::abort();
  return 0;
}
