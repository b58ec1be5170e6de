// The --trace file as a reader uses it: the stimuli recorded as they reach the board, and
// --trace-events keeping only the kinds named.
#include "support/trace.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace potlamp::test;

namespace {

// Nanoseconds in a millisecond, for comparing the scenario's times with t_ns.
constexpr std::uint64_t kMs = 1'000'000;

// Copies the matching events in trace order, which the tests rely on when they index the result.
std::vector<TraceEvent> of_kind(const std::vector<TraceEvent> &trace, const std::string &kind) {
  std::vector<TraceEvent> events;
  for (const auto &e : trace) {
    if (e.event == kind) events.push_back(e);
  }
  return events;
}

TEST(Trace, RecordsEveryStimulusAsItReachesTheBoard) {
  const PotlampRun run = run_potlamp({"--for", "2500ms", "--pot", "raw=1000"},
                                     "1000ms pot 2.5V\n"
                                     "1400ms ramp 1000mV 1003mV over 3ms\n"
                                     "1450ms pin low\n"
                                     "1451ms pin release\n"
                                     "1500ms press 400ms bounce 2 seed 7\n"
                                     "2100ms xoff\n"
                                     "2110ms xon\n");
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;

  // The setting at reset, the pot line, then one event a ramp step.
  const auto pots = of_kind(run.trace, "pot");
  // One setting at reset, one from the pot line and four from the ramp, whose both ends count:
  // 1000, 1001, 1002 and 1003 mV.
  ASSERT_EQ(pots.size(), 6u);
  EXPECT_EQ(pots[0].t_ns, 0u);
  EXPECT_EQ(pots[0].fields["raw"], 1000);
  EXPECT_EQ(pots[0].fields["mv"], 50);  // 1000 * 3300 / 65536, to the nearest millivolt
  EXPECT_EQ(pots[1].t_ns, 1000 * kMs);
  EXPECT_EQ(pots[1].fields["mv"], 2500);
  // 2500 * 65536 / 3300 is 49648.48, stored as the whole code 49648.
  EXPECT_EQ(pots[1].fields["raw"], 49648);
  // The ramp covers 3 mV in 3 ms, so each millivolt falls on its own millisecond, from 1400 ms to
  // 1403 ms.
  for (unsigned step = 0; step < 4; ++step) {
    EXPECT_EQ(pots[2 + step].t_ns, (1400 + step) * kMs);
    EXPECT_EQ(pots[2 + step].fields["mv"], 1000 + step);
  }

  // Each drive of the button pin, with why; every change of the pin follows its drive.
  const auto drives = of_kind(run.trace, "button");
  ASSERT_GE(drives.size(), 4u);
  EXPECT_EQ(drives[0].t_ns, 1450 * kMs);
  EXPECT_EQ(drives[0].fields["drive"], "low");
  EXPECT_EQ(drives[0].fields["cause"], "drive");
  EXPECT_EQ(drives[1].fields["drive"], "release");
  std::vector<std::string> causes;
  // Starts at 2 to skip the drives of the two pin lines, which were checked above.
  for (std::size_t i = 2; i < drives.size(); ++i) causes.push_back(drives[i].fields["cause"]);
  // Two bounce pulses (two drives each) after each edge of the press.
  EXPECT_EQ(causes, (std::vector<std::string>{"press", "bounce", "bounce", "bounce", "bounce", "release",
                                              "bounce", "bounce", "bounce", "bounce"}));
  EXPECT_EQ(drives[2].t_ns, 1500 * kMs);
  // Index 7 is the release: the press is at 2 and its four bounce drives at 3 to 6. The hold is
  // timed from the press edge, not from the end of its bounce, so it falls at 1500 + 400 ms.
  EXPECT_EQ(drives[7].t_ns, 1900 * kMs);
  for (const auto &pin : of_kind(run.trace, "pin")) {
    if (pin.fields["port"] != "C" || pin.t_ns < drives[0].t_ns) continue;  // the pull-up at set-up
    bool driven = false;
    // Matched by exact time, and one way only: a drive that leaves the pin's level as it was needs
    // no pin event.
    for (const auto &d : drives) driven = driven || d.t_ns == pin.t_ns;
    EXPECT_TRUE(driven) << "button pin change at " << pin.t_ns << " with no drive";
  }

  const auto bytes = of_kind(run.trace, "terminal");
  ASSERT_EQ(bytes.size(), 2u);
  EXPECT_EQ(bytes[0].t_ns, 2100 * kMs);
  // 0x13 is the ASCII control code DC3, used as XOFF in software flow control.
  EXPECT_EQ(bytes[0].fields["byte"], 0x13);
  EXPECT_EQ(bytes[0].fields["name"], "XOFF");
  EXPECT_EQ(bytes[1].fields["name"], "XON");

  // "Pot set" against "pot reported", from the trace alone.
  bool reported = false;
  // Only lines strictly between the pot line and the start of the ramp count, while 2.5 V is set.
  // The text says 2499 because code 49648 stands for 49648 * 3300 / 65536 = 2499.98 mV, whose
  // whole part is 2499.
  for (const auto &line : run.lines()) {
    reported = reported || (line.t_ns > 1000 * kMs && line.t_ns < 1400 * kMs &&
                            line.text == "Actual Voltage(mV) =  2499");
  }
  EXPECT_TRUE(reported);
}

TEST(Trace, EventsOptionKeepsOnlyTheKindsNamed) {
  const std::string scenario = "500ms pot 1V\n";
  // The unfiltered run is the reference: filtered here by hand, it must give the same events as
  // the option does.
  const PotlampRun all = run_potlamp({"--for", "1s"}, scenario);
  const PotlampRun some = run_potlamp({"--for", "1s", "--trace-events", "led,pot"}, scenario);
  ASSERT_EQ(some.program.exit_code, 0) << some.program.err;
  std::set<std::string> kinds;
  for (const auto &e : some.trace) kinds.insert(e.event);
  // Equality of the sets also demands that both kinds occur, so an empty trace cannot pass.
  EXPECT_EQ(kinds, (std::set<std::string>{"led", "pot"}));
  std::vector<nlohmann::json> kept, expected;
  for (const auto &e : some.trace) kept.push_back(e.fields);
  for (const auto &e : all.trace) {
    if (e.event == "led" || e.event == "pot") expected.push_back(e.fields);
  }
  // Compares the fields in order, so the option may not drop, reorder or alter an event of a kind
  // it keeps.
  EXPECT_EQ(kept, expected);
}

TEST(Trace, EventsOptionRefusesWhatItCannotKeep) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first two rows pass --trace so that only the list of kinds is at fault: a valid kind
  // followed by an unknown one, and a trailing comma that leaves an empty one. The third has a
  // valid list but no --trace.
  const std::vector<Case> cases = {
      {{"--for", "1s", "--trace", "/dev/null", "--trace-events", "led,leds"}, "unknown kind \"leds\""},
      {{"--for", "1s", "--trace", "/dev/null", "--trace-events", "led,"}, "an empty kind"},
      {{"--for", "1s", "--trace-events", "led"}, "goes with --trace FILE"},
  };
  for (const Case &c : cases) {
    // Started through run_program so that each case decides for itself whether --trace is given.
    const ProgramResult result = run_program(POTLAMP_BIN, c.args);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Nothing on standard output: the options are refused before the firmware prints its first
    // line.
    EXPECT_TRUE(result.out.empty());
  }
}

}  // namespace
