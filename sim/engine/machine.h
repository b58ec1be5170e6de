// The simulated processor's surroundings: the virtual clock and its event queue, and the register
// bus that peripheral models hang on. It knows no model: the models use it, and the board maps
// them on it.
//
// Installing a model. A model is a Peripheral with one static instance in its own file. The board
// maps each of its models on the bus once per process, explicitly (sim/board/board_models.cpp).
//
// The bus map is permanent. Board::reset() calls Machine::reset(), which clears the clock and the
// event queue and then calls reset() on every mapped block once, in the order they were mapped. A model's
// reset() must therefore bring back its whole power-on state (and schedule its first events again, if it has
// free-running activity).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/engine/virtual_time.h"

namespace potlamp::sim {

// A register block on the bus. Addresses passed in are absolute; `bytes` is 1, 2 or 4 (the host
// build's drivers make byte and word accesses; an image also makes halfword ones).
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual std::uint32_t read(std::uint32_t address, unsigned bytes) = 0;
  virtual void write(std::uint32_t address, std::uint32_t value, unsigned bytes) = 0;
  // Back to the power-on state.
  virtual void reset() = 0;
};

// How the models come out of reset. The host build runs no start-up code, so its board starts as
// the board's start-up code leaves the part (core at 120 MHz from the PLL, watchdog off, port
// clocks on); a board image runs its own start-up code and meets the part's power-on values.
enum class ResetState : std::uint8_t { after_startup, power_on };

// Events are identified for cancellation; 0 is never a valid id.
using EventId = std::uint64_t;

class Machine {
 public:
  // Called on every register access and exception check, so the common path is one load.
  static Machine &instance() { return instance_ != nullptr ? *instance_ : create(); }

  Nanoseconds now() const { return now_; }

  // Runs `action` at virtual time `at` (clamped to now). Events due at the same time run in the
  // order they were scheduled. The returned id can cancel the event before it runs.
  EventId schedule(Nanoseconds at, std::function<void()> action);
  // Cancelling an event that has run or was cancelled already does nothing.
  void cancel(EventId id);
  // The lean form for a model's own frequent events (a character leaving, a timer wrapping):
  // runs callback(context) at `at`, ordered with the other events. It cannot be cancelled; a
  // model that reprograms itself ignores the calls it no longer wants.
  using Callback = void (*)(void *context);
  void schedule_call(Nanoseconds at, Callback callback, void *context);

  // A model's free-running timer (a counter wrapping, a character ending): at most one call
  // pending at a time, kept in a fixed slot beside the queue rather than in it. Arming takes a
  // sequence number as schedule() does, so the call runs in the same (time, order) place among
  // the other events. Arming again replaces the pending call; reset() disarms every timer. A timer
  // lives as long as the process (a member of a model's static instance): once armed, the machine
  // keeps a pointer to it.
  class Timer {
   public:
    Timer(Callback callback, void *context) : callback_(callback), context_(context) {}
    bool armed() const { return armed_; }
    Nanoseconds due() const { return at_; }

   private:
    friend class Machine;
    Nanoseconds at_ = 0;
    std::uint64_t seq_ = 0;
    Callback callback_;
    void *context_;
    bool armed_ = false;
    bool registered_ = false;
  };
  void arm(Timer &timer, Nanoseconds at);
  void disarm(Timer &timer);

  // Maps [base, base + size) to `block`, for the life of the process. Ranges must not overlap.
  // Unmapped reads give 0, unmapped writes are ignored (both are counted, see unmapped_accesses()).
  // The block's own read and write are resolved here, from its type, so that an access through
  // the line table below calls them directly instead of loading them from the block's vtable.
  template <class Block>
  void map(std::uint32_t base, std::uint32_t size, Block *block) {
    map(Mapping{base, base + size, block, &read_block<Block>, &write_block<Block>});
  }
  std::uint32_t read(std::uint32_t address, unsigned bytes) {
    const CachedLine *cached = cached_line(address);
    if (cached != nullptr) [[likely]]
      return cached->read(cached->block, address, bytes);
    return read_uncached(address, bytes);
  }
  void write(std::uint32_t address, std::uint32_t value, unsigned bytes) {
    const CachedLine *cached = cached_line(address);
    if (cached != nullptr) [[likely]]
      return cached->write(cached->block, address, value, bytes);
    write_uncached(address, value, bytes);
  }
  std::uint64_t unmapped_accesses() const { return unmapped_accesses_; }

  // An access that the part answers with a bus error: to an address no block serves (counted
  // here), or to a block whose clock gate is off (the SIM model tells it). Each goes to the
  // listener, when one is set: the host build reports it, where image mode takes the BusFault.
  enum class BusError : std::uint8_t { unmapped, unclocked };
  using BusErrorListener = void (*)(std::uint32_t address, BusError error);
  void set_bus_error_listener(BusErrorListener listener) { bus_error_listener_ = listener; }
  void note_bus_error(std::uint32_t address, BusError error) {
    if (bus_error_listener_ != nullptr) bus_error_listener_(address, error);
  }

  // Power-on state: time 0, no events, every mapped block reset (see above).
  void reset();
  // Which state reset() gives the models; kept across resets (after_startup by default).
  void set_reset_state(ResetState state) { reset_state_ = state; }
  ResetState reset_state() const { return reset_state_; }

  // Event loop, used by the board's run control. If the earliest event is due at or before
  // `limit`, moves the clock to its time and runs it and every other event due at that same time
  // (also those that these events schedule for now), and returns true; else returns false.
  bool run_next_batch(Nanoseconds limit);
  // Moves the clock forward to `t` (never backwards) without running anything.
  void advance_clock_to(Nanoseconds t);
  std::uint64_t events_processed() const { return events_processed_; }
  std::size_t pending_events() const { return live_events_; }
  // When the earliest pending event is due; the largest time when none is.
  Nanoseconds next_event_time();

 private:
  Machine();
  static Machine &create();
  static inline Machine *instance_ = nullptr;

  struct Event {
    Nanoseconds at;
    std::uint64_t seq;  // scheduling order: ties at equal times run first-scheduled first
    Callback callback;  // null: the action is in slots_[slot]
    union {
      void *context;
      std::uint32_t slot;
    };
  };
  struct Slot {
    std::function<void()> action;
    std::uint64_t seq = 0;  // of the event that owns the slot; 0 while free
  };
  using ReadEntry = std::uint32_t (*)(Peripheral *block, std::uint32_t address, unsigned bytes);
  using WriteEntry = void (*)(Peripheral *block, std::uint32_t address, std::uint32_t value, unsigned bytes);
  template <class Block>
  static std::uint32_t read_block(Peripheral *block, std::uint32_t address, unsigned bytes) {
    return static_cast<Block *>(block)->read(address, bytes);
  }
  template <class Block>
  static void write_block(Peripheral *block, std::uint32_t address, std::uint32_t value, unsigned bytes) {
    static_cast<Block *>(block)->write(address, value, bytes);
  }
  struct Mapping {
    std::uint32_t base;
    std::uint32_t end;  // exclusive
    Peripheral *block;
    ReadEntry read;
    WriteEntry write;
  };
  void map(const Mapping &mapping);
  // A direct-mapped table of 16-byte lines in front of the sorted map, so that the register
  // accesses of the processor's hot paths (the console's status and data registers, the
  // switch request in ICSR, the LED toggles) reach their block's entry points without a search. Only a line
  // that lies wholly in one block is kept; the others (partly unmapped) always take the search.
  static constexpr unsigned kLineShift = 4;
  static constexpr unsigned kCachedLines = 256;
  struct CachedLine {
    std::uint32_t tag = 0;  // address >> kLineShift, plus one (0: empty)
    Peripheral *block = nullptr;
    ReadEntry read = nullptr;
    WriteEntry write = nullptr;
  };

  // Heap order: the earliest event on top, ties by scheduling order.
  struct Later {
    bool operator()(const Event &a, const Event &b) const {
      return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    }
  };
  void push(const Event &event);
  Event pop();  // removes and returns the earliest; needs a non-empty heap
  bool dead(const Event &event) const {
    return event.callback == nullptr && slots_[event.slot].seq != event.seq;
  }
  void pop_dead_events();
  // The armed timer first in (time, scheduling) order, or null: kept by arm(), disarm() and
  // run_timer(), so the event loop reads it rather than comparing the timers at each event.
  Timer *earliest_timer() const { return earliest_timer_; }
  void refresh_earliest_timer();
  void run_timer(Timer &timer);
  // The table entry of `address`'s line if it holds that line, else null.
  const CachedLine *cached_line(std::uint32_t address) const {
    const std::uint32_t line = address >> kLineShift;
    const CachedLine &cached = lines_[line & (kCachedLines - 1)];
    return cached.tag == line + 1 ? &cached : nullptr;
  }
  // The mapping at `address`, or null; caches its line when the line lies wholly in it.
  const Mapping *find_and_cache(std::uint32_t address);
  std::uint32_t read_uncached(std::uint32_t address, unsigned bytes);
  void write_uncached(std::uint32_t address, std::uint32_t value, unsigned bytes);

  Nanoseconds now_ = 0;
  std::uint64_t next_seq_ = 1;
  std::vector<Event> heap_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::size_t live_events_ = 0;
  // Every timer ever armed (a fixed few: SysTick and the console UART), for the life of the process.
  static constexpr unsigned kMaxTimers = 8;
  std::array<Timer *, kMaxTimers> timers_{};
  unsigned timer_count_ = 0;
  Timer *earliest_timer_ = nullptr;

  std::vector<Mapping> map_;          // sorted by base
  std::vector<Peripheral *> blocks_;  // each mapped block once, in mapping order
  std::array<CachedLine, kCachedLines> lines_{};
  std::uint64_t unmapped_accesses_ = 0;
  BusErrorListener bus_error_listener_ = nullptr;

  // Apart from live_events_: the compiler would add and subtract the pair in one wide load and
  // store, and that load waits for the narrow store that arming a timer just made.
  std::uint64_t events_processed_ = 0;
  ResetState reset_state_ = ResetState::after_startup;
};

// Puts a model on the bus at static initialisation (see the top of this file).
}  // namespace potlamp::sim
