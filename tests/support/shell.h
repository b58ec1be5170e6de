// Small helpers of the suites that run programs and read what they wrote.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace potlamp::support {

// The whole file, as bytes ("" when it cannot be read).
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What `command` (run by /bin/sh) writes to its standard output.
inline std::string shell(const std::string &command) {
  std::string out;
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace potlamp::support
