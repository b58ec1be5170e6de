// cmake --install into a temporary prefix, as a packager does, and the installed program run
// from another folder with an installed example.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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

// A file that cannot be opened yields an empty string, not an exception, so a caller sees the
// failure in its own check of the text.
std::string contents_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Owns one fresh directory for the length of a test. Copying is deleted because a second owner
// would remove the same tree.
class InstallPrefix {
 public:
  InstallPrefix() {
    // mkdtemp overwrites the X's in place, so this must be a writable array. If it fails, path_
    // stays empty: the test asserts on that and the destructor removes nothing.
    char name[] = "/tmp/potlamp_install_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  InstallPrefix(const InstallPrefix &) = delete;
  InstallPrefix &operator=(const InstallPrefix &) = delete;
  ~InstallPrefix() {
    // With an error code, remove_all reports a filesystem error without throwing, which in a
    // destructor would end the test process.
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

// The page as man shows it: its sections, and the entries help2man made from --help each with
// its own text (an option's text beside its name, not run into it; no two examples or scenario
// lines run together into one paragraph).
TEST(ManPage, ReadsAsAManPageWithAnEntryForEachOptionLineAndExample) {
  const fs::path page = fs::path(POTLAMP_BUILD_DIR) / "potlamp.1";
  if (!fs::is_regular_file(page)) GTEST_SKIP() << "no " << page << " (help2man is not installed)";
  if (std::system("man --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed (man-db)";
  const auto shown = run_program(
      "/bin/sh", {"-c", "LC_ALL=C MANWIDTH=80 exec man --no-hyphenation --no-justification -l \"$0\"", page});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  std::vector<std::string> lines;
  std::istringstream in(shown.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto index_of = [&lines](const std::string &line) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == line) return i;
    }
    return lines.size();
  };
  for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXAMPLES"})
    EXPECT_LT(index_of(section), lines.size()) << section << " missing:\n" << shown.out;
  for (const char *subsection : {"   Scenario file (one line a step, times from reset, # starts a comment):",
                                 "   Keys of the interactive board:"})
    EXPECT_LT(index_of(subsection), lines.size()) << subsection << " missing:\n" << shown.out;
  // An entry: its name alone on a line, its text starting on the next one.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"--vcd-timescale 1us|1ns", "Time unit of the VCD"},
      {"--fail OP[@N][=VALUE] ...", "Make the N-th application call"},
      {"<time> expect quiet for <d>", "no console output"},
      {"<time> expect no line [containing|matching] \"TEXT\" [within <d>]", "no such line"},
      {"potlamp --for 2s --expect-text \"In ADC Task\"", "a CI check: exit 0 or 1"},
      {"potlamp --speed 10", "the interactive board at 10x real time"},
  };
  for (const auto &[name, text] : entries) {
    const std::size_t at = index_of("       " + name);
    ASSERT_LT(at + 1, lines.size()) << name << " is not an entry:\n" << shown.out;
    EXPECT_TRUE(lines[at + 1].starts_with("              " + text)) << name << ": " << lines[at + 1];
  }
  // A short key's text beside it.
  EXPECT_LT(index_of("       space  press the button (500 ms)"), lines.size()) << shown.out;
  for (const std::string &line : lines) {
    EXPECT_LE(std::count(line.begin(), line.end(), '<'), 8) << "scenario lines run together: " << line;
    const std::size_t example = line.find("potlamp --");
    if (example != std::string::npos) {
      EXPECT_EQ(line.find("potlamp --", example + 1), std::string::npos) << "examples run together: " << line;
    }
  }
}

}  // namespace
