// Event groups with auto-clear: waiters in the order they began to wait, each taking its bits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

LWEVENT_STRUCT group;

void waiter(uint32_t mask) {
  note("wait " + std::to_string(mask));
  _lwevent_wait_for(&group, mask, true, nullptr);
  note("released " + std::to_string(mask) + " value " + std::to_string(group.VALUE));
  _task_block();
}

void setter(uint32_t) {
  note("create " + std::to_string(_lwevent_create(&group, LWEVENT_AUTO_CLEAR)));
  note("again " + std::to_string(_lwevent_create(&group, LWEVENT_AUTO_CLEAR)));
  _task_create(0, 2, 1);            // waits for bit 0
  _task_create(0, 2, 1);            // a second waiter for the same bit
  _task_create(0, 2, 6);            // waits for bits 1 and 2 together
  _lwevent_set(&group, 1 | 2 | 8);  // releases the first waiter of bit 0 only; bits 1 and 8 stay
  note("after first set value " + std::to_string(group.VALUE));
  _lwevent_set(&group, 4);  // completes 1|2 for the third waiter
  note("after second set value " + std::to_string(group.VALUE));
  _lwevent_wait_for(&group, 8, true, nullptr);  // already set: returns at once and clears it
  note("satisfied at once value " + std::to_string(group.VALUE));
  _lwevent_set(&group, 1);  // the remaining waiter of bit 0
  _lwevent_clear(&group, 0xFFFFFFFFu);
  note("end value " + std::to_string(group.VALUE));
  _task_block();
}

const TASK_TEMPLATE_STRUCT kList[] = {
    {1, setter, 1500, 12, "setter", MQX_AUTO_START_TASK, 0, 0},
    {2, waiter, 1500, 11, "waiter", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Lwevent, AutoClearReleasesWaitersInOrderAndKeepsBitsThatReleaseNobody) {
  event_log().clear();
  group = LWEVENT_STRUCT{};
  boot(kList).run_until(10 * sim::kMillisecond);
  EXPECT_THAT(notes(),
              ElementsAre("create 0", "again 1040", "wait 1", "wait 1", "wait 6", "released 1 value 10",
                          "after first set value 10", "released 6 value 8", "after second set value 8",
                          "satisfied at once value 0", "released 1 value 0", "end value 0"));
}

}  // namespace
