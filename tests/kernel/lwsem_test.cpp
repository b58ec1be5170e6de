// Light-weight semaphores: result codes and the hand-off to the first waiter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/firmware_boot.h"

using namespace potlamp;
using namespace potlamp::testing;
using ::testing::ElementsAre;

namespace {

// Used by both tests, so each one resets it before boot and starts without the other's state.
LWSEM_STRUCT sem;
LWSEM_STRUCT never_created;

void codes_task(uint32_t) {
  note("create " + std::to_string(_lwsem_create(&sem, 1)));
  // The refused second create leaves the count at 1: the polls below succeed once and then fail.
  note("again " + std::to_string(_lwsem_create(&sem, 1)));
  note(std::string("poll ") + (_lwsem_poll(&sem) ? "T" : "F"));
  note(std::string("poll ") + (_lwsem_poll(&sem) ? "T" : "F"));
  note("post " + std::to_string(_lwsem_post(&sem)));
  note(std::string("poll uncreated ") + (_lwsem_poll(&never_created) ? "T" : "F"));
  note("post uncreated " + std::to_string(_lwsem_post(&never_created)));
  // This wait has to return its error code instead of blocking, or the last expected note would
  // never appear.
  note("wait uncreated " + std::to_string(_lwsem_wait(&never_created)));
  _task_block();
}

const TASK_TEMPLATE_STRUCT kCodesList[] = {
    {1, codes_task, 1500, 11, "codes", MQX_AUTO_START_TASK, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Lwsem, ResultCodes) {
  event_log().clear();
  sem = LWSEM_STRUCT{};
  never_created = LWSEM_STRUCT{};
  boot(kCodesList).run_until(10 * sim::kMillisecond);
  EXPECT_THAT(notes(), ElementsAre("create 0", "again 1040", "poll T", "poll F", "post 0", "poll uncreated F",
                                   "post uncreated 31", "wait uncreated 31"));
}

// The creation parameter carries a character code, so 65 makes this task note its steps as "A".
void waiter(uint32_t name) {
  std::string me(1, static_cast<char>(name));
  note(me + " waits");
  _lwsem_wait(&sem);
  note(me + " holds");
  // The unit is never posted back, so the other waiter stays blocked.
  _task_block();
}

void poster(uint32_t) {
  // Starting at zero makes both waiters block, which queues A before B by the time of the post.
  _lwsem_create(&sem, 0);
  _task_create(0, 2, 'A');  // more urgent: runs until it blocks in the wait
  _task_create(0, 2, 'B');
  note("post");
  _lwsem_post(&sem);  // A was first: it gets the unit and runs at once
  note("after post");
  for (;;) _time_delay(1000);
}

const TASK_TEMPLATE_STRUCT kHandOffList[] = {
    {1, poster, 1500, 12, "poster", MQX_AUTO_START_TASK, 0, 0},
    {2, waiter, 1500, 11, "waiter", 0, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, 0, 0},
};

TEST(Lwsem, PostHandsTheUnitToTheFirstWaiter) {
  event_log().clear();
  sem = LWSEM_STRUCT{};
  boot(kHandOffList).run_until(10 * sim::kMillisecond);
  // One post releases one waiter, so there is no "B holds". "A holds" comes before "after post"
  // because A, at priority 11, preempts the poster at 12 inside the post.
  EXPECT_THAT(notes(), ElementsAre("A waits", "B waits", "post", "A holds", "after post"));
  // The unit went to A and did not stay in the count.
  EXPECT_EQ(sem.VALUE, 0);
}

}  // namespace
