// One stop: every reason a run ends for, its exit status and what standard error says about it,
// first as the mapping itself, then as the user meets it, through the potlamp program with every
// output (standard output, trace, VCD, JUnit) read back whole.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/engine/run_control.h"
#include "support/run_program.h"
#include "support/whole_outputs.h"

namespace potlamp::test {
namespace {

namespace fs = std::filesystem;
using sim::Stop;
using sim::StopReason;
using ::testing::MatchesRegex;

// The mapping: each reason with expectations held (0) and failed (1).
struct Mapping {
  StopReason reason;
  std::uint32_t kernel_errors;
  int held, failed;    // exit status with the expectations held, and failed
  const char *report;  // standard error's lines once the outputs are closed
};

const Mapping kMappings[] = {
    {StopReason::none, 0, 0, 1, ""},
    {StopReason::time_reached, 0, 0, 1, ""},
    {StopReason::scenario_end, 0, 0, 1, ""},
    {StopReason::signal, 0, 0, 1, ""},
    {StopReason::expectations_decided, 0, 0, 1, "potlamp: DETAIL\n"},
    {StopReason::debugger_ended, 0, 0, 1, "potlamp: DETAIL\n"},
    // The image's own status wins over a failed expectation; it is said, so that a program's own 2
    // or 3 is not read as potlamp's.
    {StopReason::semihosting_exit, 0, 7, 7,
     "potlamp: the image ended itself (semihosting exit) with status 7\n"},
    {StopReason::failed_write, 0, 2, 2, ""},  // the output said what failed as it failed
    {StopReason::kernel_error, 2, 3, 3, "potlamp: the kernel reported 2 errors\n"},
    {StopReason::halt, 1, 3, 3, "potlamp: the kernel reported 1 error and halted the board\n"},
    {StopReason::halt, 0, 3, 3, "potlamp: the firmware halted the board: DETAIL\n"},
    {StopReason::startup_failure, 1, 3, 3,
     "potlamp: the kernel reported 1 error and halted the board before its tasks ran: DETAIL\n"},
    {StopReason::runaway, 0, 3, 3, "potlamp: DETAIL\n"},
    {StopReason::lockup, 1, 3, 3, "potlamp: DETAIL\npotlamp: the kernel reported 1 error\n"},
};

TEST(StopMapping, EveryReasonHasItsStatusAndItsReport) {
  for (const Mapping &m : kMappings) {
    SCOPED_TRACE(sim::stop_reason_name(m.reason));
    Stop stop;
    stop.kernel_errors = m.kernel_errors;
    sim::record_stop(stop, m.reason, 5, "DETAIL", 7);
    EXPECT_EQ(sim::exit_status(stop, 0), m.held);
    EXPECT_EQ(sim::exit_status(stop, 1), m.failed);
    EXPECT_EQ(sim::stop_report(stop), m.report);
    EXPECT_EQ(sim::ends_run(m.reason), m.reason != StopReason::none && m.reason != StopReason::kernel_error);
  }
  // A semihosting exit with status 0 leaves the verdict to the expectations; a status is taken as
  // exit() takes one, its low 8 bits.
  Stop passed;
  sim::record_stop(passed, StopReason::semihosting_exit, 5, "", 0);
  EXPECT_EQ(sim::exit_status(passed, 1), 1);
  EXPECT_EQ(sim::stop_report(passed), "");
  Stop wide;
  sim::record_stop(wide, StopReason::semihosting_exit, 5, "", 263);
  EXPECT_EQ(sim::exit_status(wide, 0), 7);
  EXPECT_EQ(sim::stop_report(wide),
            "potlamp: the image ended itself (semihosting exit) with status 263 (exit status 7)\n");
}

// What is recorded first stays unless something graver follows.
TEST(StopMapping, AGraverReasonReplacesALesserOneAndNeverTheOtherWay) {
  Stop stop;
  sim::record_stop(stop, StopReason::kernel_error, 10);
  sim::record_stop(stop, StopReason::time_reached, 20);
  sim::record_stop(stop, StopReason::failed_write, 30);
  EXPECT_EQ(stop.reason, StopReason::kernel_error) << "a 3 wins over a failed write and the run's end";
  EXPECT_EQ(stop.at, 10u);
  sim::record_stop(stop, StopReason::halt, 40, "why");
  EXPECT_EQ(stop.reason, StopReason::halt);
  sim::record_stop(stop, StopReason::runaway, 50, "later");
  EXPECT_EQ(stop.detail, "why") << "the first of the gravest stays";

  Stop exited;
  sim::record_stop(exited, StopReason::semihosting_exit, 1, "", 5);
  sim::record_stop(exited, StopReason::failed_write, 2);
  EXPECT_EQ(sim::exit_status(exited, 0), 2)
      << "a write that failed as the outputs closed wins over the image's own";
}

// --- The program ---------------------------------------------------------------------------

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RunResult {
  int exit_code = -1;
  std::string out, err, trace, vcd, junit_path;
};

class Workspace {
 public:
  Workspace() {
    char name[] = "/tmp/potlamp_stop_XXXXXX";
    dir_ = mkdtemp(name) != nullptr ? name : "";
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

enum class Program { host, misuse, image };

struct Case {
  const char *name;
  Program program;
  const char *misuse;  // POTLAMP_MISUSE for the misusing firmware
  std::vector<std::string> args;
  int status;
  const char *said;     // standard error as the run went (ECMAScript regex)
  const char *report;   // standard error after the outputs closed and the expectation report
  const char *printed;  // standard output holds this (the firmware printed before the end)
  bool stdout_full = false;
  bool sigterm = false;  // sent half a second after the start
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

std::string program_path(const Case &c) {
  if (c.program == Program::misuse) return POTLAMP_MISUSE_BIN;
  return POTLAMP_BIN;
}

std::string image_path(const std::string &arg) {
  if (arg.starts_with("stop:")) return std::string(STOP_TEST_PROGRAMS) + "/" + arg.substr(5) + ".elf";
  if (arg.starts_with("image:")) return std::string(IMAGE_TEST_PROGRAMS) + "/" + arg.substr(6) + ".elf";
  return arg;
}

RunResult run_case(const Case &c, const Workspace &ws) {
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(image_path(a));
  for (const char *a : {"--trace", "run.jsonl", "--vcd", "run.vcd", "--junit", "run.xml"})
    args.emplace_back(a[0] == '-' ? a : ws.path(a));
  const std::string path = program_path(c);
  std::vector<char *> argv{const_cast<char *>(path.c_str())};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = ws.path("out"), err_path = ws.path("err");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (c.program == Program::misuse) setenv("POTLAMP_MISUSE", c.misuse, 1);
    const int in = open("/dev/null", O_RDONLY);
    const int out =
        c.stdout_full ? open("/dev/full", O_WRONLY) : open(out_path.c_str(), O_WRONLY | O_CREAT, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(120);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (c.sigterm) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
  }
  int status = 0;
  RunResult run;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  run.trace = read_file(ws.path("run.jsonl"));
  run.vcd = read_file(ws.path("run.vcd"));
  run.junit_path = ws.path("run.xml");
  return run;
}

// Every row ends its own way; each keeps one expectation that holds unless the run ended early
// (--fail-text: the text never comes), so the JUnit report has a case.
const std::vector<std::string> kHolds = {"--fail-text", "no such text"};
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more = kHolds) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const char *const kNone = "";
// A test image has none of the board port's seam to its kernel, and the run says so first.
#define NO_SEAM "potlamp: --image: warning: [^\n]* has no potlamp_task_switched, [^\n]* cannot be seen\n"
const Case kCases[] = {
    {"TimeReached", Program::host, "", with({"--for", "300ms"}), 0, kNone, kNone, "Main Task!"},
    {"ScenarioEnd", Program::host, "", with({"--scenario", "SCENARIO"}), 0, kNone, kNone, "Main Task!"},
    {"Signal", Program::host, "", with({"--speed", "1"}), 0, kNone, kNone, "Main Task!", false, true},
    {"ExpectationsDecided",
     Program::host,
     "",
     {"--expect-line", "Green LED initialized"},
     0,
     kNone,
     "potlamp: every expectation decided and no stimulus left at [0-9.]+s: the run ends \\(nothing bounds "
     "it: no "
     "--for, no end line\\)\n",
     "Green LED initialized"},
    {"FailedWrite", Program::host, "", with({"--for", "1s"}), 2,
     "potlamp: standard output: No space left on device\n", kNone, nullptr, true},
    {"KernelError", Program::misuse, "handler", with({"--for", "1s"}), 3,
     "potlamp: kernel error at t=0\\.0[0-9]+ s: _time_delay called from the handler of IRQ 20 \\(exception "
     "36\\) at "
     "level 3: a handler may not block or create a task; the call was refused \\(task \"misuser\" was "
     "running\\)\n",
     "potlamp: the kernel reported 1 error\n", "went on"},
    {"Halt", Program::misuse, "overflow", with({"--for", "1s"}), 3,
     "potlamp: kernel error at t=0\\.0[0-9]+ s: task \"misuser\" overflowed its stack \\(the fill pattern at "
     "its "
     "bottom is overwritten, seen as it was switched out\\); the kernel halts the board\n",
     "potlamp: the kernel reported 1 error and halted the board\n", "misuser started"},
    {"StartupFailure", Program::misuse, "startup", with({"--for", "1s"}), 3,
     "potlamp: kernel error at t=0\\.0[0-9]+ s: the kernel cannot start: auto-start task \"misuser\" could "
     "not be "
     "created: its 1048576-byte stack does not fit the kernel's pool \\([0-9]+ bytes free\\); the kernel "
     "halts "
     "the board\n",
     "potlamp: the kernel reported 1 error and halted the board before its tasks ran: auto-start task "
     "\"misuser\" could not be created: its 1048576-byte stack does not fit the kernel's pool \\([0-9]+ "
     "bytes "
     "free\\)\n",
     nullptr},
    {"Runaway", Program::misuse, "runaway", with({"--for", "1s"}), 3, kNone,
     "potlamp: runaway at t=0\\.0[0-9]+ s: task \"misuser\" made 100001 platform calls without virtual time "
     "passing \\(a loop that never waits, or an interrupt whose source is never cleared\\)\n",
     "misuser started"},
    {"Lockup", Program::image, "", with({"--image", "image:lockup", "--for", "1s"}), 3, NO_SEAM,
     "potlamp: lockup at t=[0-9.]+ s: undefined instruction at PC 0x[0-9A-F]+ \\(hard_fault_handler\\), "
     "where "
     "HardFault could not be taken \\(in HardFault itself, or with FAULTMASK set\\); CFSR 0x00010000, HFSR "
     "0x40000000; the core stops\n",
     nullptr},
    {"ImageRunaway", Program::image, "", with({"--image", "image:storm", "--for", "10s"}), 3, NO_SEAM,
     "potlamp: runaway at t=[0-9.]+ s: exceptions were taken [0-9]+ times in a row without thread mode "
     "running, "
     "exception 14 last \\(an interrupt whose source is never cleared\\)\n",
     nullptr},
    {"SemihostingExit", Program::image, "", with({"--image", "stop:exit_seven", "--for", "1s"}), 7, NO_SEAM,
     "potlamp: the image ended itself \\(semihosting exit\\) with status 7\n", nullptr},
};

class StopTable : public testing::TestWithParam<Case> {};

TEST_P(StopTable, StatusReportAndEveryOutputWhole) {
  Case c = GetParam();
  for (const std::string &a : c.args) {
    if ((a.starts_with("image:") || a.starts_with("stop:")) && !fs::exists(image_path(a)))
      GTEST_SKIP() << "no cross compiler: test image not built";
  }
  Workspace ws;
  std::ofstream(ws.path("end.scenario")) << "0s expect no line \"no such line\" within 0.4s\n0.5s end\n";
  for (std::string &a : c.args)
    if (a == "SCENARIO") a = ws.path("end.scenario");
  const RunResult run = run_case(c, ws);
  EXPECT_EQ(run.exit_code, c.status) << run.err;
  const std::string held = std::string(c.name) == "ScenarioEnd" ? "2 expectations" : "1 expectation";
  EXPECT_THAT(run.err, MatchesRegex(std::string(c.said) + "potlamp: " + held + " held\n" + c.report));
  if (c.printed != nullptr) {
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << run.out.substr(0, 300);
  }
  expect_whole_trace(run.trace, "trace");
  expect_whole_vcd(run.vcd, "vcd", false);
  if (have_python_xml()) {
    // A case per expectation, and one <error> case when the firmware or a write ended the run.
    const int expectations = std::string(c.name) == "ScenarioEnd" ? 2 : 1;
    const int errors = c.status != 0 ? 1 : 0;
    EXPECT_EQ(junit_counts(run.junit_path),
              std::to_string(expectations + errors) + " 0 " + std::to_string(errors) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, StopTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace potlamp::test
