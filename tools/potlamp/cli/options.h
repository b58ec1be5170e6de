// The command line of potlamp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/pacing.h"
#include "sim/board/fault_plan.h"
#include "sim/image/gdb_listener.h"
#include "sim/scenario/scenario.h"

namespace potlamp::tool {

// An expectation from the command line on the console lines of the whole run.
struct LineCheck {
  const char *option;  // "--expect-line", ...
  sim::LineMatch match;
  bool absent;       // the run fails when such a line appears
  std::string text;  // escapes read
};

struct Options {
  std::optional<sim::Nanoseconds> run_for;  // none: paced to the wall clock until interrupted
  sim::PotValue pot;                        // wiper at reset, 1650 mV by default
  std::string scenario_path;
  std::string image_path;  // image mode: this board image runs instead of the host build
  std::optional<sim::image::gdb::ListenAddress> gdb;  // --gdb: the gdb server's address
  bool gdb_continue = false;                          // the core runs before a client connects
  std::string trace_path;                             // "-": standard error
  std::uint32_t trace_kinds = ~0u;                    // TraceKind bits that --trace-events keeps
  bool compare_host = false;  // with image_path: the host build and the image side by side
  std::string vcd_path;
  std::string junit_path;
  std::string report_path;                        // the run as an HTML page
  sim::Nanoseconds vcd_unit = sim::kMicrosecond;  // the VCD's timescale
  bool vcd_task_names = false;                    // the running task's name as a string too
  std::vector<sim::FaultPlan::Rule> faults;
  bool stats = false;
  std::vector<LineCheck> line_checks;  // --expect-line, --fail-text, ...: in the order of the help
  std::optional<Speed> speed;          // none: 1x when unbounded, max with --for
  bool quiet = false;
  bool summary = false;
};

struct ParsedOptions {
  std::optional<Options> options;  // none: stop with exit_code (help printed, or an error)
  int exit_code = 0;
};

// Prints help to stdout and errors to stderr itself. Errors give exit code 2.
ParsedOptions parse_options(int argc, char **argv);

// "OP[@N[+]][=VALUE]": the N-th call of OP (default 1; with "+" every call from the N-th on)
// fails, returning VALUE (decimal or 0x hex) where OP returns a code.
std::optional<sim::FaultPlan::Rule> parse_fault(const std::string &text, std::string *error);

}  // namespace potlamp::tool
