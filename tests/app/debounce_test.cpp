// The push button's debounce decision, as one table of pin patterns. Each row drives the pin at
// times relative to an anchor and says whether exactly one press is confirmed (LED_toggle and a
// "Push button" report) and when.
//
// Sample timing: the first sample is taken at the falling edge that wakes the task; each later one
// follows a 10 ms delay of three 5 ms ticks, so sample k (k >= 2) falls in (15k - 20, 15k - 15] ms
// after the first. A level change at 15k - 10 ms therefore lies between samples k and k + 1
// whatever the tick phase, and the 30th sample, where a press acts, falls in (430, 435] ms.
#include <gtest/gtest.h>

#include "app/transcript.h"
#include "support/trace.h"

namespace potlamp::test {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

enum class Anchor {
  quiet,          // 20 ms after a periodic report: nothing else runs for most of a second
  during_report,  // in the middle of a periodic report
};

struct Step {
  double at_ms;  // after the anchor
  const char *stimulus;
};

struct DebounceCase {
  const char *name;
  Anchor anchor;
  std::vector<Step> pattern;
  int presses;           // confirmed presses expected: 0 or 1
  double scan_start_ms;  // when the confirming scan takes its first sample, after the anchor
  double run_ms = 1500;  // how long to run after the anchor
};

void PrintTo(const DebounceCase &c, std::ostream *os) {
  *os << c.name;
}

struct Anchors {
  std::uint64_t report_middle = 0;  // the percent line of the second periodic report
  std::uint64_t report_end = 0;     // the last line of that report
};

// The times of the second periodic report, from a run without stimuli (the run is deterministic).
const Anchors &anchors() {
  static const Anchors found = [] {
    Anchors a;
    const PotlampRun probe = run_potlamp({"--for", "1500ms"});
    const auto lines = probe.lines();
    int reports = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].text.starts_with("ADC reading(in%)") && reports == 1) a.report_middle = lines[i].t_ns;
      if (lines[i].text == "------- ADC Task ends ----------------------" && ++reports == 2) {
        a.report_end = lines[i + 1].t_ns;  // the blank line that closes the report
      }
    }
    return a;
  }();
  return found;
}

// The instants at which green, red, blue and orange were inverted together (LED_toggle).
std::vector<std::uint64_t> all_led_toggles(const PotlampRun &run, std::uint64_t from) {
  const auto leds = run.leds();
  std::vector<std::uint64_t> result;
  for (std::size_t i = 0; i + 3 < leds.size(); ++i) {
    if (leds[i].t_ns < from) continue;
    const bool same_time = leds[i + 1].t_ns == leds[i].t_ns && leds[i + 2].t_ns == leds[i].t_ns &&
                           leds[i + 3].t_ns == leds[i].t_ns;
    if (same_time && leds[i].led == "green" && leds[i + 1].led == "red" && leds[i + 2].led == "blue" &&
        leds[i + 3].led == "orange") {
      result.push_back(leds[i].t_ns);
    }
  }
  return result;
}

class Debounce : public testing::TestWithParam<DebounceCase> {};

TEST_P(Debounce, ConfirmsExactlyThePressesThatHoldLowLongEnough) {
  const DebounceCase &c = GetParam();
  const Anchors &a = anchors();
  ASSERT_NE(a.report_end, 0u) << "no second periodic report in the probe run";
  const std::uint64_t anchor = c.anchor == Anchor::quiet ? a.report_end + 20 * kMs : a.report_middle;

  std::string scenario;
  for (const Step &step : c.pattern) {
    scenario += ns_time(anchor + static_cast<std::uint64_t>(step.at_ms * kMs)) + " " + step.stimulus + "\n";
  }
  const PotlampRun run =
      run_potlamp({"--for", ns_time(anchor + static_cast<std::uint64_t>(c.run_ms * kMs))}, scenario);
  ASSERT_EQ(run.program.exit_code, 0) << run.program.err;

  const auto toggles = all_led_toggles(run, anchor);
  ASSERT_EQ(static_cast<int>(toggles.size()), c.presses);
  ASSERT_EQ(run.count_lines("\tIn Push button "), c.presses);
  if (c.presses == 0) return;

  // The report is whole and follows the toggle.
  const auto report_at = run.program.out.find(report("Push button"));
  ASSERT_NE(report_at, std::string::npos) << run.program.out;
  for (const auto &line : run.lines()) {
    if (line.text == "\tIn Push button ") {
      EXPECT_GT(line.t_ns, toggles[0]);
    }
  }

  // The press acts at the 30th sample.
  const std::uint64_t scan_start = c.anchor == Anchor::quiet
                                       ? anchor + static_cast<std::uint64_t>(c.scan_start_ms * kMs)
                                       : a.report_end - kMs;  // when the reporting task gave up the processor
  EXPECT_GT(toggles[0], scan_start + 430 * kMs);
  EXPECT_LE(toggles[0], scan_start + (c.anchor == Anchor::quiet ? 435 : 436) * kMs);

  if (c.anchor == Anchor::during_report) {
    // The periodic report is not cut: the button's report comes after its last line.
    EXPECT_LT(run.program.out.find(report("ADC Task"), run.program.out.find("Initialized GPIO as input.")),
              report_at);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Debounce,
    testing::Values(
        DebounceCase{"glitch_then_nothing", Anchor::quiet, {{0, "pin low"}, {0.2, "pin release"}}, 0, 0},
        DebounceCase{"glitch_then_real_press_starts_a_new_scan",
                     Anchor::quiet,
                     {{0, "pin low"}, {0.2, "pin release"}, {200, "pin low"}, {800, "pin release"}},
                     1,
                     200},
        DebounceCase{"low_for_5_samples", Anchor::quiet, {{0, "pin low"}, {65, "pin release"}}, 0, 0},
        DebounceCase{"low_for_20_samples_gives_up_at_the_30th",
                     Anchor::quiet,
                     {{0, "pin low"}, {290, "pin release"}},
                     0,
                     0},
        DebounceCase{
            "low_for_21_samples_is_a_press", Anchor::quiet, {{0, "pin low"}, {305, "pin release"}}, 1, 0},
        DebounceCase{"nine_high_samples_then_low_is_a_press_and_its_edge_is_dropped",
                     Anchor::quiet,
                     {{0, "pin low"}, {5, "pin release"}, {140, "pin low"}, {1000, "pin release"}},
                     1,
                     0},
        DebounceCase{"tenth_high_sample_at_the_30th_gives_up",
                     Anchor::quiet,
                     {{0, "pin low"}, {5, "pin release"}, {140, "pin low"}, {425, "pin release"}},
                     0,
                     0},
        DebounceCase{
            "long_press_with_bounce_acts_once", Anchor::quiet, {{0, "press 3s bounce 5"}}, 1, 0, 3600},
        DebounceCase{"edge_during_the_report_is_dropped",
                     Anchor::quiet,
                     {{0, "pin low"}, {437, "pin release"}, {439, "pin low"}, {1000, "pin release"}},
                     1,
                     0},
        DebounceCase{"press_during_a_periodic_report", Anchor::during_report, {{0, "press 1s"}}, 1, 0}),
    [](const testing::TestParamInfo<DebounceCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace potlamp::test
