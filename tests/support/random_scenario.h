// Random scenarios for comparing the host build with the board image: presses with and without
// bounce, glitches on the button pin, potentiometer steps and ramps, XOFF/XON, and steps anchored
// to console lines, at times drawn to the microsecond, from a seed (the same text for the same
// seed on every machine).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/engine/splitmix64.h"

namespace potlamp::test {

inline std::string random_scenario(std::uint64_t seed) {
  // Seeded through one mix, so that neighbouring seeds do not give shifted copies of one sequence.
  sim::SplitMix64 random(sim::SplitMix64(seed).next());
  const auto us = [&](std::uint64_t low_us, std::uint64_t high_us) {
    return random.between(low_us, high_us);
  };
  const auto time = [](std::uint64_t t_us) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%06llus", static_cast<unsigned long long>(t_us / 1'000'000),
                  static_cast<unsigned long long>(t_us % 1'000'000));
    return std::string(text);
  };
  const std::uint64_t end_us = us(4'000'000, 8'000'000);
  std::string text = "# random scenario, seed " + std::to_string(seed) + "\n";

  // The button: one stimulus after another, each settled (bounce included) before the next.
  for (std::uint64_t t = us(600'000, 900'000); t + 700'000 < end_us;) {
    const std::uint64_t kind = random.between(0, 2);
    if (kind == 0) {  // a glitch of 1 us to 3 ms
      const std::uint64_t length = us(1, 3'000);
      text += time(t) + " pin low\n" + time(t + length) + " pin release\n";
      t += length + us(50'000, 600'000);
    } else {  // a press, long enough to be confirmed or not, with or without bounce
      const std::uint64_t hold = us(20'000, 700'000);
      const std::uint64_t bounce = kind == 2 ? random.between(1, 10) : 0;
      text += time(t) + " press " + std::to_string(hold) + "us";
      if (bounce > 0)
        text += " bounce " + std::to_string(bounce) + " seed " + std::to_string(random.between(1, 999));
      text += "\n";
      t += hold + 2 * bounce * 1'000 + us(100'000, 900'000);
    }
  }

  // The potentiometer: steps and ramps, none inside a ramp.
  for (std::uint64_t t = us(100'000, 1'500'000); t < end_us;) {
    const std::uint64_t length = us(200'000, 2'000'000);
    if (random.between(0, 2) == 0 && t + length < end_us) {
      text += time(t) + " ramp " + std::to_string(random.between(0, 3300)) + "mV " +
              std::to_string(random.between(0, 3300)) + "mV over " + std::to_string(length) + "us\n";
      t += length + us(1'000, 500'000);
    } else {
      text += time(t) + " pot " + std::to_string(random.between(0, 3300)) + "mV\n";
      t += us(50'000, 1'500'000);
    }
  }

  // Flow control: XOFF, then XON some milliseconds to a second later.
  for (std::uint64_t t = us(200'000, 2'000'000); t < end_us; t += us(300'000, 2'000'000)) {
    const std::uint64_t held = us(1'000, 1'000'000);
    if (t + held >= end_us) break;
    text += time(t) + " xoff\n" + time(t + held) + " xon\n";
    t += held;
  }

  // Steps anchored to console lines.
  if (random.between(0, 1) == 0) {
    text += "after line \"\\tIn ADC Task \" +" + std::to_string(us(0, 20'000)) + "us pot " +
            std::to_string(random.between(0, 3300)) + "mV\n";
  }
  if (random.between(0, 1) == 0) {  // over before the first timed one (0.6 s) begins
    const std::uint64_t bounce = random.between(0, 4);
    text += "after line \" push_button_task created!!\" +" + std::to_string(us(0, 100'000)) + "us press " +
            std::to_string(us(10'000, 150'000)) + "us" +
            (bounce > 0 ? " bounce " + std::to_string(bounce) : "") + "\n";
  }
  if (random.between(0, 1) == 0)
    text += "after line \"Semaphore Created\" +" + std::to_string(us(0, 5'000)) + "us xoff\n";
  text += "after line \"Semaphore Created\" +" + std::to_string(us(6'000, 300'000)) + "us xon\n";
  text += time(end_us) + " end\n";
  return text;
}

}  // namespace potlamp::test
