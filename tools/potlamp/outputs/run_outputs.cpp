/*
 * Turns the output options into files, opens them as one group and closes them in two stages. A
 * null pointer stands for an option without a path, and the helpers skip it. open() goes over the
 * files twice, first to open each and collect its identity, then to truncate, so a clash found
 * late still leaves earlier contents intact.
 */
#include "outputs/run_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <iostream>

namespace potlamp::tool {
namespace {

std::unique_ptr<OutputFile> output(const char *option, const std::string &path) {
  return path.empty() ? nullptr : std::make_unique<OutputFile>(option, path);
}

// Empty when fstat() fails, as on a closed descriptor; open() then leaves that stream out of the
// comparison.
std::optional<NamedFile> standard_stream(int fd, const char *name) {
  NamedFile file{name, name, {}, true};
  if (fstat(fd, &file.identity) != 0) return std::nullopt;
  return file;
}

}  // namespace

void reserve_standard_descriptors() {
  // Ascending order matters: with 0 already filled, a closed 1 is the lowest free number. If
  // opening for 0 failed, the try for 1 may land on 0, and is closed again below.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

RunOutputs::RunOutputs(const Options &options)
    : trace_(output("--trace", options.trace_path)),
      vcd_(output("--vcd", options.vcd_path)),
      junit_(output("--junit", options.junit_path)),
      report_(output("--report", options.report_path)) {}

std::vector<OutputFile *> RunOutputs::files() const {
  std::vector<OutputFile *> all;
  for (OutputFile *file : {trace_.get(), vcd_.get(), junit_.get(), report_.get()}) {
    if (file != nullptr) all.push_back(file);
  }
  return all;
}

bool RunOutputs::open(const std::vector<NamedFile> &inputs) {
  std::vector<NamedFile> named = inputs;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (auto file = standard_stream(fd, fd == STDOUT_FILENO ? "standard output" : "standard error")) {
      named.push_back(*file);
    }
  }
  std::string error;
  for (OutputFile *file : files()) {
    if (!file->open(&error)) {
      std::cerr << "potlamp: " << file->option() << ": " << error << "\n";
      discard();
      return false;
    }
    // "-" is standard error itself, which the list holds already: another name for it is refused.
    if (!file->is_standard_error()) named.push_back({file->option(), file->path(), file->identity()});
  }
  // Compared only now because an identity is taken from an opened file.
  if (!files_distinct(named)) {
    discard();
    return false;
  }
  for (OutputFile *file : files()) {
    if (!file->truncate(&error)) {
      std::cerr << "potlamp: " << file->option() << ": " << error << "\n";
      discard();
      return false;
    }
  }
  return true;
}

void RunOutputs::discard() {
  for (OutputFile *file : files()) file->discard();
}

int RunOutputs::close(const std::vector<OutputFile *> &files) {
  int status = 0;
  for (OutputFile *file : files) {
    // The order of the tests matters: close() runs for each file that is not null, and
    // reader_gone() is asked only after it fails. A failure sets the status without leaving the
    // loop, so later files are still closed.
    if (file == nullptr || file->close() || file->reader_gone()) continue;
    std::cerr << "potlamp: " << file->option() << ": " << file->failure() << "\n";
    status = 2;
  }
  return status;
}

int RunOutputs::close_recordings() {
  return close({trace_.get(), vcd_.get()});
}

int RunOutputs::close_report() {
  return close({junit_.get(), report_.get()});
}

std::string RunOutputs::recording_failures() const {
  std::string said;
  for (const OutputFile *file : {trace_.get(), vcd_.get()}) {
    // Closes nothing itself, only reads what each file recorded.
    if (file != nullptr && file->failed() && !file->reader_gone())
      said += "potlamp: " + file->option() + ": " + file->failure() + "\n";
  }
  return said;
}

}  // namespace potlamp::tool
