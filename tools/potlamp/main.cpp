// potlamp: boots the firmware on the simulated board and runs it, paced to the wall clock or for
// a given simulated time as fast as possible.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <thread>

#include "cli/input_files.h"
#include "cli/options.h"
#include "cli/scenario_file.h"
#include "outputs/console_output.h"
#include "outputs/core_time.h"
#include "outputs/descriptor_write.h"
#include "outputs/expectation_report.h"
#include "outputs/junit_report.h"
#include "outputs/kept_console.h"
#include "outputs/observer_relay.h"
#include "outputs/report_writer.h"
#include "outputs/run_outputs.h"
#include "outputs/summary.h"
#include "outputs/trace_writer.h"
#include "outputs/vcd_writer.h"
#include "run/compare_host.h"
#include "run/run_loop.h"
#include "run/run_signals.h"
#include "sim/engine/machine.h"
#include "sim/engine/time_text.h"
#include "sim/image/elf_image.h"
#include "sim/image/image_debugger.h"
#include "sim/image/image_processor.h"
#include "sim/image/unicorn_library.h"
#include "sim/k64/uart_model.h"
#include "sim/scenario/anchors.h"
#include "sim/scenario/quoted_text.h"
#include "sim/scenario/scenario_player.h"
#include "terminal/terminal.h"
#include "terminal/terminal_view.h"

using potlamp::sim::Board;
using potlamp::sim::Nanoseconds;
using potlamp::sim::StopReason;

int main(int argc, char **argv) {
  potlamp::tool::reserve_standard_descriptors();
  potlamp::tool::install_run_signal_handlers();
  potlamp::tool::guard_standard_error();
  const auto parsed = potlamp::tool::parse_options(argc, argv);
  if (!parsed.options) return parsed.exit_code;
  const potlamp::tool::Options &options = *parsed.options;

  // Everything is read and checked before the board runs.
  potlamp::sim::Scenario scenario;
  std::vector<potlamp::tool::NamedFile> inputs;
  std::string scenario_text;  // kept for the JUnit report's test case names
  if (!options.scenario_path.empty()) {
    const bool names_wanted = !options.junit_path.empty() || !options.report_path.empty();
    auto loaded = potlamp::tool::load_scenario(options.scenario_path, options.run_for.has_value(),
                                               names_wanted ? &scenario_text : nullptr);
    if (!loaded) return 2;
    scenario = std::move(*loaded);
    potlamp::tool::NamedFile scenario_file{"--scenario", options.scenario_path, {}};
    if (stat(options.scenario_path.c_str(), &scenario_file.identity) == 0) inputs.push_back(scenario_file);
  }

  // Image mode: the image is read and checked now, so a bad file runs nothing.
  std::optional<potlamp::sim::image::ElfImage> image;
  if (!options.image_path.empty()) {
    std::string why;
    // A signal while the file is read ends the run before it starts.
    image = potlamp::sim::image::ElfImage::read(options.image_path, &why, &potlamp::tool::stop_requested());
    if (!image) {
      std::cerr << "potlamp: --image: " << potlamp::sim::printable(why) << "\n";
      return 2;
    }
    if (!potlamp::sim::image::unicorn_library(&why)) {
      std::cerr << "potlamp: --image: " << why << "\n";
      return 2;
    }
    potlamp::tool::NamedFile image_file{"--image", options.image_path, {}};
    if (stat(options.image_path.c_str(), &image_file.identity) == 0) inputs.push_back(image_file);
  }
  // The gdb server's port is taken before anything runs: a port in use is a bad option.
  std::optional<potlamp::sim::image::gdb::GdbListener> gdb_listener;
  if (options.gdb) {
    std::string why;
    gdb_listener = potlamp::sim::image::gdb::GdbListener::open(*options.gdb, &why);
    if (!gdb_listener) {
      std::cerr << "potlamp: --gdb: " << potlamp::sim::printable(why) << "\n";
      return 2;
    }
    if (!options.quiet || options.gdb->port == 0) {
      std::cerr << "potlamp: gdb server on " << gdb_listener->where() << " (gdb-multiarch "
                << options.image_path << " -ex 'target remote " << gdb_listener->where() << "')"
                << (options.gdb_continue ? "" : "; the core waits at reset") << "\n";
    }
    if (!gdb_listener->loopback()) {
      std::cerr << "potlamp: --gdb: " << gdb_listener->where()
                << " is reachable from other machines, and the gdb protocol has no authentication: whoever "
                   "connects controls this run\n";
    }
  }

  // A scenario's end bounds the run like --for; --for, when given, wins.
  const std::optional<Nanoseconds> run_length = options.run_for ? options.run_for : scenario.end;
  const potlamp::tool::Speed speed = options.speed ? *options.speed
                                     : run_length  ? potlamp::tool::Speed{}
                                                   : potlamp::tool::Speed{1.0};
  const bool paced = !speed.max();
  // An unbounded run on a terminal is the interactive board; piped, it runs paced without it.
  // The debugger halts the core for as long as it likes: no interactive board, whose keys and
  // status lines would stand still with it.
  const bool interactive =
      !run_length && !options.quiet && !options.gdb && potlamp::tool::Terminal::available();

  if (options.compare_host && !run_length) {
    std::cerr << "potlamp: --compare-host: the run needs an end: --for, or an end line in the scenario\n";
    return 2;
  }

  potlamp::tool::RunOutputs outputs(options);
  // Every refusal comes before the outputs are opened: a refused run leaves each file as it was.
  if (interactive && outputs.uses_standard_error() && isatty(STDERR_FILENO)) {
    std::cerr << "potlamp: --trace -: the trace would write over the interactive board on this terminal; "
                 "redirect standard error (2>FILE) or bound the run with --for\n";
    return 2;
  }
  if (!outputs.open(inputs)) return 2;
  if (options.compare_host) {
    int status = potlamp::tool::compare_host(options, scenario, *image, *run_length, outputs.junit(),
                                             potlamp::sim::printable(options.scenario_path),
                                             potlamp::tool::stop_requested());
    // A report that could not be written wins over a divergence, a failure of the firmware over both.
    if (const int written = outputs.close_report(); written != 0 && status != 3) status = written;
    return status;
  }
  potlamp::tool::ConsoleOutput console(paced || interactive);
  // A paced trace on standard error is watched as it comes, like the console.
  if (outputs.uses_standard_error()) outputs.trace()->write_through(paced || interactive);

  Board &board = Board::instance();
  // The image runs its own start-up code, so its board comes out of reset as the part does.
  if (image) potlamp::sim::Machine::instance().set_reset_state(potlamp::sim::ResetState::power_on);
  board.reset();
  for (const auto &rule : options.faults) board.faults().add(rule);
  board.add_observer(&console);
  std::optional<potlamp::tool::TraceWriter> trace;
  if (outputs.trace() != nullptr) trace.emplace(*outputs.trace()).keep(options.trace_kinds);
  potlamp::tool::VcdWriter vcd;
  if (outputs.vcd() != nullptr)
    vcd.start(*outputs.vcd(), board, options.vcd_unit, Board::task_names(), options.vcd_task_names);
  std::optional<potlamp::tool::ReportWriter> report;
  if (outputs.report() != nullptr) report.emplace(board, potlamp::sim::uart1(), Board::task_names());
  // Run at full speed, the trace, the VCD and the report's lanes are kept on threads of their own,
  // so that the run does not wait for them. A trace on standard error stays on the run's thread, in
  // order with the messages there; a paced run has no need of the threads.
  potlamp::tool::ObserverRelay relay(potlamp::sim::uart1());
  const bool relay_trace = trace && !paced && !interactive && !outputs.uses_standard_error();
  const bool relay_vcd = outputs.vcd() != nullptr && !paced && !interactive;
  if (relay_trace) relay.add(*trace);
  if (relay_vcd) vcd.follow_character_time(relay.add(vcd));
  const bool relay_report = report && !paced && !interactive;
  if (relay_report) report->follow_character_time(relay.add(*report));
  const bool relayed = relay.has_targets() && relay.start();
  if (relayed) {
    board.add_observer(&relay);
  } else {
    vcd.follow_character_time(nullptr);  // no thread could be started: the writers run here
    if (report) report->follow_character_time(nullptr);
  }
  if (trace && !(relayed && relay_trace)) board.add_observer(&*trace);
  if (outputs.vcd() != nullptr && !(relayed && relay_vcd)) board.add_observer(&vcd);
  if (report && !(relayed && relay_report)) board.add_observer(&*report);
  potlamp::sim::apply_pot(options.pot, board);  // after the trace is watching: its first pot event
  using potlamp::sim::Led;
  auto expectations = potlamp::tool::gather_expectations(options, std::move(scenario.expectations));
  const std::string source = potlamp::sim::printable(options.scenario_path);
  std::vector<std::string> junit_names;
  if (outputs.junit() != nullptr || report)
    junit_names = potlamp::tool::junit_case_names(expectations, scenario_text, source);
  potlamp::sim::ExpectationChecker checker(std::move(expectations),
                                           {board.led_lit(Led::green), board.led_lit(Led::orange),
                                            board.led_lit(Led::red), board.led_lit(Led::blue)},
                                           source, scenario.anchors);
  // With nothing to check it need not watch the run: its keeping of recent lines was 6% of a
  // plain run.
  if (checker.size() > 0) board.add_observer(&checker);
  potlamp::tool::RunSummary summary;
  board.add_observer(&summary);
  // Watching every task switch and handler costs a plain run its speed: only when asked for.
  potlamp::tool::CoreTime core_time;
  if (options.summary) board.add_observer(&core_time);
  potlamp::tool::KeptConsole kept_console;  // for the JUnit report
  if (outputs.junit() != nullptr) board.add_observer(&kept_console);
  potlamp::sim::ScenarioPlayer player(scenario, board);

  const auto &stop = potlamp::tool::stop_requested();
  const auto wall_start = std::chrono::steady_clock::now();
  std::optional<potlamp::sim::image::ImageProcessor> image_core;
  std::optional<potlamp::sim::image::ImageDebugger> debugger;  // destroyed before the core it hooks
  if (image) {
    image_core.emplace(*image);
    // An image without the seam to its kernel runs, but the user hears what it cannot show.
    std::cerr << image_core->seam_warning(potlamp::sim::printable(options.image_path));
    if (gdb_listener) {
      debugger.emplace(*image_core, std::move(*gdb_listener), !options.gdb_continue,
                       potlamp::tool::stop_descriptor());
      debugger->on_resume(potlamp::tool::note_continued);
      image_core->attach_debugger(&*debugger);
    }
    board.boot(*image_core);
  } else {
    board.boot();
  }
  potlamp::tool::ProgressBar progress(
      run_length && !options.quiet && isatty(STDERR_FILENO) && !outputs.uses_standard_error(),
      isatty(STDOUT_FILENO) != 0, board.now(), run_length.value_or(0));
  potlamp::tool::Pacer pacer(speed);
  board.keep_history(false);  // the outputs are observers: a long run stays flat in memory
  if (interactive) {
    potlamp::tool::Terminal terminal;
    potlamp::tool::InteractiveBoard view(board, pacer, terminal);
    view.run(stop);
  } else {
    // Piped and unbounded, a run with something to decide ends once nothing is left to decide
    // or play: a CI job that forgot --for does not hang. Once every other expectation is decided
    // and every stimulus has settled, an anchor that has not come within kAnchorGrace more
    // counts as never coming (its lines fail), as a timed expectation's window would close.
    // A scenario line refused late (an anchored press that overlaps another) ends any run.
    constexpr Nanoseconds kAnchorGrace = 10 * potlamp::sim::kSecond;
    const bool decides = !run_length && checker.size() > 0;
    const auto finished = [&] {
      if (!player.late_errors().empty()) return true;
      if (!decides) return false;
      checker.advance(board.now());
      if (checker.all_decided() && player.done(board.now())) return true;
      return checker.only_anchors_undecided() &&
             board.now() > potlamp::sim::later_by(player.settled(), kAnchorGrace);
    };
    if (potlamp::tool::run_board(board, run_length, pacer, progress, stop, finished) &&
        player.late_errors().empty()) {
      board.end_run(StopReason::expectations_decided,
                    (checker.all_decided() ? "every expectation decided and no stimulus left at "
                                           : "nothing left to happen but anchors that never came, at ") +
                        potlamp::sim::format_time(board.now()) +
                        ": the run ends (nothing bounds it: no --for, no end line)");
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  // Why the run ended, unless the firmware or the image ended it first (and ranks higher).
  if (stop.load(std::memory_order_relaxed) != 0) {
    board.end_run(StopReason::signal);
  } else if (run_length && board.now() >= *run_length) {
    board.end_run(options.run_for ? StopReason::time_reached : StopReason::scenario_end);
  }

  // The outputs are closed whole first: a trace on standard error ends before any message.
  // A lost output file is an error of the run's set-up, not a failed expectation.
  const bool console_lost = console.finish() != 0;
  relay.finish();
  vcd.finish(board.now());
  const bool recordings_lost = outputs.close_recordings() != 0;
  std::vector<potlamp::tool::JunitError> run_errors;  // for the JUnit report: what else ended the run
  if (console_lost || recordings_lost) {
    const std::string failed = console.failure() + outputs.recording_failures();
    board.end_run(StopReason::failed_write, failed.substr(0, failed.find('\n')));
    run_errors.push_back({"output", "an output of the run could not be written", failed});
  }
  // The model keeps what the part keeps; a lost XON can hold the console for good, so say so.
  if (const std::uint64_t lost = potlamp::sim::uart1().bytes_lost(); lost > 0 && !options.quiet) {
    std::cerr
        << "potlamp: " << lost << " byte" << (lost == 1 ? "" : "s")
        << " from the terminal lost: UART1's receiver was off, or its 8-byte FIFO was full (the firmware "
           "reads it only while it prints)\n";
  }
  std::vector<potlamp::sim::Failure> failures;  // for the JUnit report and the HTML page
  std::function<void(const potlamp::sim::Failure &)> keep_failure;
  if (outputs.junit() != nullptr || report)
    keep_failure = [&failures](const potlamp::sim::Failure &f) { failures.push_back(f); };
  const int judged = potlamp::tool::report_expectations(checker, board.now(), options.quiet, keep_failure);
  // One status for every end (sim/engine/run_control.h): the firmware's failures outrank a
  // failed write, which outranks the expectations. Each kernel error was printed as it came.
  const potlamp::sim::Stop &end = board.stop();
  const std::string said = options.quiet && (end.reason == StopReason::expectations_decided ||
                                             end.reason == StopReason::debugger_ended)
                               ? std::string()
                               : potlamp::sim::stop_report(end);
  std::cerr << said;
  int status = potlamp::sim::exit_status(end, judged);
  // A scenario line refused once its anchor came is an error of the scenario, as if read bad:
  // exit 2, unless the firmware failed.
  const auto &late = player.late_errors();
  for (std::size_t i = 0; i < late.size() && i < potlamp::sim::kMaxReportedErrors; ++i)
    std::cerr << source << ":" << late[i].line << ": " << late[i].message << "\n";
  if (late.size() > potlamp::sim::kMaxReportedErrors) {
    std::cerr << "potlamp: --scenario: " << late.size() - potlamp::sim::kMaxReportedErrors
              << " more bad lines in '" << source << "' not shown\n";
  }
  if (!late.empty() && status != 3) status = 2;
  if (status == 3 || (end.reason == StopReason::semihosting_exit && status != judged)) {
    const bool kernel =
        end.reason == StopReason::kernel_error ||
        (end.kernel_errors > 0 && end.reason != StopReason::runaway && end.reason != StopReason::lockup);
    run_errors.push_back({kernel ? "kernel" : "firmware", said.substr(0, said.find('\n')), said});
  }
  if (report) {
    std::vector<std::string> problems;  // the page says the firmware failed, or an output
    for (const auto &error : run_errors) problems.push_back(error.message);
    report->write(
        *outputs.report(),
        {board.now(), source.empty() ? "potlamp" : source,
         potlamp::tool::page_expectations(checker, failures, junit_names, source), std::move(problems)});
  }
  // The JUnit report last, with every verdict of the run; a report not written is exit 2 unless
  // the firmware failed.
  if (outputs.junit() != nullptr) {
    potlamp::tool::JunitRun run{source.empty() ? "potlamp" : source,
                                std::move(junit_names),
                                {},
                                std::move(failures),
                                std::move(run_errors),
                                board.now(),
                                wall.count(),
                                kept_console.text()};
    for (std::size_t i = 0; i < checker.size(); ++i) run.decided.push_back(checker.decided_at(i));
    potlamp::tool::write_junit(*outputs.junit(), run);
  }
  if (outputs.close_report() != 0) {
    board.end_run(StopReason::failed_write, "--junit or --report");
    status = potlamp::sim::exit_status(board.stop(), judged);
  }
  if (debugger) debugger->finish(status);  // a client that let the core run to the end hears how it ended
  if (options.summary) {
    potlamp::tool::print_summary(std::cerr, summary.figures(), board.now(), wall.count(),
                                 board.task_stacks());
    core_time.print(std::cerr, board.now(), image_core.has_value());
  }
  if (options.stats) {
    const double simulated = static_cast<double>(board.now()) / 1e9;
    std::cerr << std::fixed << std::setprecision(3) << "potlamp: " << simulated << " s simulated in "
              << wall.count() << " s wall: " << std::setprecision(0) << simulated / wall.count() << "x, "
              << board.events_processed() << " events";
    if (image_core) {
      const double instructions = static_cast<double>(image_core->instructions());
      std::cerr << ", " << image_core->instructions() << " instructions run (" << std::setprecision(1)
                << instructions / wall.count() / 1e6 << " M/s), " << image_core->cycles() << " core cycles";
    }
    std::cerr << "\n";
  }
  return status;
}
