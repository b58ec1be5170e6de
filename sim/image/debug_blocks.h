// The debug blocks below the System Control Space as image mode serves them: the DWT's cycle
// counter (DWT_CYCCNT, counting core cycles while DEMCR.TRCENA and DWT_CTRL.CYCCNTENA are set:
// TRCENA is looked at when the count is read),
// and every other ITM, DWT and FPB register read as zero with writes ignored, as a part whose
// debugger has configured none of them shows them to its own firmware.
#pragma once

#include <cstdint>

namespace potlamp::sim::image {

class DebugBlocks {
 public:
  // `cycle` is the core cycle of the access; `tracing` whether DEMCR.TRCENA is set.
  std::uint32_t read(std::uint32_t address, unsigned bytes, std::uint64_t cycle, bool tracing) const;
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes, std::uint64_t cycle, bool tracing);

 private:
  std::uint32_t cycle_count(std::uint64_t cycle, bool tracing) const;

  bool counting_ = false;     // CYCCNTENA
  std::uint32_t count_ = 0;   // CYCCNT at `anchor_` (or while stopped)
  std::uint64_t anchor_ = 0;  // the cycle at which the count was `count_`
};

}  // namespace potlamp::sim::image
