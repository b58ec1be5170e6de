// Accesses that the part answers with a bus error: the host build reports each address once on
// standard error, with the virtual time and the running task, and the run goes on.
#include <gtest/gtest.h>

#include <string>

#include "driver_task.h"
#include "hw/reg.h"
#include "k64/registers.h"

using namespace potlamp;
using namespace potlamp::testing;
namespace k = potlamp::k64;

namespace {

std::size_t count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BusErrors, EachFaultingAddressIsReportedOnceWithTheTimeAndTheTask) {
  constexpr std::uint32_t kUnmapped = 0x40010000u;  // no block of the model is there
  // ADC0's clock gate (SIM_SCGC6.ADC0) is off out of reset.
  const std::uint32_t unclocked = k::ADC0_BASE + k::ADC_SC1A;
  std::uint32_t read_back = 1;
  sim::Board &board = boot_task([&] {
    read_back = hw::read32(kUnmapped);
    hw::write32(kUnmapped, 5);
    (void)hw::read32(unclocked);
    (void)hw::read32(unclocked);
  });
  ::testing::internal::CaptureStderr();
  board.run_until(10 * sim::kMillisecond);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(task_body_done());
  EXPECT_EQ(read_back, 0u);
  EXPECT_EQ(count(err, "potlamp: bus error at t="), 2u) << err;
  EXPECT_EQ(count(err, "access to 0x40010000, an address no peripheral serves (task \"driver_test\""), 1u)
      << err;
  EXPECT_EQ(count(err, "a peripheral whose clock gate is off (task \"driver_test\""), 1u) << err;
}

}  // namespace
