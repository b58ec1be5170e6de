// Virtual time: nanoseconds since reset.
#pragma once

#include <cstdint>

namespace potlamp::sim {

using Nanoseconds = std::uint64_t;

inline constexpr Nanoseconds kMicrosecond = 1'000;
inline constexpr Nanoseconds kMillisecond = 1'000'000;
inline constexpr Nanoseconds kSecond = 1'000'000'000;

}  // namespace potlamp::sim
