/*
 * Turns nanoseconds into exact decimal seconds using integer arithmetic only.
 */
#include "sim/engine/time_text.h"

namespace potlamp::sim {

std::string format_time(Nanoseconds t) {
  std::string text = std::to_string(t / kSecond);
  std::string fraction = std::to_string(t % kSecond);
  if (t % kSecond != 0) {
    // Padding to nine digits keeps the place value: 86806 becomes 000086806.
    fraction.insert(0, 9 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "s";
}

}  // namespace potlamp::sim
