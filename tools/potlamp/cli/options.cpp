// Command-line parsing with CLI11; every value is checked here, before anything runs.
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <sstream>

#include "cli/help_format.h"
#include "cli/line_check_options.h"
#include "outputs/trace_writer.h"
#include "sim/scenario/quoted_text.h"

namespace potlamp::tool {
namespace {

// The status for every command line that is refused: usage_error returns it, and parse_options
// puts it in place of CLI11's own error codes.
constexpr int kUsageError = 2;

// Laid out as help2man reads it, for the man page: a heading alone on its line ends with a colon,
// and every indented line is an entry, its name and its text two blanks or more apart (or its
// text on the lines below, further indented).
constexpr const char *kFooter =
    R"(Durations: a number (decimals allowed) with ns, us, ms, s, min or h: 2.5s, 1h.
Voltages: 1650mV, 1.65V, or raw=N for an exact converter code (0..65535).
Texts: the --expect-* and --fail-* options may be repeated. Their texts, like
the quoted texts of a scenario, take the escapes \" \\ \t and \xHH (any other
backslash stays as written, so \( and \d read as in regular expressions).

Scenario file (one line a step, times from reset, # starts a comment):
  <time> pot <voltage>                 set the potentiometer
  <time> ramp <from> <to> over <d>     move it steadily: ramp 0mV 3.3V over 2s
  <time> press <hold> [bounce <n> [seed <s>]]
                                       press the button for <hold>, n bounce
                                       pulses at each edge (lengths by seed s)
  <time> pin low|high|release          drive the button pin, or let it go
  <time> xoff | xon                    the terminal sends XOFF or XON
  <time> end                           the run ends here (unless --for)
  after line [containing|matching] "TEXT" [+<delay>] <step without its time>
                                       once, <delay> after the first console
                                       line that matches TEXT (a window starts
                                       there)

Expectations (a failure is reported as FILE:LINE: expected/seen, exit 1):
  <time> expect line "TEXT" [within <d>]
                                       a line equal to TEXT
  <time> expect line containing "TEXT" [within <d>]
                                       a line with TEXT in it
  <time> expect line matching "REGEX" [within <d>]
                                       a line in which REGEX matches
  <time> expect no line [containing|matching] "TEXT" [within <d>]
                                       no such line
  <time> expect led <green|orange|red|blue> lit|dark
                                       that LED's state at that instant
  <time> expect led <name> blinks <period> +-<tol> for <d>
                                       it keeps blinking; tol: 20ms or 5%
  <time> expect quiet for <d>          no console output

Trace: JSON Lines, each object with t_ns (virtual time) and event, one of the
kinds that --trace-events names.

Interactive board: run without --for (or a scenario end) on a terminal, the
console text scrolls above two status lines (LEDs, potentiometer, virtual time,
speed).

Keys of the interactive board:
  space       press the button (500 ms)
  b           bouncy press (8 bounces, a new seed each time)
  + -         potentiometer 100 mV up or down (the arrow keys too)
  0..9        potentiometer to 0%..90%
  v           type a value in mV; Enter sets it
  x           XOFF, again XON (Ctrl-S, Ctrl-Q too)
  p           pause or resume
  f s         faster or slower (x2)
  m           max speed, or back to 1x
  q           quit (Ctrl-C too)

Piped and unbounded (no --for, no end line), a run with expectations ends once
every one is decided and every stimulus has acted.
Piped (standard input or output not a terminal, or TERM=dumb), the run is
paced without status lines or keys. NO_COLOR set: the status lines without
colours. A long --for run with standard error on a terminal shows a progress
bar (on the last row, below the console text, when standard output is that
terminal too).

Output: standard output carries exactly the bytes the console UART sends;
diagnostics go to standard error.

Kernel errors: the kernel reports its misuse on standard error with the virtual
time, the task and the handler: a service called from a handler at level 0 or 1
(above its critical sections), or a blocking call or task creation from any
handler, is refused (the call returns its error and the run goes on); a task's
stack that overflowed (its fill pattern is checked at every task switch) halts
the board, and the run ends there.

Exit status: 0 when the run ends (its --for or end, stopped by Ctrl-C,
SIGTERM, SIGHUP, SIGPIPE, or by the --gdb debugger's detach or kill) with every
expectation held; 1 when an expectation
failed, however the run ended; 2 for a bad option, value, scenario line or
image, or an output that cannot be opened or names another's file (nothing runs
then), or a failed write to an output or to standard output (the run stops at
once); 3 when the firmware failed as it ran: the kernel reported an error (even
if every expectation held), or the image's core locked up (a fault that
HardFault could not take; the report names the fault, the PC, its function and
the address) or kept taking exceptions without ever returning to its tasks (an
interrupt whose source is never cleared). An image that ends itself by
semihosting (SYS_EXIT, SYS_EXIT_EXTENDED) ends the run with its status (when not
0; else as above).

Image mode: with --image FILE.elf the board image runs on a Cortex-M4F core, one
cycle per instruction at the core clock, against the same board models; every
other option and the interactive board work as without it, except --fail, which
is refused (exit 2): the fault plan acts on the host build's platform calls. The
trace's task events come from the image's own kernel (its call that reports each
task switch). With --compare-host the same scenario runs on the host build and
on the image, and the run reports where they first part (exit 1: the console
byte, LED or pin change, both times, the nearest stimuli, the running tasks, and
the stimulus within the image's code time after a read that explains it) or
that they agree (exit 0).

Debugging the image: with --gdb [ADDRESS:]PORT, gdb-multiarch connects with
"target remote :PORT". The core halts at reset (--gdb-continue: runs at once),
virtual time stands still while it is halted, and a run with breakpoints prints
the same bytes at the same virtual times as one without. Breakpoints, stepping,
watchpoints, "monitor reset halt"; one client at a time. The run ends when the
debugger detaches or kills it, or at its --for or end if the debugger lets it
run there. The server has no authentication: only 127.0.0.1 unless an address is
given.

Examples:
  potlamp                              paced to the wall clock until Ctrl-C
  potlamp --for 10s --pot 3.3V         ten simulated seconds, as fast as can be
  potlamp --for 5s --scenario examples/presses.scenario --trace run.jsonl
                                       the presses example, traced
  potlamp --for 2s --fail _lwsem_create=0x410 --fail _task_create@3
                                       two platform calls made to fail
  potlamp --for 2s --expect-text "In ADC Task"
                                       a CI check: exit 0 or 1
  potlamp --scenario examples/chase_and_button.scenario --summary
                                       a scenario with its own end, summed up
  potlamp --for 3s --vcd run.vcd       waveforms for GTKWave or PulseView
  potlamp --image build/board/potlamp.elf --for 10s
                                       the board image itself
  potlamp --image build/board/potlamp.elf --gdb 3333
                                       under gdb-multiarch
  potlamp --image build/board/potlamp.elf --compare-host --for 5s
                                       both builds, and where they part
  potlamp --speed 10                   the interactive board at 10x real time)";

// CLI11's errors said as potlamp says its own: which option, and what is wrong with it.
std::string in_own_words(const CLI::Error &e) {
  // CLI11 gives the details only as text, so the branches below search its wording. The exception
  // type is tested first, and a text without the expected words falls through to the last return
  // unchanged: a change of wording in the library costs the nicer message, not the error.
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr && what.find(": ") != std::string::npos) {
    // "The following arguments were not expected: LAST ... FIRST"
    std::istringstream extras(what.substr(what.find(": ") + 2));
    std::vector<std::string> words;
    // Each word goes in at the front, which undoes the reversed order: "c b a" is read as c, b, a
    // and ends up as a, b, c.
    for (std::string word; extras >> word;) words.insert(words.begin(), word);
    std::string said;
    bool argument = false;
    // The words --foo and bar give "unknown option '--foo'; unexpected argument 'bar' (potlamp
    // takes options only)". A leading dash alone decides between the two kinds, so a lone "-"
    // counts as an option.
    for (const std::string &extra : words) {
      if (!said.empty()) said += "; ";
      said += (extra.starts_with("-") ? "unknown option '" : "unexpected argument '") + extra + "'";
      argument = argument || !extra.starts_with("-");
    }
    // The hint is added once, after the whole list, and only when at least one word had no leading
    // dash.
    return said + (argument ? " (potlamp takes options only)" : "");
  }
  if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
    // The option's name is what stands before the first ": ", and both messages below start with
    // it.
    const std::string option = what.substr(0, what.find(": "));
    if (what.find(" required but received ") != std::string::npos)
      return option + ": given more than once (it takes one value)";
    const auto required = what.find(" required ");
    const auto missing = what.rfind(" missing");
    // The value's type stands between the two markers, and 10 is the length of " required ". In
    // "--pot: 1 required VOLTAGE missing" the markers are at 8 and 25, so 7 characters from
    // position 18 are taken: "--pot: needs a value, VOLTAGE".
    if (required != std::string::npos && missing != std::string::npos && missing > required)
      return option + ": needs a value, " + what.substr(required + 10, missing - required - 10);
  }
  // Reached by errors of other types too, which keep CLI11's text.
  return what;
}

// Reads a whole text as an unsigned 32-bit number, or gives nothing. Only a 0x or 0X prefix
// changes the base: "0x10" is 16, while "010" is decimal 10 and not octal.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    // std::from_chars does not accept the prefix even in base 16: it would read the 0, stop at the
    // x, and the check for leftover characters would refuse the number.
    text.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Three ways to fail: no digits at all (a bare "0x" is empty by now), a value that does not fit,
  // such as 4294967296, and characters left over, as in "12k", where `end` stops at the k. A sign
  // or a leading blank fails too, since from_chars skips neither for an unsigned type.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Walks the enum from 0 up to `count`, so the operations must stay numbered without gaps and
// `count` must stay last. The help of --fail and the error for an unknown operation both take
// their list from here and so cannot differ.
std::string known_operations() {
  std::string names;
  for (std::size_t i = 0; i < static_cast<std::size_t>(fault::Op::count); ++i) {
    if (i > 0) names += ", ";
    names += sim::FaultPlan::name(static_cast<fault::Op>(i));
  }
  return names;
}

// Prints the error and returns the exit status, so that a caller can report and leave in one
// return statement. Both texts are written as they come: escaping what the user typed is up to the
// caller.
int usage_error(const std::string &option, const std::string &message) {
  std::cerr << "potlamp: " << option << ": " << message << "\nRun with --help for more information.\n";
  return kUsageError;
}

}  // namespace

// Takes the text apart from its right end: the value after '=', then the call number after '@',
// and what remains is the operation's name. "_lwsem_create@3+=0x410" gives the value 1040, then
// call 3 with from_nth_on set, then the name _lwsem_create. A part that is absent leaves the
// Rule's own default in place. On failure `error` holds a message with the user's text already
// escaped.
std::optional<sim::FaultPlan::Rule> parse_fault(const std::string &text, std::string *error) {
  std::string_view rest = text;
  sim::FaultPlan::Rule rule;

  // The value has to go first, because parse_number accepts no leftover characters: with "=0x410"
  // still attached, the call number would be refused. It also fixes the order of the parts: in
  // "OP=5@3" everything after '=' is the value, and "5@3" is no number.
  if (const auto eq = rest.find('='); eq != std::string_view::npos) {
    const auto value = parse_number(rest.substr(eq + 1));
    if (!value) {
      *error = "bad value in '" + sim::printable(text) +
               "', expected a 32-bit number after '=' (decimal or 0x hex)";
      return std::nullopt;
    }
    rule.value = *value;
    rest = rest.substr(0, eq);
  }
  if (const auto at = rest.find('@'); at != std::string_view::npos) {
    std::string_view nth = rest.substr(at + 1);
    // The plus sign is cut off before the number is read, for the same reason: "3+" as a whole
    // would not parse.
    if (nth.ends_with('+')) {
      rule.from_nth_on = true;
      nth.remove_suffix(1);
    }
    const auto n = parse_number(nth);
    // Calls are counted from 1, so call 0 could never come and is refused here.
    if (!n || *n == 0 || nth.starts_with("0x")) {
      *error = "bad call number in '" + sim::printable(text) +
               "', expected @N with N a whole number from 1 (or @N+ for every call from N on)";
      return std::nullopt;
    }
    rule.nth = *n;
    rest = rest.substr(0, at);
  }
  // By now `rest` is the bare name. The lookup comes after both numbers, so a text with a bad
  // number and an unknown name is reported for its number.
  const auto op = sim::FaultPlan::from_name(rest);
  if (!op) {
    *error = "unknown operation '" + sim::printable(rest) + "', expected one of: " + known_operations();
    return std::nullopt;
  }
  // Only these return a code (a task creation records it as the task error code); the others
  // report TRUE or FALSE, or a handler, and would ignore the value.
  const bool returns_code =
      *op == fault::Op::lwevent_create || *op == fault::Op::lwsem_create || *op == fault::Op::task_create;
  // A value is there only if an '=' was found above, so the find inside the message cannot miss
  // and the substr starts at a valid position.
  if (rule.value && !returns_code) {
    *error = "'" + sim::printable(rest) + "' returns no code, so '" +
             sim::printable(text.substr(text.find('='))) + "' cannot be chosen";
    return std::nullopt;
  }
  // A creation that "fails" with MQX_OK would report an object it never made.
  if (rule.value == 0u && *op != fault::Op::task_create) {
    *error = "'" + sim::printable(text) +
             "' would report success (MQX_OK) for an object never created; choose an error code";
    return std::nullopt;
  }
  // _task_create=0 does get this far: the check for zero leaves task creation out, because its
  // value is recorded as the task error code.
  rule.op = *op;
  return rule;
}

// Works in three stages: bind the options to local variables, let CLI11 parse, then check the
// values and copy them into Options. The checks run in a fixed order and the first that fails
// prints its message and returns, so a run reports one mistake at a time. A check that needs the
// result of another stands below it; keep that order when adding one.
ParsedOptions parse_options(int argc, char **argv) {
  CLI::App app{"potlamp " POTLAMP_VERSION ": runs the potlamp firmware on the simulated TWR-K64F120M board.",
               "potlamp"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  app.set_version_flag("--version", "potlamp " POTLAMP_VERSION, "Print the version and exit.");
  // CLI11's own messages as every other: named by the program, bytes a terminal would act on escaped.
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    // in_own_words must see the raw text, since it searches for CLI11's wording, so escaping comes
    // after it. The line breaks are added outside sim::printable and so reach the terminal as they
    // are.
    return "potlamp: " + sim::printable(in_own_words(e)) + "\nRun with --help for more information.\n";
  });

  // CLI11 writes into these variables through references during app.parse, so they must be
  // declared before the options and live until the parse is over. Most values stay plain text at
  // first, so that the checks below can refuse them with potlamp's own messages.
  std::string for_text;
  std::string pot_text = "1650mV";
  std::string scenario_path;
  std::string image_path;
  std::string gdb_text;
  bool gdb_continue = false;
  std::string trace_path;
  std::string trace_events;
  std::string vcd_path;
  std::string junit_path;
  std::string report_path;
  std::string vcd_timescale = "1us";
  bool vcd_task_names = false;
  std::vector<std::string> fail_texts;
  bool stats = false;
  LineCheckOptions line_checks;
  std::string speed_text;
  bool quiet = false;
  bool summary = false;
  bool compare_host = false;

  // The pointer is kept for its count(), which tells an option given with an empty text from one
  // left out; the variable is empty in both cases. --gdb, --trace-events and --speed keep theirs
  // for the same reason.
  CLI::Option *for_option =
      app.add_option(
             "--for", for_text,
             "Run this much simulated time as fast as possible, then exit (0, or 1 when an expectation "
             "failed). Without it: paced to the wall clock until Ctrl-C.")
          ->type_name("DURATION");
  app.add_option("--pot", pot_text,
                 "Potentiometer wiper voltage at reset: 0..3300 mV or raw=0..65535 (default 1650mV).")
      ->type_name("VOLTAGE");
  // The file options take a name as it is written. Nothing in this function opens a file or looks
  // whether it exists, so a wrong path is not reported from here.
  app.add_option("--scenario", scenario_path, "Stimuli to apply, one a line (see below).")->type_name("FILE");
  app.add_option(
         "--image", image_path,
         "Image mode: run this board image (the board build's potlamp.elf, or another 32-bit ARM ELF for "
         "the TWR-K64F120M) instruction by instruction on a Cortex-M4F core against the same board models. "
         "Every other option works with it except --fail.")
      ->type_name("FILE.elf");
  CLI::Option *gdb_option =
      app.add_option(
             "--gdb", gdb_text,
             "Image mode: a gdb server (gdb-multiarch: target remote ADDRESS:PORT) on this port of "
             "127.0.0.1, or of the address given (0: any free port, printed). The core halts at reset "
             "until the debugger continues it; the run ends when the debugger detaches or kills it.")
          ->type_name("[ADDRESS:]PORT");
  app.add_flag("--gdb-continue", gdb_continue,
               "With --gdb: the core runs at once, and a debugger that connects halts it.");
  app.add_flag(
      "--compare-host", compare_host,
      "With --image: run the same scenario (or --for) on the host build and on the image, and report "
      "where they first part: the console byte, LED or pin change, both times, the nearest stimuli and "
      "the running tasks (exit 1; 0 when they agree). Expectations are not judged.");
  app.add_option(
         "--trace", trace_path,
         "Write a JSON Lines trace of LEDs, console lines, pins, interrupts, tasks and the stimuli (- for "
         "standard error).")
      ->type_name("FILE");
  CLI::Option *trace_events_option =
      app.add_option("--trace-events", trace_events,
                     std::string("Keep only these kinds of trace event, comma-separated: ") +
                         trace_kind_names() + ". Default: all.")
          ->type_name("KINDS");
  app.add_option(
         "--vcd", vcd_path,
         "Write a Value Change Dump (GTKWave, PulseView) of the LED and button pins, the console's TX line "
         "and bytes, the port C interrupt, SysTick and the running task.")
      ->type_name("FILE");
  app.add_option("--junit", junit_path,
                 "Write a JUnit XML report at the end: one test case per expectation, for CI report tools.")
      ->type_name("FILE");
  app.add_option(
         "--report", report_path,
         "Write the run as one HTML page at the end: the LEDs, button, potentiometer, UART1 TX, running "
         "task and handlers as lanes over virtual time, the expectations as windows on them, the console "
         "beside (opens from disk in a browser; needs nothing else).")
      ->type_name("FILE.html");
  // Bound as free text and compared after the parse, so a bad unit gets a message that names the
  // two accepted ones.
  app.add_option(
         "--vcd-timescale", vcd_timescale,
         "Time unit of the VCD: 1us (the default; PulseView reads it as it is) or 1ns (exact times, for "
         "GTKWave).")
      ->type_name("1us|1ns");
  app.add_flag("--vcd-task-names", vcd_task_names,
               "Add the running task's name to the VCD as a string (GTKWave shows it; sigrok warns at each "
               "change).");
  // Repeated options gather in `fail_texts` in the order given. Each takes one value only: without
  // allow_extra_args(false) the vector would also take the words that follow, and a stray word
  // would be reported as a bad operation instead of an unexpected argument.
  app.add_option(
         "--fail", fail_texts,
         "Make the N-th application call (default 1; N+ for every call from N on) of platform operation "
         "OP fail, returning VALUE where OP returns a code (_lwevent_create, _lwsem_create; _task_create "
         "records it as the task error code). Repeatable. Operations: " +
             known_operations() + ".")
      ->type_name("OP[@N][=VALUE]")
      ->take_all()
      ->allow_extra_args(false);
  line_checks.add_to(app);
  CLI::Option *speed_option =
      app.add_option(
             "--speed", speed_text,
             "Pace virtual time to the wall clock by FACTOR (0.001 to 1000000), or run as fast as possible "
             "(max). Default: max when the run has an end (--for or a scenario's end line), else 1.")
          ->type_name("FACTOR|max");
  app.add_flag(
      "--quiet", quiet,
      "Write nothing but the console bytes: no progress bar or expectation report (the exit status still "
      "tells); --summary and --stats still print when given.");
  app.add_flag(
      "--summary", summary,
      "At the end, print virtual and wall time, speed, chase steps, reports and presses on standard error.");
  app.add_flag("--stats", stats,
               "Print the simulated time, wall time and speed-up on standard error at the end.");

  try {
    // CLI11 throws for --help and --version as well, not only for mistakes, so the handler below
    // also serves runs that ask for nothing else.
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // Prints the help or the version on standard output, and an error, through the failure message
    // set above, on standard error. The code is 0 for help and version.
    const int code = app.exit(e, std::cout, std::cerr);
    // CLI11 numbers its kinds of error with codes of its own; any that is not 0 becomes 2 here,
    // the status documented in the help. With no options returned, the caller stops in either
    // case.
    return {std::nullopt, code == 0 ? 0 : kUsageError};
  }

  // Filled piece by piece below. A failed check drops it half filled, so no caller sees values
  // that were only partly checked.
  Options options;
  std::string error;
  // The order matters: the second loop below picks --vcd, --junit and --report by their positions
  // 2, 3 and 4. An entry added before them shifts those positions.
  const std::pair<const char *, const std::string *> paths[] = {{"--scenario", &scenario_path},
                                                                {"--trace", &trace_path},
                                                                {"--vcd", &vcd_path},
                                                                {"--junit", &junit_path},
                                                                {"--report", &report_path}};
  for (const auto &[name, path] : paths) {
    // Options has no separate mark for a file option that was given, so an empty name would look
    // like the option left out, and `--trace ""` would pass without a word. That is why app.count
    // is asked as well.
    if (app.count(name) > 0 && path->empty()) return {std::nullopt, usage_error(name, "empty file name")};
  }
  // Only the trace is made of lines that can share standard error with the messages.
  for (const auto &[name, path] : {paths[2], paths[3], paths[4]}) {
    // Only the exact text "-" is refused, so "./-" passes and names an ordinary file.
    if (*path == "-")
      return {std::nullopt,
              usage_error(name, "- (standard error) is for --trace only; write ./- for a file named -")};
  }
  if (for_option->count() > 0) {
    // On failure the reason comes from the parser in `error`, and usage_error puts the option's
    // name before it. The checks of --pot, --fail and --speed work the same way.
    options.run_for = sim::parse_duration(for_text, &error);
    if (!options.run_for) return {std::nullopt, usage_error("--for", error)};
  }
  // Not guarded by a count: `pot_text` starts as "1650mV", so the default goes through the same
  // parser as a value from the user.
  const auto pot = sim::parse_pot_value(pot_text, &error);
  if (!pot) return {std::nullopt, usage_error("--pot", error)};
  options.pot = *pot;
  // The fault plan hooks the host build's platform calls; the board image makes none.
  if (!image_path.empty() && !fail_texts.empty())
    return {std::nullopt, usage_error("--fail",
                                      "not available with --image: the fault plan acts on the host "
                                      "build's platform calls, which the board image does not make")};
  // The rules keep the order of the command line, and the first bad one ends the loop.
  for (const std::string &text : fail_texts) {
    const auto rule = parse_fault(text, &error);
    if (!rule) return {std::nullopt, usage_error("--fail", error)};
    options.faults.push_back(*rule);
  }
  if (gdb_option->count() > 0) {
    // Tested before the address is parsed, so --gdb without an image is told about the missing
    // image even when its address is bad too.
    if (image_path.empty())
      return {std::nullopt, usage_error("--gdb", "goes with --image: it debugs the board image")};
    options.gdb = sim::image::gdb::parse_listen_address(gdb_text, &error);
    if (!options.gdb) return {std::nullopt, usage_error("--gdb", sim::printable(error))};
  }
  // Depends on the block above: at this point options.gdb is set exactly when --gdb was given and
  // its address was accepted.
  if (gdb_continue && !options.gdb) return {std::nullopt, usage_error("--gdb-continue", "goes with --gdb")};
  options.gdb_continue = gdb_continue;
  if (compare_host) {
    if (image_path.empty())
      return {std::nullopt,
              usage_error("--compare-host", "goes with --image FILE.elf: the image to compare")};
    // One report, of the two builds together: the outputs of one run, its pace and its
    // expectations have no meaning here.
    const char *single_run[] = {"--trace", "--vcd", "--report", "--gdb", "--speed", "--summary", "--stats"};
    // --gdb-continue and --trace-events need no entry in the list: the first is refused without
    // --gdb, the second without --trace, and both of those are listed. Asking app.count rather
    // than the values also catches an option given with its default.
    for (const char *name : single_run) {
      if (app.count(name) > 0)
        return {std::nullopt, usage_error("--compare-host", std::string("not with ") + name +
                                                                ", which belongs to a run of one build")};
    }
  }
  options.compare_host = compare_host;
  options.scenario_path = scenario_path;
  options.image_path = image_path;
  options.trace_path = trace_path;
  if (trace_events_option->count() > 0) {
    // The names are checked before the presence of --trace, so a misspelt kind is reported first.
    // When the option is absent, trace_kinds keeps its initial value with all bits set, and no
    // kind is filtered out.
    const auto kinds = parse_trace_kinds(trace_events, &error);
    if (!kinds) return {std::nullopt, usage_error("--trace-events", error)};
    if (trace_path.empty()) return {std::nullopt, usage_error("--trace-events", "goes with --trace FILE")};
    options.trace_kinds = *kinds;
  }
  options.vcd_path = vcd_path;
  options.junit_path = junit_path;
  options.report_path = report_path;
  // An exact comparison: "1 us" or "1US" is refused. It runs whether or not --vcd was given, so a
  // bad unit is never passed over.
  if (vcd_timescale != "1us" && vcd_timescale != "1ns") {
    return {std::nullopt, usage_error("--vcd-timescale", "bad unit '" + sim::printable(vcd_timescale) +
                                                             "', expected 1us or 1ns")};
  }
  // The unit is held in nanoseconds: "1ns" gives 1, and the only other text that can get here,
  // "1us", gives sim::kMicrosecond.
  options.vcd_unit = vcd_timescale == "1ns" ? 1 : sim::kMicrosecond;
  options.vcd_task_names = vcd_task_names;
  options.stats = stats;
  std::string check_option;
  // Six options share this reader, so it also reports which of them had the bad expression. Checks
  // appended before the failure do not matter, since `options` is not returned then.
  if (!line_checks.read(&options.line_checks, &check_option, &error))
    return {std::nullopt, usage_error(check_option, error)};
  // Has to wait until the texts are read, because line_checks is empty before that; this is why it
  // stands apart from the other --compare-host checks.
  if (compare_host && !options.line_checks.empty())
    return {std::nullopt, usage_error("--compare-host",
                                      "not with --expect-* or --fail-*: expectations are not judged here")};
  // Left empty when not given. The default depends on whether the run has an end, and an end line
  // in the scenario, which is not read in this function, can decide that.
  if (speed_option->count() > 0) {
    options.speed = parse_speed(speed_text, &error);
    if (!options.speed) return {std::nullopt, usage_error("--speed", error)};
  }
  options.quiet = quiet;
  options.summary = summary;
  // The only return that carries options; each of the others leaves them empty and gives a status
  // to exit with.
  return {options, 0};
}

}  // namespace potlamp::tool
