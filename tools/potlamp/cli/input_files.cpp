/*
 * Tells whether a run's named files are all different files, and reads a whole file into memory up
 * to a size limit; both report failure by returning false.
 */
#include "cli/input_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {

bool files_distinct(const std::vector<NamedFile> &files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      const NamedFile &a = files[i];
      const NamedFile &b = files[j];
      if (a.standard && b.standard) continue;
      // Device and inode decide, not the path, so two hard links to one file count as the same.
      if (a.identity.st_dev != b.identity.st_dev || a.identity.st_ino != b.identity.st_ino) continue;
      // A character device such as /dev/null may be named twice, since writing to it overwrites
      // nothing.
      if (S_ISCHR(a.identity.st_mode)) continue;
      std::cerr << "potlamp: " << a.option << " and " << b.option << " name the same file '"
                << sim::printable(b.standard ? a.path : b.path) << "'; the run would overwrite it\n";
      return false;
    }
  }
  return true;
}

bool read_file(const std::string &path, std::size_t max_bytes, std::string *text, std::string *why) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = errno != 0 ? std::strerror(errno) : "cannot open";
    return false;
  }
  text->clear();
  char buffer[65536];
  // The last, short read fails but still delivers bytes: 70,000 bytes come as 65,536, then 4,464
  // with the stream failed, and gcount() keeps those.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (text->size() + static_cast<std::size_t>(in.gcount()) > max_bytes) {
      *why = "larger than the limit of " + std::to_string(max_bytes / 1024) + " KiB";
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    *why = errno != 0 ? std::strerror(errno) : "read error";
    return false;
  }
  return true;
}

}  // namespace potlamp::tool
