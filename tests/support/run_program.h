// Test support: run a program as a child process and collect what it wrote; temporary files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace potlamp::test {

struct ProgramResult {
  int exit_code = -1;  // -1 when the child did not exit normally (killed by a signal)
  std::string out;
  std::string err;
};

inline std::string read_all(std::FILE *file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// Runs `path` with `args`, standard input empty, both outputs captured in full. A child still
// running after `limit_seconds` is ended by SIGALRM (the alarm survives exec), so a call that
// should have stopped at once but runs paced for ever fails the test instead of hanging it.
inline ProgramResult run_program(const std::string &path, const std::vector<std::string> &args,
                                 unsigned limit_seconds = 600) {
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  ProgramResult result;
  if (out == nullptr || err == nullptr) return result;

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(path.c_str()));
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE *in = std::fopen("/dev/null", "r");
    if (in != nullptr) dup2(fileno(in), 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    alarm(limit_seconds);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_all(out);
  result.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  return result;
}

// A file in the temporary directory, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string &contents = "") {
    char name[] = "/tmp/potlamp_test_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << contents;
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile() { std::remove(path_.c_str()); }

  const std::string &path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// The full path of `program` on PATH, or "" when it is not there.
inline std::string find_in_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace potlamp::test
