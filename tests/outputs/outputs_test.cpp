// potlamp's output files, signals and standard streams, each case run as a user would: the real
// program in a fresh workspace of real files, with its standard streams and signals as the case
// sets them. After each run: the exit status, no file of the workspace changed but the outputs
// the case names, and every output whole (each trace line parses, the VCD has its header and its
// last time, the JUnit report parses as XML).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/junit.h"
#include "support/run_program.h"
#include "support/shell.h"
#include "support/whole_outputs.h"

namespace potlamp::test {
namespace {

using potlamp::support::shell;

using potlamp::support::read_file;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Where the program's standard output goes.
enum class Stdout { file, full, closed, pipe_read_then_closed };

struct Case {
  const char *name;
  std::vector<std::string> args;
  int exit_code;
  std::vector<std::string> outputs;               // workspace files the run may write, each checked whole
  std::string says = {};                          // part of standard error ("" for nothing in particular)
  std::map<std::string, std::string> files = {};  // in the workspace before the run
  Stdout out = Stdout::file;
  bool close_stderr = false;
  int signal = 0;  // sent once the console has printed its first bytes
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

struct Result {
  int exit_code = -1;  // -1: killed by a signal, or stopped at the time limit
  std::string out;
  std::string err;
};

// Runs potlamp in `dir` with the streams and the signal of `c`; `meanwhile` gets its process id
// once it has started (and its first console bytes are out, when it signals).
Result run_in(const std::string &dir, const Case &c, const std::function<void(pid_t)> &meanwhile = nullptr) {
  const std::string out_path = dir + "/../stdout";
  const std::string err_path = dir + "/../stderr";
  int pipe_fds[2] = {-1, -1};
  if (c.out == Stdout::pipe_read_then_closed && pipe(pipe_fds) != 0) return {};
  std::vector<char *> argv{const_cast<char *>(POTLAMP_BIN)};
  for (const std::string &arg : c.args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Everything is opened first, the standard descriptors set (or closed) last.
    const int in = open("/dev/null", O_RDONLY);
    const int err = c.close_stderr ? -1 : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = -1;
    switch (c.out) {
      case Stdout::file:
        out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Stdout::full:
        out = open("/dev/full", O_WRONLY);
        break;
      case Stdout::closed:
        break;
      case Stdout::pipe_read_then_closed:
        out = pipe_fds[1];
        close(pipe_fds[0]);
        break;
    }
    dup2(in, 0);
    for (const auto &[from, to] : {std::pair{out, 1}, std::pair{err, 2}}) {
      if (from >= 0) {
        dup2(from, to);
      } else {
        close(to);
      }
    }
    for (const int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    signal(SIGPIPE, SIG_DFL);
    execv(POTLAMP_BIN, argv.data());
    _exit(127);
  }
  if (pid < 0) return {};
  const auto limit = Clock::now() + std::chrono::seconds(120);
  if (c.out == Stdout::pipe_read_then_closed) {
    // A reader that takes the first bytes and goes, as `potlamp | head -c 200` does.
    close(pipe_fds[1]);
    char buffer[200];
    std::size_t got = 0;
    for (ssize_t n = 1; got < sizeof buffer && n > 0; got += static_cast<std::size_t>(n > 0 ? n : 0)) {
      n = read(pipe_fds[0], buffer, sizeof buffer - got);
    }
    close(pipe_fds[0]);
  }
  if (c.signal != 0) {
    while (Clock::now() < limit && (!fs::exists(out_path) || fs::file_size(out_path) == 0)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, c.signal);
  }
  if (meanwhile) meanwhile(pid);
  Result run;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (c.out == Stdout::file) run.out = read_file(out_path);
  if (!c.close_stderr) run.err = read_file(err_path);
  return run;
}

// What a workspace holds: each entry's kind and contents (a link's target, a file's bytes).
std::map<std::string, std::string> snapshot(const std::string &dir) {
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      entries[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_fifo(status)) {
      entries[name] = "fifo";
    } else if (fs::is_character_file(status)) {
      entries[name] = "device";
    } else {
      entries[name] = "file:" + read_file(entry.path());
    }
  }
  return entries;
}

void expect_whole(const std::string &path, const std::string &what) {
  const std::string text = read_file(path);
  if (path.ends_with(".jsonl")) expect_whole_trace(text, what);
  if (path.ends_with(".vcd")) expect_whole_vcd(text, what);
  if (path.ends_with(".html")) {
    // The page, and the data inside it parses.
    EXPECT_TRUE(text.starts_with("<!DOCTYPE html>") && text.ends_with("</html>\n")) << what;
    const auto from = text.find("id=\"run-data\">");
    const auto to = text.find("</script>", from);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << what;
    EXPECT_TRUE(nlohmann::json::parse(text.substr(from + 14, to - from - 14), nullptr, false).is_object())
        << what;
  }
  if (path.ends_with(".xml") && junit_tools_missing().empty()) {
    const nlohmann::json report = read_junit_report(path);
    EXPECT_FALSE(report.contains("invalid")) << what << ": " << report.dump();
    EXPECT_EQ(report.value("tests", -1), 1) << what;
    EXPECT_EQ(report.value("failures", -1), 0) << what;
  }
}

class Workspace {
 public:
  Workspace() {
    char name[] = "/tmp/potlamp_outputs_XXXXXX";
    root_ = mkdtemp(name) != nullptr ? name : "";
    dir_ = root_ + "/ws";
    fs::create_directory(dir_);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string &dir() const { return dir_; }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string root_;
  std::string dir_;
};

// A character device "null" or "full" like the one in /dev, made in the workspace so that a
// program that wrongly removes one removes only this copy. Making one needs root (and a file
// system that allows devices); otherwise a symbolic link to /dev stands in, which the program
// then could not remove either.
void make_device(const std::string &path, const std::string &kind) {
  const dev_t number = makedev(1, kind == "full" ? 7 : 3);
  if (mknod(path.c_str(), S_IFCHR | 0666, number) == 0) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
      close(fd);
      return;
    }
    unlink(path.c_str());
  }
  fs::create_symlink("/dev/" + kind, path);
}

// Files whose contents read "link->TARGET" are symbolic links, "hard->NAME" hard links, "fifo"
// FIFOs, "device:null" and "device:full" character devices.
void make_files(const Workspace &ws, const std::map<std::string, std::string> &files) {
  for (const auto &[name, contents] : files) {
    if (contents.starts_with("link->")) {
      fs::create_symlink(contents.substr(6), ws.path(name));
    } else if (contents.starts_with("hard->")) {
      fs::create_hard_link(ws.path(contents.substr(6)), ws.path(name));
    } else if (contents == "fifo") {
      mkfifo(ws.path(name).c_str(), 0644);
    } else if (contents.starts_with("device:")) {
      make_device(ws.path(name), contents.substr(7));
    } else {
      std::ofstream(ws.path(name), std::ios::binary) << contents;
    }
  }
}

class Outputs : public testing::TestWithParam<Case> {};

TEST_P(Outputs, ExitStatusUntouchedFilesAndWholeOutputs) {
  const Case &c = GetParam();
  Workspace ws;
  // The files are made in name order: a hard link's file before it ("a..." before "h...").
  make_files(ws, c.files);
  // A FIFO's writer opens only once it has a reader: the test holds one, reading nothing.
  std::vector<int> readers;
  for (const auto &[name, contents] : c.files) {
    if (contents == "fifo") readers.push_back(open(ws.path(name).c_str(), O_RDONLY | O_NONBLOCK));
  }
  const auto before = snapshot(ws.dir());

  const Result run = run_in(ws.dir(), c);
  for (const int fd : readers) close(fd);

  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  if (!c.says.empty()) {
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  auto after = snapshot(ws.dir());
  for (const std::string &name : c.outputs) {
    if (after.count(name) && !fs::is_fifo(ws.path(name))) expect_whole(ws.path(name), name);
    after.erase(name);
    if (before.count(name)) after[name] = before.at(name);
  }
  EXPECT_EQ(after, before) << "a file the run was not asked to write changed, appeared or went";
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a control byte reached standard error";
}

const std::vector<std::string> kTraceAndVcd = {"run.jsonl", "run.vcd"};

INSTANTIATE_TEST_SUITE_P(
    Cases, Outputs,
    testing::Values(
        // Opening: a refused run destroys nothing and leaves nothing behind.
        Case{"failed_vcd_keeps_an_existing_trace",
             {"--for", "1s", "--trace", "important.txt", "--vcd", "/nonexistent/v.vcd"},
             2,
             {},
             "--vcd: cannot write '/nonexistent/v.vcd': No such file or directory",
             {{"important.txt", "keep me"}}},
        Case{"failed_vcd_removes_the_trace_it_created",
             {"--for", "1s", "--trace", "new.jsonl", "--vcd", "/nonexistent/v.vcd"},
             2,
             {},
             "--vcd: cannot write"},
        // A copy of /dev/null in the workspace: a program that removes devices takes only that one.
        Case{"failed_vcd_keeps_a_device",
             {"--for", "1s", "--trace", "null", "--vcd", "/nonexistent/v.vcd"},
             2,
             {},
             "--vcd",
             {{"null", "device:null"}}},
        Case{"failed_vcd_keeps_a_fifo",
             {"--for", "1s", "--trace", "pipe", "--vcd", "/nonexistent/v.vcd"},
             2,
             {},
             "--vcd",
             {{"pipe", "fifo"}}},
        Case{"a_directory_is_no_output",
             {"--for", "1s", "--trace", "."},
             2,
             {},
             "--trace: cannot write '.': Is a directory"},
        // One file under two names, however spelt, and whether or not it exists yet.
        Case{"same_new_file_two_spellings",
             {"--for", "1s", "--trace", "run.out", "--vcd", "./run.out"},
             2,
             {},
             "--trace and --vcd name the same file './run.out'"},
        Case{"same_file_through_a_link",
             {"--for", "1s", "--trace", "target.txt", "--vcd", "link"},
             2,
             {},
             "name the same file 'link'",
             {{"target.txt", "old"}, {"link", "link->target.txt"}}},
        Case{"scenario_through_a_hard_link",
             {"--scenario", "a.scenario", "--vcd", "hard.vcd"},
             2,
             {},
             "--scenario and --vcd name the same file 'hard.vcd'",
             {{"a.scenario", "1s end\n"}, {"hard.vcd", "hard->a.scenario"}}},
        Case{"output_is_where_standard_output_goes",
             {"--for", "1s", "--trace", "/dev/stdout"},
             2,
             {},
             "standard output and --trace name the same file"},
        Case{"an_output_to_standard_error_named_again",
             {"--for", "1s", "--trace", "-", "--vcd", "/dev/stderr"},
             2,
             {},
             "standard error and --vcd name the same file"},
        Case{"null_device_twice",
             {"--for", "1s", "--trace", "null", "--vcd", "./null"},
             0,
             {},
             "",
             {{"null", "device:null"}}},
        // Empty names are refused.
        Case{"empty_trace_name", {"--for", "1s", "--trace", ""}, 2, {}, "potlamp: --trace: empty file name"},
        Case{"empty_vcd_name", {"--for", "1s", "--vcd", ""}, 2, {}, "potlamp: --vcd: empty file name"},
        Case{"empty_scenario_name",
             {"--for", "1s", "--scenario", ""},
             2,
             {},
             "potlamp: --scenario: empty file name"},
        Case{"empty_junit_name", {"--for", "1s", "--junit", ""}, 2, {}, "potlamp: --junit: empty file name"},
        Case{"vcd_to_standard_error",
             {"--for", "1s", "--vcd", "-"},
             2,
             {},
             "--vcd: - (standard error) is for --trace only"},
        Case{"report_to_standard_error",
             {"--for", "1s", "--report", "-"},
             2,
             {},
             "--report: - (standard error) is for --trace only"},
        Case{"report_and_trace_in_one_file",
             {"--for", "1s", "--trace", "run.html", "--report", "./run.html"},
             2,
             {},
             "--trace and --report name the same file './run.html'",
             {{"run.html", "old"}}},
        // A run that is not refused replaces what was there.
        Case{"an_existing_output_is_replaced_whole",
             {"--for", "2s", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {{"run.jsonl", std::string(200000, 'x')}, {"run.vcd", "old"}}},
        Case{"junit_of_a_run_that_held",
             {"--for", "1s", "--expect-line", "Semaphore Created", "--junit", "report.xml"},
             0,
             {"report.xml"}},
        // Standard streams closed, full, or read by a reader that goes away.
        Case{"closed_standard_output_is_no_output_file",
             {"--for", "2s", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::closed},
        Case{"closed_standard_output_and_error",
             {"--for", "2s", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::closed,
             true},
        Case{"full_standard_output",
             {"--for", "5s"},
             2,
             {},
             "potlamp: standard output: No space left on device",
             {},
             Stdout::full},
        Case{"reader_of_standard_output_goes_away",
             {"--for", "1h", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::pipe_read_then_closed},
        // A full disk stops the run at once (long before its hour), with the system's reason.
        Case{"full_disk_under_the_trace",
             {"--for", "1h", "--trace", "full", "--vcd", "run.vcd", "--summary"},
             2,
             {"run.vcd"},
             "potlamp: --trace: cannot write 'full': No space left on device",
             {{"full", "device:full"}}},
        // The page is written at the end: a full disk there is said, and the status is 2.
        Case{"full_disk_under_the_report",
             {"--for", "1s", "--report", "full"},
             2,
             {},
             "potlamp: --report: cannot write 'full': No space left on device",
             {{"full", "device:full"}}},
        // Signals stop an unbounded run at a clean point: every output whole, exit 0.
        Case{"sigterm",
             {"--speed", "2", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::file,
             false,
             SIGTERM},
        Case{"sighup",
             {"--speed", "2", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::file,
             false,
             SIGHUP},
        Case{"sigint",
             {"--speed", "2", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::file,
             false,
             SIGINT},
        Case{"sigpipe",
             {"--speed", "2", "--trace", "run.jsonl", "--vcd", "run.vcd"},
             0,
             kTraceAndVcd,
             "",
             {},
             Stdout::file,
             false,
             SIGPIPE},
        Case{"sigint_with_a_report",
             {"--speed", "2", "--report", "run.html"},
             0,
             {"run.html"},
             "",
             {{"run.html", "old"}},
             Stdout::file,
             false,
             SIGINT}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Runs potlamp in `dir` with its standard streams on a terminal of its own (a pseudo-terminal
// that the test reads and otherwise ignores); the exit code, or -1.
int run_on_terminal(const std::string &dir, const std::vector<std::string> &args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string slave = ptsname(master);
  std::vector<char *> argv{const_cast<char *>(POTLAMP_BIN)};
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0 || chdir(dir.c_str()) != 0) _exit(126);
    for (const int fd : {0, 1, 2}) dup2(tty, fd);
    if (tty > 2) close(tty);
    close(master);
    setenv("TERM", "xterm", 1);
    alarm(60);
    execv(POTLAMP_BIN, argv.data());
    _exit(127);
  }
  char buffer[4096];
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    pollfd readable{master, POLLIN, 0};
    if (poll(&readable, 1, 50) > 0 && read(master, buffer, sizeof buffer) < 0) break;
  }
  if (waitpid(pid, &status, WNOHANG) == 0) waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every reason to refuse a run, with every output there already: each file is left byte for byte
// as it was, and nothing new appears (a dangling link's target included).
TEST(RefusedRuns, LeaveEveryExistingOutputAsItWas) {
  struct Refusal {
    const char *name;
    std::map<std::string, std::string> outputs;  // what differs from run.jsonl, run.vcd, report.xml, run.html
    std::vector<std::string> args;
    std::string says;
    bool on_terminal = false;
  };
  const std::vector<Refusal> refusals = {
      {"a bad option value", {}, {"--for", "1s", "--speed", "fast"}, "--speed"},
      {"a bad scenario line", {}, {"--scenario", "bad.scenario"}, "bad.scenario:2"},
      {"a bad image", {}, {"--for", "1s", "--image", "junk.elf"}, "--image"},
      {"an output that cannot be opened",
       {{"--vcd", "/nonexistent/v.vcd"}},
       {"--for", "1s"},
       "--vcd: cannot write"},
      {"a directory as an output", {{"--junit", "."}}, {"--for", "1s"}, "--junit: cannot write"},
      {"two names for one file", {{"--vcd", "./report.xml"}}, {"--for", "1s"}, "name the same file"},
      {"an output that is the scenario",
       {{"--vcd", "good.scenario"}},
       {"--scenario", "good.scenario"},
       "same file"},
      {"a dangling link as an output",
       {{"--vcd", "dangling"}, {"--junit", "/nonexistent/r.xml"}},
       {"--for", "1s"},
       "--junit: cannot write"},
      {"the trace over the interactive board", {{"--trace", "-"}}, {}, "", true},
  };
  for (const Refusal &r : refusals) {
    Workspace ws;
    make_files(ws, {{"run.jsonl", "{\"old\": \"trace\"}\n"},
                    {"run.vcd", "$comment old $end\n"},
                    {"report.xml", "<old/>\n"},
                    {"run.html", "<p>old</p>\n"},
                    {"good.scenario", "1s end\n"},
                    {"bad.scenario", "1s end\nbogus line\n"},
                    {"junk.elf", "not an image"},
                    {"dangling", "link->gone.vcd"}});
    const auto before = snapshot(ws.dir());
    std::map<std::string, std::string> outputs = {
        {"--trace", "run.jsonl"}, {"--vcd", "run.vcd"}, {"--junit", "report.xml"}, {"--report", "run.html"}};
    for (const auto &[option, path] : r.outputs) outputs[option] = path;
    std::vector<std::string> args = r.args;
    for (const auto &[option, path] : outputs) args.insert(args.end(), {option, path});
    if (r.on_terminal) {
      EXPECT_EQ(run_on_terminal(ws.dir(), args), 2) << r.name;
    } else {
      const Result run = run_in(ws.dir(), Case{r.name, args, 2, {}});
      EXPECT_EQ(run.exit_code, 2) << r.name << ": " << run.err;
      EXPECT_NE(run.err.find(r.says), std::string::npos) << r.name << ": " << run.err;
    }
    EXPECT_EQ(snapshot(ws.dir()), before) << r.name;
  }
}

// An output whose reader holds it open and never reads (a FIFO, or a pipe the run inherits): a
// SIGTERM still ends the run, well within a bound (the outputs get a second to take what is
// left), and the output that could not be finished is named, with exit 2.
TEST(StalledOutputs, ASignalEndsTheRunAndNamesTheOutput) {
  struct Stall {
    const char *name;
    std::vector<std::string> args;
    bool fifo;    // else a pipe, on standard output, standard error ("--trace -") or descriptor 3
    bool reader;  // the FIFO has a reader (that never reads)
    std::string says;
  };
  const std::vector<Stall> stalls = {
      {"standard output, a pipe",
       {},
       false,
       true,
       "potlamp: standard output: stalled; the run was stopped by SIGTERM"},
      {"standard output, a FIFO",
       {},
       true,
       true,
       "potlamp: standard output: stalled; the run was stopped by SIGTERM"},
      {"the trace, a pipe",
       {"--trace", "/dev/fd/3"},
       false,
       true,
       "--trace: cannot finish '/dev/fd/3': stalled"},
      {"the trace, a FIFO", {"--trace", "fifo"}, true, true, "--trace: cannot finish 'fifo': stalled"},
      {"the VCD, a pipe", {"--vcd", "/dev/fd/3"}, false, true, "--vcd: cannot finish '/dev/fd/3': stalled"},
      {"the VCD, a FIFO", {"--vcd", "fifo"}, true, true, "--vcd: cannot finish 'fifo': stalled"},
      // The messages after the stop go to the same stalled pipe: they are given up with it.
      {"the trace on standard error, a pipe", {"--trace", "-"}, false, true, ""},
      {"the trace, a FIFO without a reader",
       {"--trace", "fifo"},
       true,
       false,
       "'fifo' has no reader; the run was stopped by SIGTERM"},
  };
  for (const Stall &c : stalls) {
    Workspace ws;
    const std::string fifo = ws.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const bool on_stdout = c.args.empty();
    const bool on_stderr = c.args.size() == 2 && c.args[1] == "-";
    int reader = -1;
    int writer = -1;
    if (c.fifo) {
      if (c.reader) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      if (on_stdout) writer = open(fifo.c_str(), O_WRONLY);
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      reader = fds[0];
      writer = fds[1];
    }
    std::vector<std::string> args = {"--for", "1h"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv{const_cast<char *>(POTLAMP_BIN)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string err_path = ws.path("stderr");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(ws.dir().c_str()) != 0) _exit(126);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(on_stdout ? writer : null, 1);
      dup2(on_stderr ? writer : err, 2);
      if (!on_stdout && !on_stderr && writer >= 0) dup2(writer, 3);
      execv(POTLAMP_BIN, argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    if (writer >= 0) close(writer);
    // Wait until the output is full (a slow build may take a while to start), then a little more
    // so that the run is blocked on it; a FIFO without a reader blocks its opening at once.
    if (reader >= 0) {
      const int capacity = fcntl(reader, F_GETPIPE_SZ);
      const auto start = Clock::now();
      int queued = 0;
      while (ioctl(reader, FIONREAD, &queued) == 0 && queued < capacity - 4096 &&
             Clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() - signalled < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool ended = Clock::now() - signalled < std::chrono::seconds(10);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (reader >= 0) close(reader);
    EXPECT_TRUE(ended) << c.name << ": still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.name << ": " << status;
    const std::string err = read_file(err_path);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
  }
}

// A non-blocking standard output (as some parents leave it) whose reader is slow is waited on:
// every byte arrives and the run ends well.
TEST(NonBlockingStandardOutput, IsWaitedOnNotFailed) {
  const std::string expected = run_program(POTLAMP_BIN, {"--for", "3000s"}).out;
  ASSERT_GT(expected.size(), 200'000u) << "enough to fill a pipe a few times";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    alarm(60);
    execl(POTLAMP_BIN, POTLAMP_BIN, "--for", "3000s", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe is full: a write would fail
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
}

// "--trace -": the trace on standard error, whole lines only, and no file named "-".
TEST(OutputsToStandardError, TheTraceIsStandardErrorAndNothingElseIs) {
  Workspace ws;
  const Result run = run_in(ws.dir(), Case{"", {"--for", "2s", "--trace", "-"}, 0, {}});
  EXPECT_EQ(run.exit_code, 0);
  expect_whole_trace(run.err, "standard error");
  EXPECT_FALSE(fs::exists(ws.path("-")));
  EXPECT_NE(run.out.find("Semaphore Created"), std::string::npos);
}

// Killed outright (no clean point), a run still leaves a VCD that starts with its whole header.
TEST(OutputsOfAKilledRun, TheVcdHasItsHeader) {
  Workspace ws;
  const Result run = run_in(
      ws.dir(), Case{"", {"--speed", "2", "--vcd", "run.vcd"}, -1, {}, "", {}, Stdout::file, false, SIGKILL});
  EXPECT_EQ(run.exit_code, -1);
  const std::string vcd = read_file(ws.path("run.vcd"));
  EXPECT_TRUE(vcd.starts_with("$comment")) << vcd.substr(0, 200);
  EXPECT_NE(vcd.find("$enddefinitions $end\n#0\n$dumpvars\n"), std::string::npos);
}

// A full disk stops the run at the first failed write: the summary shows how little ran.
TEST(OutputsOnAFullDisk, StopTheRunAtTheFirstFailedWrite) {
  Workspace ws;
  make_device(ws.path("full"), "full");
  const Result run = run_in(ws.dir(), Case{"", {"--for", "1h", "--vcd", "full", "--summary"}, 2, {}});
  EXPECT_EQ(run.exit_code, 2);
  const auto at = run.err.find("virtual time  ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("virtual time  1h"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("potlamp: --vcd: cannot write 'full': No space left on device"), std::string::npos);
}

TEST(Version, IsPrintedAndOpensTheHelp) {
  Workspace ws;
  const Result version = run_in(ws.dir(), Case{"", {"--version"}, 0, {}});
  EXPECT_EQ(version.exit_code, 0);
  ASSERT_TRUE(version.out.starts_with("potlamp ")) << version.out;
  const Result help = run_in(ws.dir(), Case{"", {"--help"}, 0, {}});
  EXPECT_TRUE(help.out.starts_with(version.out.substr(0, version.out.size() - 1) + ": "))
      << help.out.substr(0, 200);
}

// CLI11's own messages read like every other: named by the program.
TEST(CommandLineErrors, AreNamedByTheProgram) {
  Workspace ws;
  const Result run = run_in(ws.dir(), Case{"", {"--for", "1s", "--bogus\x1b[2J"}, 2, {}});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("potlamp: ")) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
}

// Stopped (as Ctrl-Z does) and continued, a piped paced run takes up its pace where it stopped,
// as the interactive board does, instead of catching up the stopped time in a burst.
TEST(StoppedAndContinued, APacedRunDoesNotCatchUpTheTimeItWasStopped) {
  Workspace ws;
  const Result run = run_in(ws.dir(), Case{"", {"--speed", "1", "--summary"}, 0, {}}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // About 1 s of virtual time ran; a catch-up would have run 5 s.
  const auto at = run.err.find("virtual time  ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_LT(std::stod(run.err.substr(at + 14)), 3.0) << run.err;
}

// A signal that the run handles, arriving while a write to a slow reader blocks, interrupts
// nothing that the reader sees: every byte arrives and the run ends well.
TEST(InterruptedWrites, ASignalDuringABlockedWriteLosesNothing) {
  const std::string expected = run_program(POTLAMP_BIN, {"--for", "600s"}).out;
  ASSERT_GT(expected.size(), 70'000u) << "enough to fill a pipe";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(POTLAMP_BIN, POTLAMP_BIN, "--for", "600s", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(fds[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe is full: the write waits
  for (int i = 0; i < 5; ++i) {
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace potlamp::test
