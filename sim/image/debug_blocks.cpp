/*
 * Keeps the DWT cycle count as a value plus the core cycle at which it held, so nothing has to run
 * on each cycle. Reads work out the current count; writes to the control or count register store a
 * new pair.
 */
#include "sim/image/debug_blocks.h"

#include "cpu/cortex_m4_registers.h"
#include "sim/engine/register_lanes.h"

namespace potlamp::sim::image {

namespace cm = potlamp::cortex_m4;

// With count_ 0xFFFFFFF0, anchor_ 100 and cycle 132, the result is 0x10.
std::uint32_t DebugBlocks::cycle_count(std::uint64_t cycle, bool tracing) const {
  if (!counting_ || !tracing) return count_;
  return count_ + static_cast<std::uint32_t>(cycle - anchor_);  // wraps as the counter does
}

std::uint32_t DebugBlocks::read(std::uint32_t address, unsigned bytes, std::uint64_t cycle,
                                bool tracing) const {
  std::uint32_t word = 0;
  if ((address & ~3u) == cm::DWT_CTRL) word = counting_ ? cm::DWT_CTRL_CYCCNTENA : 0u;
  if ((address & ~3u) == cm::DWT_CYCCNT) word = cycle_count(cycle, tracing);
  return read_lanes(address, word, bytes);
}

void DebugBlocks::write(std::uint32_t address, std::uint32_t value, unsigned bytes, std::uint64_t cycle,
                        bool tracing) {
  const Lanes lanes = write_lanes(address, value, bytes);
  // The count goes on from where it stands, under the new settings.
  const std::uint32_t now = cycle_count(cycle, tracing);
  if ((address & ~3u) == cm::DWT_CTRL) {
    counting_ = (merge(counting_ ? cm::DWT_CTRL_CYCCNTENA : 0u, lanes) & cm::DWT_CTRL_CYCCNTENA) != 0;
  } else if ((address & ~3u) == cm::DWT_CYCCNT) {
    // Merged into the current count, since count_ may be stale: a byte write must keep the other
    // bytes as they read now.
    count_ = merge(now, lanes);
    anchor_ = cycle;
    return;
  } else {
    return;
  }
  count_ = now;
  anchor_ = cycle;
}

}  // namespace potlamp::sim::image
