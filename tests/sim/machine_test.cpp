// The event queue and the bus map of the machine.
#include "sim/engine/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board/board.h"

using namespace potlamp;

namespace {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { board.reset(); }
  sim::Board &board = sim::Board::instance();
  sim::Machine &m = sim::Machine::instance();
};

TEST_F(MachineTest, EqualTimesRunInSchedulingOrderAndEarlierTimesFirst) {
  std::string order;
  for (char c : std::string("abcdefghijklmnopqrstuvwxyz")) m.schedule(100, [&order, c] { order += c; });
  m.schedule(50, [&] { order += '<'; });
  m.schedule(150, [&] { order += '>'; });
  board.run_until(200);
  EXPECT_EQ(order, "<abcdefghijklmnopqrstuvwxyz>");
}

TEST_F(MachineTest, EventsScheduledForNowJoinTheRunningBatchInOrder) {
  std::vector<std::pair<sim::Nanoseconds, std::string>> seen;
  m.schedule(10, [&] {
    seen.emplace_back(m.now(), "first");
    m.schedule(m.now(), [&] { seen.emplace_back(m.now(), "chained"); });
    m.schedule(0, [&] { seen.emplace_back(m.now(), "past, clamped"); });
  });
  m.schedule(10, [&] { seen.emplace_back(m.now(), "second"); });
  board.run_until(20);
  EXPECT_EQ(seen, (std::vector<std::pair<sim::Nanoseconds, std::string>>{
                      {10, "first"}, {10, "second"}, {10, "chained"}, {10, "past, clamped"}}));
}

TEST_F(MachineTest, CancelledEventsNeverRunAndTheirIdsStayDead) {
  std::string ran;
  sim::EventId a = m.schedule(10, [&] { ran += 'a'; });
  m.schedule(20, [&] { ran += 'b'; });
  m.cancel(a);
  EXPECT_EQ(m.pending_events(), 1u);
  // The freed slot is reused; the old id must not cancel its new owner.
  m.schedule(30, [&] { ran += 'c'; });
  m.cancel(a);
  board.run_until(100);
  EXPECT_EQ(ran, "bc");
  EXPECT_EQ(board.events_processed(), 2u);
}

TEST_F(MachineTest, RunUntilStopsAtTheLimitAndRunsEventsDueExactlyThen) {
  int ran = 0;
  m.schedule(100, [&] { ++ran; });
  m.schedule(101, [&] { ++ran; });
  board.run_until(100);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(board.now(), 100u);
  board.run_until(50);  // never backwards
  EXPECT_EQ(board.now(), 100u);
  EXPECT_TRUE(board.run_until([&] { return ran == 2; }, 1'000));
  EXPECT_EQ(board.now(), 101u);  // a predicate run stops where it holds
  EXPECT_FALSE(board.run_until([] { return false; }, 1'000));
  EXPECT_EQ(board.now(), 1'000u);
}

TEST_F(MachineTest, TheSameScheduleGivesTheSameRunAfterReset) {
  auto run = [&] {
    board.reset();
    std::vector<std::pair<sim::Nanoseconds, int>> trace;
    // A small self-scheduling mix: periodic, chained and cancelled events at colliding times.
    std::function<void(int)> periodic = [&](int n) {
      trace.emplace_back(m.now(), n);
      if (n < 50) m.schedule(m.now() + 30, [&periodic, n] { periodic(n + 1); });
    };
    m.schedule(0, [&] { periodic(0); });
    for (int i = 0; i < 40; ++i) {
      sim::EventId id = m.schedule(static_cast<sim::Nanoseconds>(i * 37 % 300),
                                   [&trace, &m = m, i] { trace.emplace_back(m.now(), 1000 + i); });
      if (i % 7 == 0) m.cancel(id);
    }
    board.run_until(2'000);
    return trace;
  };
  auto first = run();
  EXPECT_EQ(first.size(), 51u + 40u - 6u);
  EXPECT_EQ(run(), first);
}

// A model's timer takes its place among queued events by arming order, as a queued call would.
TEST_F(MachineTest, TimersRunAmongQueuedEventsInSchedulingOrder) {
  std::string order;
  struct Tag {
    std::string *order;
    char c;
  };
  static Tag x, y;
  x = {&order, 'x'};
  y = {&order, 'y'};
  auto note = [](void *tag) { *static_cast<Tag *>(tag)->order += static_cast<Tag *>(tag)->c; };
  // Timers live as long as the process, as the models that own them do.
  static sim::Machine::Timer tx(note, &x), ty(note, &y);
  m.schedule(100, [&] { order += 'a'; });
  m.arm(tx, 100);
  m.schedule(100, [&] { order += 'b'; });
  m.arm(ty, 50);
  m.arm(ty, 100);  // re-arming replaces the first call and takes a new place in the order
  m.schedule(100, [&] { order += 'c'; });
  EXPECT_EQ(m.pending_events(), 5u);
  board.run_until(100);
  EXPECT_EQ(order, "axbyc");
  EXPECT_EQ(board.events_processed(), 5u);

  // Armed from within a batch for now: it joins the batch after what was already due.
  order.clear();
  m.schedule(200, [&] {
    order += 'd';
    m.arm(tx, m.now());
  });
  m.schedule(200, [&] { order += 'e'; });
  m.arm(ty, 300);
  m.disarm(ty);
  board.run_until(400);
  EXPECT_EQ(order, "dex");

  // The earliest timer armed again for later lets the other one go first; disarmed, too.
  order.clear();
  m.schedule(430, [&] { order += 'f'; });
  m.arm(tx, 410);
  m.arm(ty, 420);
  m.arm(tx, 440);
  board.run_until(450);
  EXPECT_EQ(order, "yfx");
  m.arm(tx, 460);
  m.arm(ty, 470);
  m.disarm(tx);
  m.arm(tx, 480);
  board.run_until(490);
  EXPECT_EQ(order, "yfxyx");

  m.arm(tx, 500);
  board.reset();  // disarms
  EXPECT_EQ(m.pending_events(), 0u);
  order.clear();
  board.run_until(1'000);
  EXPECT_EQ(order, "");
}

// Accesses reach their block through a table of recently used 16-byte lines: a line shared by
// two blocks, a line partly unmapped, and two lines that share a table entry must each still
// reach the right block (or none).
TEST_F(MachineTest, EveryAccessReachesTheBlockThatMapsItsAddress) {
  struct Block : sim::Peripheral {
    std::uint32_t id;
    explicit Block(std::uint32_t i) : id(i) {}
    std::uint32_t read(std::uint32_t address, unsigned) override { return id << 24 | (address & 0xFFFFFFu); }
    void write(std::uint32_t, std::uint32_t, unsigned) override {}
    void reset() override {}
  };
  // The bus map lives as long as the process: blocks at addresses no model uses, mapped once.
  static Block a(1), b(2), c(3);
  static const bool mapped = [this] {
    m.map(0x60000000u, 8, &a);
    m.map(0x60000008u, 8, &b);
    m.map(0x60001000u, 0x14, &c);
    return true;
  }();
  ASSERT_TRUE(mapped);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> accesses = {
      {0x60000000u, 1}, {0x6000000Cu, 2}, {0x60000004u, 1}, {0x60000008u, 2},  // one line, two blocks
      {0x60001004u, 3}, {0x60011004u, 0},                                      // one table entry, two lines
      {0x60001004u, 3}, {0x60001010u, 3}, {0x60001014u, 0}, {0x60001010u, 3},  // a line partly unmapped
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (auto [address, id] : accesses) {
      const std::uint64_t unmapped = m.unmapped_accesses();
      const std::uint32_t value = m.read(address, 4);
      if (id == 0) {
        EXPECT_EQ(value, 0u) << std::hex << address;
        EXPECT_EQ(m.unmapped_accesses(), unmapped + 1) << std::hex << address;
      } else {
        EXPECT_EQ(value, id << 24 | (address & 0xFFFFFFu)) << std::hex << address;
      }
    }
  }
}

TEST_F(MachineTest, UnmappedAccessesReadZeroAndAreCounted) {
  EXPECT_EQ(m.read(0x50000000u, 4), 0u);
  m.write(0x50000000u, 1, 4);
  EXPECT_EQ(m.unmapped_accesses(), 2u);
}

TEST_F(MachineTest, ResetClearsClockEventsAndObservers) {
  struct Counter : sim::Observer {
    int writes = 0;
    bool watches_registers() const override { return true; }
    void register_write(sim::Nanoseconds, std::uint32_t, std::uint32_t, unsigned) override { ++writes; }
  } counter;
  board.add_observer(&counter);
  bool ran = false;
  m.schedule(10, [&] { ran = true; });
  board.run_until(5);
  board.reset();
  EXPECT_EQ(board.now(), 0u);
  EXPECT_TRUE(sim::observers().all.empty());
  board.run_until(100);
  EXPECT_FALSE(ran);
}

}  // namespace
