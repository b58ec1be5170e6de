// The files a run names: reading the scenario, and checking that no two of them are one file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace potlamp::tool {

// The whole file, when it has at most `max_bytes`; on failure `why` says what the system said (no
// such file, permission denied) or that the file is too large. Reads no more than the limit.
bool read_file(const std::string &path, std::size_t max_bytes, std::string *text, std::string *why);

// A file of the run as it resolved once opened: `option` names it in messages ("--trace",
// "standard output"); `standard` marks standard output and error, which may share one file.
struct NamedFile {
  std::string option;
  std::string path;
  struct stat identity;
  bool standard = false;
};

// False, with the reason on standard error, when two of `files` are one file by device and
// inode, whatever the names that lead to it; character devices such as /dev/null may be named
// more than once.
bool files_distinct(const std::vector<NamedFile> &files);

}  // namespace potlamp::tool
