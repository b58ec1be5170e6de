// potlamp: boots the firmware on the simulated board and runs it, paced to the wall clock or for
// a given simulated time as fast as possible.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <thread>

#include <unistd.h>

#include "console_output.h"
#include "expectation_report.h"
#include "input_files.h"
#include "run_loop.h"
#include "summary.h"
#include "terminal.h"
#include "terminal_view.h"
#include "options.h"
#include "sim/uart_model.h"
#include "trace_writer.h"
#include "vcd_writer.h"

namespace {

using potlamp::sim::Board;
using potlamp::sim::Nanoseconds;

volatile std::sig_atomic_t g_stop = 0;

void request_stop(int) { g_stop = 1; }

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  const auto parsed = potlamp::tool::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  const potlamp::tool::Options &options = *parsed.options;

  // Everything is read and checked before the board runs.
  if (!potlamp::tool::files_distinct(options)) return 2;
  potlamp::sim::Scenario scenario;
  if (!options.scenario_path.empty()) {
    std::string text;
    std::string why;
    if (!potlamp::tool::read_file(options.scenario_path, &text, &why)) {
      std::cerr << "potlamp: --scenario: cannot read '" << options.scenario_path << "': " << why << "\n";
      return 2;
    }
    // An empty file (or a directory, which reads as one) is a mistake, not a run without stimuli.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      std::cerr << "potlamp: --scenario: '" << options.scenario_path
                << "' is empty or not a file, expected stimuli, expectations or an end line\n";
      return 2;
    }
    auto result = potlamp::sim::parse_scenario(text, options.run_for.has_value());
    if (result.error) {
      std::cerr << options.scenario_path << ":" << result.error->line << ": " << result.error->message << "\n";
      return 2;
    }
    scenario = std::move(result.scenario);
    if (scenario.stimuli.empty() && scenario.expectations.empty() && !scenario.end) {
      std::cerr << "potlamp: --scenario: '" << options.scenario_path
                << "' holds only comments, expected stimuli, expectations or an end line\n";
      return 2;
    }
  }

  potlamp::tool::TraceWriter trace;
  std::string error;
  if (!options.trace_path.empty() && !trace.open(options.trace_path, &error)) {
    std::cerr << "potlamp: --trace: " << error << "\n";
    return 2;
  }

  // A scenario's end bounds the run like --for; --for, when given, wins.
  const std::optional<Nanoseconds> run_length = options.run_for ? options.run_for : scenario.end;
  const potlamp::tool::Speed speed =
      options.speed ? *options.speed : run_length ? potlamp::tool::Speed{} : potlamp::tool::Speed{1.0};
  const bool paced = !speed.max();
  // An unbounded run on a terminal is the interactive board; piped, it runs paced without it.
  const bool interactive = !run_length && !options.quiet && potlamp::tool::Terminal::available();
  potlamp::tool::ConsoleOutput console(paced || interactive);

  Board &board = Board::instance();
  board.reset();
  potlamp::sim::apply_pot(options.pot, board);
  for (const auto &rule : options.faults) board.faults().add(rule);
  board.add_observer(&console);
  if (!options.trace_path.empty()) board.add_observer(&trace);
  potlamp::tool::VcdWriter vcd;
  if (!options.vcd_path.empty()) {
    if (!vcd.open(options.vcd_path, board, options.vcd_unit, &error)) {
      std::cerr << "potlamp: --vcd: " << error << "\n";
      // Nothing ran: leave no trace file behind either.
      if (!options.trace_path.empty()) std::remove(options.trace_path.c_str());
      return 2;
    }
    board.add_observer(&vcd);
  }
  using potlamp::sim::Led;
  potlamp::sim::ExpectationChecker checker(
      potlamp::tool::gather_expectations(options, scenario, options.scenario_path),
      {board.led_lit(Led::green), board.led_lit(Led::orange), board.led_lit(Led::red), board.led_lit(Led::blue)});
  board.add_observer(&checker);
  potlamp::tool::RunSummary summary;
  board.add_observer(&summary);
  potlamp::sim::apply(scenario, board);

  install_stop_handlers();
  const auto wall_start = std::chrono::steady_clock::now();
  board.boot();
  potlamp::tool::ProgressBar progress(run_length && !options.quiet && isatty(STDERR_FILENO),
                                      isatty(STDOUT_FILENO) != 0, board.now(), run_length.value_or(0));
  potlamp::tool::Pacer pacer(speed);
  board.keep_history(false);  // the outputs are observers: a long run stays flat in memory
  if (interactive) {
    potlamp::tool::Terminal terminal;
    potlamp::tool::InteractiveBoard view(board, pacer, terminal);
    view.run(g_stop);
  } else {
    potlamp::tool::run_board(board, run_length, pacer, progress, g_stop);
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;

  std::fflush(stdout);
  // The model keeps what the part keeps; a lost XON can hold the console for good, so say so.
  if (const std::uint64_t lost = potlamp::sim::uart1().bytes_lost(); lost > 0 && !options.quiet) {
    std::cerr << "potlamp: " << lost << " byte" << (lost == 1 ? "" : "s")
              << " from the terminal lost: UART1's receiver was off, or its 8-byte FIFO was full (the firmware "
                 "reads it only while it prints)\n";
  }
  int status = potlamp::tool::report_expectations(checker.finish(board.now()), checker.size(), options.quiet);
  // A lost output file is an error of the run's set-up, not a failed expectation.
  if (!vcd.close(board.now(), &error)) {
    std::cerr << "potlamp: --vcd: " << error << "\n";
    status = 2;
  }
  if (!trace.close(&error)) {
    std::cerr << "potlamp: --trace: " << error << "\n";
    status = 2;
  }
  if (options.summary) potlamp::tool::print_summary(std::cerr, summary.figures(), board.now(), wall.count());
  if (options.stats && !options.quiet) {
    const double simulated = static_cast<double>(board.now()) / 1e9;
    std::cerr << std::fixed << std::setprecision(3) << "potlamp: " << simulated << " s simulated in "
              << wall.count() << " s wall: " << std::setprecision(0) << simulated / wall.count() << "x, "
              << board.events_processed() << " events\n";
  }
  return status;
}
