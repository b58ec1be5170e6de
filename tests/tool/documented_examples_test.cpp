// Every example command in the README and in `potlamp --help` runs as written: from a folder
// laid out like the repository, each exits as its text says (0, or 1 where the README shows a failed
// expectation), and the output the README shows for it is what it prints. A paced example, which
// runs until Ctrl-C, gets SIGINT after two seconds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using potlamp::test::run_program;

struct Example {
  std::string command;             // from "potlamp" on, without the explanation after it
  std::vector<std::string> shown;  // the output the README shows below a "$ potlamp" line
};

// An example line gives its explanation after two or more spaces.
std::string command_of(const std::string &line) {
  return line.substr(0, line.find("  "));
}

std::vector<Example> readme_examples() {
  std::ifstream in(fs::path(POTLAMP_EXAMPLES).parent_path() / "README.md");
  std::vector<Example> examples;
  const std::regex example_line(R"(^    (\$ )?(potlamp( .*)?)$)");
  bool in_transcript = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, example_line)) {
      examples.push_back({command_of(m[2]), {}});
      in_transcript = m[1].matched;
    } else if (in_transcript && line.starts_with("    ") && !line.starts_with("    $")) {
      examples.back().shown.push_back(line.substr(4));
    } else {
      in_transcript = false;
    }
  }
  return examples;
}

std::vector<Example> help_examples() {
  const auto help = run_program(POTLAMP_BIN, {"--help"});
  std::istringstream in(help.out);
  std::vector<Example> examples;
  bool in_examples = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Examples:") in_examples = true;
    if (in_examples && line.starts_with("  potlamp")) examples.push_back({command_of(line.substr(2)), {}});
  }
  return examples;
}

// A folder of its own for the files the examples write, which shows the examples and the board
// build where the examples name them, as in the repository.
class WorkFolder {
 public:
  WorkFolder() {
    char name[] = "/tmp/potlamp_examples_XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
    fs::create_directory_symlink(fs::path(POTLAMP_EXAMPLES), path_ / "examples");
    fs::create_directory(path_ / "build");
    fs::create_directory_symlink(fs::path(POTLAMP_BOARD_BUILD_DIR), path_ / "build" / "board");
  }
  WorkFolder(const WorkFolder &) = delete;
  WorkFolder &operator=(const WorkFolder &) = delete;
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

void run_as_written(const Example &example) {
  SCOPED_TRACE(example.command);
  WorkFolder folder;
  // The rest of the line is shell text (quotes, redirections), as a reader would type it.
  const std::string rest = example.command.substr(std::string("potlamp").size());
  const std::string script = "cd \"$0\" && exec timeout --preserve-status -s INT 2 \"$1\"" + rest;
  const auto run = run_program("/bin/sh", {"-c", script, folder.path(), POTLAMP_BIN});
  bool shows_failure = false;
  for (const std::string &line : example.shown)
    shows_failure = shows_failure || line.find("failed") != std::string::npos;
  EXPECT_EQ(run.exit_code, shows_failure ? 1 : 0) << run.err;
  for (const std::string &line : example.shown) {
    EXPECT_NE((run.out + run.err).find(line), std::string::npos) << "shown but not printed: " << line << "\n"
                                                                 << run.err;
  }
}

// The examples that run the board image need the board build, and are tests of their own that
// skip without it, as the other image tests do.
bool needs_board_image(const Example &example) {
  return example.command.find("build/board/") != std::string::npos;
}

void run_those(const std::vector<Example> &examples, bool of_the_board_image) {
  const fs::path image = fs::path(POTLAMP_BOARD_BUILD_DIR) / "potlamp.elf";
  if (of_the_board_image && access(image.c_str(), R_OK) != 0)
    GTEST_SKIP() << "no " << image.string() << " (cmake --preset board && cmake --build --preset board)";
  unsigned ran = 0;
  for (const Example &example : examples) {
    if (needs_board_image(example) != of_the_board_image) continue;
    run_as_written(example);
    ++ran;
  }
  EXPECT_GE(ran, of_the_board_image ? 1u : 5u);
}

TEST(DocumentedExamples, EveryReadmeExampleRunsAsWritten) {
  run_those(readme_examples(), false);
}

TEST(DocumentedExamples, EveryReadmeBoardImageExampleRunsAsWritten) {
  run_those(readme_examples(), true);
}

TEST(DocumentedExamples, EveryHelpExampleRunsAsWritten) {
  run_those(help_examples(), false);
}

TEST(DocumentedExamples, EveryHelpBoardImageExampleRunsAsWritten) {
  run_those(help_examples(), true);
}

}  // namespace
