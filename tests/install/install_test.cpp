// cmake --install into a temporary prefix, as a packager does, and the installed program run
// from another folder with an installed example.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using potlamp::test::run_program;

std::string contents_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstallPrefix {
 public:
  InstallPrefix() {
    char name[] = "/tmp/potlamp_install_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  InstallPrefix(const InstallPrefix &) = delete;
  InstallPrefix &operator=(const InstallPrefix &) = delete;
  ~InstallPrefix() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Install, PutsProgramManPageReadmeAndExamplesInTheirPlacesAndTheProgramRunsFromThere) {
  InstallPrefix prefix;
  ASSERT_FALSE(prefix.path().empty());
  const auto install =
      run_program(CMAKE_COMMAND_PATH, {"--install", POTLAMP_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

  const fs::path program = prefix.path() / INSTALL_BINDIR / "potlamp";
  const fs::path man_page = prefix.path() / INSTALL_MANDIR / "man1" / "potlamp.1";
  const fs::path docs = prefix.path() / INSTALL_DOCDIR;
  EXPECT_TRUE(fs::is_regular_file(program)) << program;
  ASSERT_TRUE(fs::is_regular_file(man_page)) << man_page << " (is help2man installed?)";
  EXPECT_TRUE(fs::is_regular_file(docs / "README.md"));
  for (const auto &example : fs::directory_iterator(fs::path(POTLAMP_EXAMPLES))) {
    EXPECT_TRUE(fs::is_regular_file(docs / "examples" / example.path().filename()))
        << example.path().filename();
  }

  // The page is made from --help: every option the help names is on it.
  const auto help = run_program(program, {"--help"});
  ASSERT_EQ(help.exit_code, 0) << help.err;
  const std::string page = contents_of(man_page);
  EXPECT_NE(page.find(".TH POTLAMP \"1\""), std::string::npos) << page.substr(0, 400);
  std::set<std::string> options;
  const std::regex option("--[a-z][a-z-]+");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator();
       ++it) {
    options.insert(it->str());
  }
  EXPECT_GE(options.size(), 10u) << help.out;
  for (const std::string &name : options) {
    const std::string escaped = std::regex_replace(name, std::regex("-"), "\\-");
    EXPECT_NE(page.find(escaped), std::string::npos) << name << " is in --help but not on the man page";
  }

  // Run from another folder, the installed program finds everything through its arguments.
  const fs::path example = docs / "examples" / "chase_and_button.scenario";
  const auto run = run_program("/bin/sh", {"-c", "cd / && exec \"$0\" --scenario \"$1\"", program, example});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("expectations held"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("push_button_task created!!"), std::string::npos);
}

}  // namespace
