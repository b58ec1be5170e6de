// The --junit report as CI systems read it: valid against the format's schema, read whole by
// junitparser, one test case per expectation with the time of its verdict, a failure's two lines
// of standard error, the console, and a run ended by something else than its expectations as a
// test case in error.
#include "support/junit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/run_program.h"

namespace potlamp::test {
namespace {

namespace fs = std::filesystem;

class JunitReport : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = junit_tools_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    char name[] = "/tmp/potlamp_junit_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void write(const std::string &name, const std::string &text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string dir_;
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(JunitReport, OneTestCasePerExpectationAtTheTimeOfItsVerdict) {
  // A byte-order mark, padding, a comment, markup and a control byte: none of them garbles a name.
  write("a.scenario",
        "\xEF\xBB\xBF"
        "0s     expect   line \"never <seen> & \\x01\"  within 1s   # padded\n"
        "\n"
        "2s     expect led green dark\n"
        "0s     expect line \"neither  this\"\n"
        "3s     end\n");
  const ProgramResult run = run_program(POTLAMP_BIN, {"--scenario", path("a.scenario"), "--expect-line",
                                                      "Semaphore Created", "--junit", path("r.xml")});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const nlohmann::json report = read_junit_report(path("r.xml"));
  ASSERT_FALSE(report.contains("invalid")) << report.dump(2);
  ASSERT_EQ(report["suites"].size(), 1u);
  const nlohmann::json &suite = report["suites"][0];
  EXPECT_EQ(suite["tests"], 4);
  EXPECT_EQ(suite["errors"], 0);
  const std::string source = path("a.scenario");
  std::vector<std::string> names;
  for (const auto &c : suite["cases"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{source + ":1: 0s expect line \"never <seen> & \\x01\" within 1s",
                                             source + ":3: 2s expect led green dark",
                                             source + ":4: 0s expect line \"neither  this\"",
                                             "--expect-line \"Semaphore Created\""}));
  ASSERT_EQ(names.size(), 4u);
  // Verdicts: at the window's end, at the LED's instant, at the run's end, at the line.
  EXPECT_EQ(suite["cases"][0]["time"], 1.0);
  EXPECT_EQ(suite["cases"][1]["time"], 2.0);
  EXPECT_EQ(suite["cases"][2]["time"], 3.0);
  const double line_at = suite["cases"][3]["time"];
  EXPECT_GT(line_at, 0.0);
  EXPECT_LT(line_at, 0.1);
  EXPECT_GE(suite["time"].get<double>(), 0.0);  // the run's wall time

  // Each failure: the "seen" line as its message, and the two lines of standard error as its text.
  const std::vector<std::string> err = lines_of(run.err);
  std::size_t line = 0;
  int failures = 0;
  for (const auto &c : suite["cases"]) {
    if (c["results"].empty()) continue;
    ++failures;
    ASSERT_EQ(c["results"].size(), 1u);
    const auto &failure = c["results"][0];
    EXPECT_EQ(failure["kind"], "failure");
    ASSERT_LT(line + 1, err.size()) << run.err;
    const std::string seen = err[line + 1].substr(err[line + 1].find(": seen: ") + 2);
    EXPECT_EQ(failure["message"], seen);
    EXPECT_EQ(failure["text"], err[line] + "\n" + err[line + 1]);
    line += 2;
  }
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(suite["failures"], failures);

  // The console, as standard output showed it (line ends as line feeds).
  std::string console = run.out;
  std::erase(console, '\r');
  EXPECT_EQ(suite["system_out"], console);
}

// A run that an output could not be written to fails in the report too, not only in its status.
TEST_F(JunitReport, AFailedWriteDuringTheRunIsATestCaseInError) {
  const ProgramResult run = run_program(POTLAMP_BIN, {"--for", "2s", "--expect-line", "Semaphore Created",
                                                      "--vcd", "/dev/full", "--junit", path("r.xml")});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  const nlohmann::json report = read_junit_report(path("r.xml"));
  ASSERT_FALSE(report.contains("invalid")) << report.dump(2);
  const nlohmann::json &suite = report["suites"][0];
  EXPECT_EQ(suite["tests"], 2);
  EXPECT_EQ(suite["errors"], 1);
  ASSERT_EQ(suite["cases"].size(), 2u);
  const auto &error = suite["cases"][1];
  EXPECT_EQ(error["name"], "run: output");
  ASSERT_EQ(error["results"].size(), 1u);
  EXPECT_EQ(error["results"][0]["kind"], "error");
  EXPECT_EQ(error["results"][0]["message"].get<std::string>().find('\n'), std::string::npos);
  EXPECT_NE(
      error["results"][0]["text"].get<std::string>().find("--vcd: cannot write '/dev/full': No space left"),
      std::string::npos)
      << error.dump(2);
}

// Names are built in one pass over the scenario: ten times the expectations take about ten times
// as long, not a hundred (a ratio, so that the machine's speed does not matter; processor time,
// so that other work on the machine does not either).
TEST_F(JunitReport, TakesTimeLinearInTheExpectations) {
  const auto children_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const auto seconds_for = [&](unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += std::to_string(i) + "ms expect no line \"zz\" within 1ms\n";
    write("many.scenario", text);
    // The quickest of three runs: the least disturbed by the rest of the machine.
    double quickest = 1e9;
    for (int round = 0; round < 3; ++round) {
      const double before = children_seconds();
      const ProgramResult run = run_program(
          POTLAMP_BIN, {"--scenario", path("many.scenario"), "--for", std::to_string(count + 1) + "ms",
                        "--junit", path("many.xml"), "--quiet"});
      EXPECT_EQ(run.exit_code, 0) << run.err;
      quickest = std::min(quickest, children_seconds() - before);
    }
    return quickest;
  };
  const double small = seconds_for(10'000);
  const double large = seconds_for(100'000);
  EXPECT_LT(large / small, 20.0) << small << " s for 10,000 expectations, " << large << " s for 100,000";
  const nlohmann::json report = read_junit_report(path("many.xml"));
  ASSERT_FALSE(report.contains("invalid")) << report.dump(2).substr(0, 2000);
  EXPECT_EQ(report["tests"], 100'000);
  EXPECT_EQ(report["suites"][0]["cases"][99'999]["name"],
            path("many.scenario") + ":100000: 99999ms expect no line \"zz\" within 1ms");
}

}  // namespace
}  // namespace potlamp::test
