// The files a run writes, handled together so that nothing is lost: each is opened without
// truncating it; the run is refused (exit 2) when one cannot be opened or two names lead to one
// file (or to the scenario, or to where standard output or error go); only then are they
// emptied. A refused run removes only the files it created. At the end every file is closed,
// and one that could not be written is said with the system's reason.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/input_files.h"
#include "cli/options.h"
#include "outputs/output_file.h"

namespace potlamp::tool {

// Descriptors 0 to 2 that were closed are opened on /dev/null, before anything else is opened,
// so that no output file can take one and have console bytes or messages land in it.
void reserve_standard_descriptors();

class RunOutputs {
 public:
  explicit RunOutputs(const Options &options);

  // `inputs` are the files the run reads (scenario, image) as they resolved. On failure says why
  // on standard error and returns false, having removed the files this run created.
  bool open(const std::vector<NamedFile> &inputs);
  // Not yet run after all: removes the files this run created.
  void discard();

  // Null when the option was not given.
  OutputFile *trace() const { return trace_.get(); }
  OutputFile *vcd() const { return vcd_.get(); }
  OutputFile *junit() const { return junit_.get(); }
  OutputFile *report() const { return report_.get(); }
  // The trace is written to standard error ("-").
  bool uses_standard_error() const { return trace_ != nullptr && trace_->is_standard_error(); }

  // Closes the trace and the VCD (the JUnit report and the HTML page take the verdicts after
  // them), then those two. Each returns 2 when a file could not be written (said on standard error), else 0.
  // A reader that went away from a pipe is not an error: it ends the run quietly.
  int close_recordings();
  int close_report();
  // After close_recordings(): what it said of the trace and the VCD, a line each ("" for none).
  std::string recording_failures() const;

 private:
  std::vector<OutputFile *> files() const;
  static int close(const std::vector<OutputFile *> &files);

  std::unique_ptr<OutputFile> trace_;
  std::unique_ptr<OutputFile> vcd_;
  std::unique_ptr<OutputFile> junit_;
  std::unique_ptr<OutputFile> report_;
};

}  // namespace potlamp::tool
