// The files a run names: reading the scenario, and checking that no output would overwrite
// another file of the same run.
#pragma once

#include <string>

#include "options.h"

namespace potlamp::tool {

// The whole file; on failure `why` says what the system said (no such file, permission denied).
bool read_file(const std::string &path, std::string *text, std::string *why);

// False, with the reason on standard error, when --trace, --vcd and --scenario name one file
// twice (devices such as /dev/null excepted).
bool files_distinct(const Options &options);

}  // namespace potlamp::tool
