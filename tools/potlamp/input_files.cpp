/*
 * Checks a run's file paths against each other and reads a file whole into a string. Unset paths
 * are passed over, and the first pair that same_file() matches ends the check with a message.
 */
#include "input_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

namespace potlamp::tool {

namespace {

// Whether two paths name one regular file (or will: outputs need not exist yet). Devices such as
// /dev/null may well be named twice.
bool same_file(const std::string &a, const std::string &b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status sa = fs::status(a, ec);
  const fs::file_status sb = fs::status(b, ec);
  if (fs::exists(sa) && fs::exists(sb)) {
    // Compares the files themselves, so two links to one file match however they are spelled.
    return fs::is_regular_file(sa) && fs::is_regular_file(sb) && fs::equivalent(a, b, ec);
  }
  // With at least one file missing, only resolved paths can be compared: /tmp/x/../a.vcd equals
  // /tmp/a.vcd.
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

}  // namespace

bool files_distinct(const Options &options) {
  const std::pair<const char *, const std::string *> files[] = {
      {"--scenario", &options.scenario_path}, {"--trace", &options.trace_path}, {"--vcd", &options.vcd_path}};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    // Starting after i tries each pair once and no path against itself.
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      if (files[i].second->empty() || files[j].second->empty()) continue;
      if (!same_file(*files[i].second, *files[j].second)) continue;
      std::cerr << "potlamp: " << files[i].first << " and " << files[j].first << " name the same file '"
                << *files[j].second << "'; the run would overwrite it\n";
      return false;
    }
  }
  return true;
}

bool read_file(const std::string &path, std::string *text, std::string *why) {
  // Cleared so that an older error is not reported as this open's reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = errno != 0 ? std::strerror(errno) : "cannot open";
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

}  // namespace potlamp::tool
