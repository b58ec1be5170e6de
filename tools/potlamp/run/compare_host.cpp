/*
 * Runs one scenario through the host build and then through the image, and compares what the two
 * did. run_build() fills a BuildRun from a fresh board reset and resets the board again before it
 * returns, so the runs share nothing but the inputs. compare_host() passes both records to
 * first_divergence(), prints either the divergence or the largest lags, then adds errors from the
 * image's core and the kernel, and at the end writes the JUnit report if one is wanted.
 */
#include "run/compare_host.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "outputs/junit_report.h"
#include "run/build_record.h"
#include "run/divergence.h"
#include "run/run_loop.h"
#include "sim/board/image_timing.h"
#include "sim/engine/machine.h"
#include "sim/engine/time_text.h"
#include "sim/image/image_processor.h"
#include "sim/scenario/anchors.h"
#include "sim/scenario/scenario_player.h"

namespace potlamp::tool {
namespace {

// What is kept of a build once its run is over. The defaults also stand for a build that was not
// run: an empty record that reached time 0.
struct BuildRun {
  BuildRecord record;
  sim::Nanoseconds reached = 0;
  std::string stop_report;  // the image's core stopped for good
  std::uint32_t kernel_errors = 0;
};

// One build from reset to `until`, as a plain run of it would go (the scenario's stimuli, the
// potentiometer at reset), with nothing but the recorder watching.
void run_build(BuildRun &run, const Options &options, const sim::Scenario &scenario,
               const sim::image::ElfImage *image, sim::Nanoseconds until, const StopFlag &stop) {
  sim::Board &board = sim::Board::instance();
  // A null `image` means the host build. It decides the reset state here, ahead of the reset
  // below, and later whether the board boots with a core.
  sim::Machine::instance().set_reset_state(image != nullptr ? sim::ResetState::power_on
                                                            : sim::ResetState::after_startup);
  board.reset();
  BuildRecorder recorder(run.record, sim::kCodeTimeNs);
  board.add_observer(&recorder);
  sim::apply_pot(options.pot, board);
  sim::ScenarioPlayer player(scenario, board);
  // Declared outside the branch so that the core lives until the function returns, through the
  // whole of run_board() and the last reset.
  std::optional<sim::image::ImageProcessor> core;
  if (image != nullptr) {
    core.emplace(*image);
    board.boot(*core);
  } else {
    board.boot();
  }
  board.keep_history(false);
  Pacer pacer(Speed{});
  ProgressBar progress(false, false, board.now(), until);
  run_board(board, until, pacer, progress, stop);
  // The results are copied out before the closing reset and while the core still exists.
  run.reached = board.now();
  if (core && core->stopped()) run.stop_report = core->stop_report();
  run.kernel_errors = board.kernel_errors();
  board.reset();  // nothing is left pointing at this run's core or recorder
}

// The JUnit failure's "seen" text: the report's lines on one line.
std::string one_line(const std::string &report) {
  // Each newline becomes "; ", trailing separators are dropped, and runs of spaces shrink to one:
  // "a:\n  b  c\n" gives "a:; b c".
  std::string text;
  for (const char c : report) {
    if (c != '\n') {
      text += c;
    } else {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text += "; ";
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  std::string squeezed;
  for (const char c : text)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

std::string microseconds(sim::Nanoseconds ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f us", static_cast<double>(ns) / 1e3);
  return text;
}

}  // namespace

int compare_host(const Options &options, const sim::Scenario &scenario, const sim::image::ElfImage &image,
                 sim::Nanoseconds end, OutputFile *junit, const std::string &source, const StopFlag &stop) {
  const auto wall_start = std::chrono::steady_clock::now();
  // Each build runs a little past the end, so that an event just before it in one build can be
  // found in the other, whose code may take it past the end.
  const sim::Nanoseconds until = sim::later_by(end, kSameEventNs);
  BuildRun host;
  run_build(host, options, scenario, nullptr, until, stop);
  BuildRun board_image;
  // A stop during the host's run skips the image. Its `reached` then stays 0, and so `compared`
  // below comes to 0 too.
  if (stop.load() == 0) run_build(board_image, options, scenario, &image, until, stop);

  sim::Nanoseconds compared = end;
  const bool stopped = stop.load() != 0;
  if (stopped) {
    // A stopped run has no margin past its end, so the margin is taken off the time that both
    // builds reached. If the image got to 3 s, the comparison ends at 2.999 s: an event up to
    // there can still find its match within kSameEventNs.
    const sim::Nanoseconds reached = std::min(host.reached, board_image.reached);
    compared = std::min(end, reached > kSameEventNs ? reached - kSameEventNs : 0);
  }
  const std::optional<Divergence> divergence = first_divergence(host.record, board_image.record, compared);
  // The error checks further down overwrite this with 3, so an error outranks a divergence in the
  // exit status. Both are still reported.
  int status = divergence ? 1 : 0;
  std::string report;
  if (divergence) {
    report = describe(*divergence, host.record, board_image.record, sim::kCodeTimeNs);
    std::cerr << "potlamp: --compare-host: " << report;
  } else if (!options.quiet) {
    // The lags are worked out only for the agreement message; `quiet` drops that message but not a
    // divergence or an error.
    const Lags lags = largest_lags(host.record, board_image.record, compared);
    std::cerr << "potlamp: --compare-host: the host build and the image agree"
              << (stopped ? " up to " : " to ") << sim::format_time(compared) << ": "
              << host.record.bytes.size() << " console bytes, " << host.record.leds.size() << " LED changes, "
              << host.record.pins.size() << " pin changes; the image's reads came at most "
              << microseconds(lags.reads_ns) << " after the host build's (" << lags.reads
              << " reads of the button and the potentiometer), its outputs at most "
              << microseconds(lags.outputs_ns) << "\n";
  }
  std::vector<JunitError> errors;
  if (!board_image.stop_report.empty()) {
    std::cerr << board_image.stop_report;
    // The report's first line serves as the short message. Without a newline, find() gives npos
    // and substr() takes the whole text.
    errors.push_back({"firmware", board_image.stop_report.substr(0, board_image.stop_report.find('\n')),
                      board_image.stop_report});
    status = 3;
  }
  // The two builds' errors are added up, so the message does not say which build reported them.
  if (const std::uint32_t errors_reported = host.kernel_errors + board_image.kernel_errors;
      errors_reported > 0) {
    const std::string said = "potlamp: the kernel reported " + std::to_string(errors_reported) + " error" +
                             (errors_reported == 1 ? "" : "s");
    std::cerr << said << "\n";
    errors.push_back({"kernel", said, said + "\n"});
    status = 3;
  }
  if (junit != nullptr) {
    JunitRun run;
    run.suite = source.empty() ? "potlamp" : source;
    run.names = {"--compare-host: the host build and the image agree"};
    run.decided = {compared};
    // A divergence is a failure of the one test case, while core and kernel errors go in a
    // separate list; a run can have both.
    if (divergence)
      run.failures.push_back({"--compare-host",
                              "the image's console bytes, LED and pin changes as the host build's",
                              one_line(report), 0});
    run.errors = std::move(errors);
    run.end = compared;
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    write_junit(*junit, run);
  }
  return status;
}

}  // namespace potlamp::tool
