// One simulated hour of the firmware with seeded presses and a ramping potentiometer: every chase
// step and periodic report at the time the tick arithmetic gives, every press as the debounce
// rules give, memory flat from the first minutes on.
#include "support/soak.h"

#include <gtest/gtest.h>

#include "sim/board/image_timing.h"
#include "support/in_child.h"

namespace {

using potlamp::sim::kSecond;
using potlamp::test::Soak;

TEST(Soak, OneHourKeepsEveryTimeAndEveryPress) {
  EXPECT_IN_CHILD([] {
    constexpr potlamp::sim::Nanoseconds kHour = 3600 * kSecond;
    Soak soak(7);
    soak.start();
    soak.run_until(10 * 60 * kSecond);
    const long rss_10min = potlamp::test::peak_rss_kb();
    soak.run_until(kHour);
    const long rss_1h = potlamp::test::peak_rss_kb();
    const auto &f = soak.figures();

    EXPECT_EQ(soak.view().drifted_ticks, 0u);
    // The tick starts at the start-up's hand-over, so the hour's last one falls past its end.
    EXPECT_EQ(soak.view().ticks,
              (kHour - potlamp::sim::kStartupHandOverNs) / (5 * potlamp::sim::kMillisecond));
    EXPECT_EQ(soak.chase().failures.count, 0u) << soak.chase().failures.summary();
    EXPECT_FALSE(soak.chase().stalled(kHour));
    // About 9.5 steps a second; steps behind a report come late, the rest exactly at their tick.
    EXPECT_GT(soak.chase().steps, 3400u * 9u);
    EXPECT_GT(soak.chase().on_time, soak.chase().late);
    EXPECT_GT(soak.chase().late, 0u);

    EXPECT_EQ(soak.reports().failures.count, 0u) << soak.reports().failures.summary();
    EXPECT_FALSE(soak.reports().stalled(kHour));
    EXPECT_LE(soak.predicted_reports() - soak.reports().reports, 1u);
    EXPECT_GT(soak.reports().reports, 3500u);

    EXPECT_EQ(f.press_mismatches, 0u) << soak.press_failures().summary();
    EXPECT_GT(f.presses, 600u);
    EXPECT_EQ(f.confirmed, f.expected_confirmed);
    EXPECT_EQ(f.rejected, f.expected_rejected);
    EXPECT_EQ(soak.reports().button_reports, f.confirmed);

#if defined(__SANITIZE_ADDRESS__)
    (void)rss_10min;  // AddressSanitizer's quarantine of freed memory grows the footprint by design
#else
    EXPECT_LE(rss_1h - rss_10min, 1024)
        << "peak memory grew from " << rss_10min << " KB to " << rss_1h << " KB";
#endif
    for (const auto &use : potlamp::test::task_stack_high_water()) {
      EXPECT_GT(use.high_water_bytes, 0u) << use.task;
    }
    std::printf(
        "soak 1 h: chase %llu steps (%llu at their tick, %llu late), reports %llu (predicted %llu), "
        "presses %llu: %llu confirmed, %llu rejected scans; peak %ld KB\n",
        static_cast<unsigned long long>(soak.chase().steps),
        static_cast<unsigned long long>(soak.chase().on_time),
        static_cast<unsigned long long>(soak.chase().late),
        static_cast<unsigned long long>(soak.reports().reports),
        static_cast<unsigned long long>(soak.predicted_reports()), static_cast<unsigned long long>(f.presses),
        static_cast<unsigned long long>(f.confirmed), static_cast<unsigned long long>(f.rejected), rss_1h);
  });
}

}  // namespace
