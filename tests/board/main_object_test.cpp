// The deliverable `main` built by the cross compiler defines and leaves undefined the same
// names as the host's: the same unit, with no target-specific symbol of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

struct Symbols {
  std::set<std::string> defined;
  std::set<std::string> undefined;
};

// Helpers that each compiler may call on its own behalf (run-time support, sanitizers); they are
// not the unit's own names.
bool toolchain_helper(const std::string &name) {
  for (const char *prefix : {"__aeabi_", "__asan", "__ubsan", "__sanitizer", "__odr_asan",
                             "_GLOBAL_OFFSET_TABLE_", "__stack_chk_", "__gxx_personality"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Global names (demangled, without parameter lists, which name the targets' own integer types)
// of `object` as `nm` lists them.
Symbols symbols_of(const std::string &nm, const std::string &object) {
  const ProgramResult result = run_program(nm, {"-C", "-g", object});
  EXPECT_EQ(result.exit_code, 0) << nm << " " << object << ": " << result.err;
  Symbols symbols;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    // "<address> <type> <name>", or "<spaces> U <name>" for an undefined one.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::size_t type_at = first > 0 ? first : line.find(' ') + 1;
    if (type_at + 2 > line.size()) continue;
    const bool undefined = line[type_at] == 'U';
    std::string name = line.substr(type_at + 2);
    name = name.substr(0, name.find('('));
    if (toolchain_helper(name)) continue;
    (undefined ? symbols.undefined : symbols.defined).insert(name);
  }
  return symbols;
}

std::string joined(const std::set<std::string> &names) {
  std::string text;
  for (const std::string &name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

TEST(MainObject, CrossBuiltObjectHasTheHostObjectsDefinedAndUndefinedNames) {
  const std::string board_object = std::string(POTLAMP_BOARD_BUILD_DIR) + "/main.o";
  const std::string cross_nm = find_in_path("arm-none-eabi-nm");
  if (access(board_object.c_str(), R_OK) != 0)
    GTEST_SKIP() << "no " << board_object << " (cmake --preset board)";
  if (cross_nm.empty()) GTEST_SKIP() << "no arm-none-eabi-nm";

  const Symbols host = symbols_of(find_in_path("nm"), MAIN_OBJECT);
  const Symbols board = symbols_of(cross_nm, board_object);
  std::printf("main object, defined:   %s\nmain object, undefined: %s\n", joined(board.defined).c_str(),
              joined(board.undefined).c_str());

  EXPECT_TRUE(board.defined.count("main_task") && board.defined.count("MQX_template_list"));
  EXPECT_EQ(board.defined, host.defined);
  EXPECT_EQ(board.undefined, host.undefined);
}

}  // namespace
}  // namespace potlamp::test
