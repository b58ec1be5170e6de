#include "sim/engine/machine.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace potlamp::sim {

namespace {

// An id carries the event's slot (low bits) and its sequence number, so cancel() finds the slot
// directly and a reused slot never matches an old id.
constexpr unsigned kSlotBits = 24;
constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;

}  // namespace

Machine &Machine::create() {
  static Machine machine;
  instance_ = &machine;
  return machine;
}

Machine::Machine() {
  heap_.reserve(64);
  slots_.reserve(64);
}

EventId Machine::schedule(Nanoseconds at, std::function<void()> action) {
  std::uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  std::uint64_t seq = next_seq_++;
  slots_[slot].action = std::move(action);
  slots_[slot].seq = seq;
  Event event{std::max(at, now_), seq, nullptr, {}};
  event.slot = slot;
  push(event);
  return (seq << kSlotBits) | slot;
}

void Machine::schedule_call(Nanoseconds at, Callback callback, void *context) {
  Event event{std::max(at, now_), next_seq_++, callback, {}};
  event.context = context;
  push(event);
}

void Machine::arm(Timer &timer, Nanoseconds at) {
  if (!timer.registered_) {
    if (timer_count_ == kMaxTimers) std::abort();  // a fixed few; raise kMaxTimers for a new model
    timers_[timer_count_++] = &timer;
    timer.registered_ = true;
  }
  if (!timer.armed_) ++live_events_;
  timer.at_ = std::max(at, now_);
  timer.seq_ = next_seq_++;
  timer.armed_ = true;
  // Arming the earliest timer again may move it behind another; any other timer can only
  // become the earliest (its sequence number is the newest, so it wins no tie).
  if (earliest_timer_ == &timer) {
    refresh_earliest_timer();
  } else if (earliest_timer_ == nullptr || timer.at_ < earliest_timer_->at_) {
    earliest_timer_ = &timer;
  }
}

void Machine::disarm(Timer &timer) {
  if (!timer.armed_) return;
  timer.armed_ = false;
  --live_events_;
  if (earliest_timer_ == &timer) refresh_earliest_timer();
}

void Machine::refresh_earliest_timer() {
  Timer *best = nullptr;
  for (unsigned i = 0; i < timer_count_; ++i) {
    Timer *timer = timers_[i];
    if (timer->armed_ &&
        (best == nullptr || timer->at_ < best->at_ || (timer->at_ == best->at_ && timer->seq_ < best->seq_)))
      best = timer;
  }
  earliest_timer_ = best;
}

// Runs the earliest timer.
void Machine::run_timer(Timer &timer) {
  timer.armed_ = false;  // the callback may arm it again
  --live_events_;
  ++events_processed_;
  refresh_earliest_timer();
  timer.callback_(timer.context_);
}

// A plain binary heap: the queue holds a handful of events, so the short sift loops below cost
// less than the general heap algorithms.
void Machine::push(const Event &event) {
  heap_.push_back(event);
  std::size_t i = heap_.size() - 1;
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!Later{}(heap_[parent], event)) break;
    heap_[i] = heap_[parent];
    i = parent;
  }
  heap_[i] = event;
  ++live_events_;
}

Machine::Event Machine::pop() {
  const Event top = heap_.front();
  const Event last = heap_.back();
  heap_.pop_back();
  const std::size_t n = heap_.size();
  if (n > 0) {
    std::size_t i = 0;
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && Later{}(heap_[child], heap_[child + 1])) ++child;
      if (!Later{}(last, heap_[child])) break;
      heap_[i] = heap_[child];
      i = child;
    }
    heap_[i] = last;
  }
  return top;
}

void Machine::cancel(EventId id) {
  if (id == 0) return;
  std::uint64_t slot = id & kSlotMask;
  if (slot >= slots_.size() || slots_[slot].seq != (id >> kSlotBits)) return;
  // The heap entry stays behind and is skipped when it comes up (its slot no longer matches).
  slots_[slot].action = nullptr;
  slots_[slot].seq = 0;
  free_slots_.push_back(static_cast<std::uint32_t>(slot));
  --live_events_;
}

void Machine::pop_dead_events() {
  while (!heap_.empty() && dead(heap_.front())) pop();
}

bool Machine::run_next_batch(Nanoseconds limit) {
  pop_dead_events();
  const Timer *first_timer = earliest_timer();
  Nanoseconds t;
  if (heap_.empty()) {
    if (first_timer == nullptr) return false;
    t = first_timer->at_;
  } else {
    t = heap_.front().at;
    if (first_timer != nullptr && first_timer->at_ < t) t = first_timer->at_;
  }
  if (t > limit) return false;
  now_ = std::max(now_, t);
  for (;;) {
    // The next of the events due at t, in scheduling order: a timer or the heap's top.
    Timer *timer = earliest_timer();
    const bool heap_due = !heap_.empty() && heap_.front().at == t;
    if (timer != nullptr && timer->at_ == t && (!heap_due || timer->seq_ < heap_.front().seq)) {
      run_timer(*timer);
      continue;
    }
    if (!heap_due) break;
    const Event e = pop();
    if (e.callback != nullptr) {
      --live_events_;
      ++events_processed_;
      e.callback(e.context);
      continue;
    }
    Slot &slot = slots_[e.slot];
    if (slot.seq != e.seq) continue;
    // Free the slot before running: the action may schedule events and grow slots_.
    std::function<void()> action = std::move(slot.action);
    slot.action = nullptr;
    slot.seq = 0;
    free_slots_.push_back(e.slot);
    --live_events_;
    ++events_processed_;
    action();
  }
  return true;
}

Nanoseconds Machine::next_event_time() {
  pop_dead_events();
  Nanoseconds t = heap_.empty() ? ~Nanoseconds{0} : heap_.front().at;
  if (const Timer *timer = earliest_timer(); timer != nullptr && timer->at_ < t) t = timer->at_;
  return t;
}

void Machine::advance_clock_to(Nanoseconds t) {
  now_ = std::max(now_, t);
}

void Machine::map(const Mapping &mapping) {
  auto at = std::lower_bound(map_.begin(), map_.end(), mapping.base,
                             [](const Mapping &x, std::uint32_t b) { return x.base < b; });
  map_.insert(at, mapping);
  lines_ = {};
  if (std::find(blocks_.begin(), blocks_.end(), mapping.block) == blocks_.end())
    blocks_.push_back(mapping.block);
}

const Machine::Mapping *Machine::find_and_cache(std::uint32_t address) {
  auto after = std::upper_bound(map_.begin(), map_.end(), address,
                                [](std::uint32_t a, const Mapping &x) { return a < x.base; });
  if (after == map_.begin()) return nullptr;
  const Mapping &m = *(after - 1);
  if (address >= m.end) return nullptr;
  const std::uint32_t line = address >> kLineShift;
  const std::uint64_t line_start = std::uint64_t{line} << kLineShift;
  if (line_start >= m.base && line_start + (1u << kLineShift) <= m.end)
    lines_[line & (kCachedLines - 1)] = CachedLine{line + 1, m.block, m.read, m.write};
  return &m;
}

std::uint32_t Machine::read_uncached(std::uint32_t address, unsigned bytes) {
  const Mapping *m = find_and_cache(address);
  if (m == nullptr) {
    ++unmapped_accesses_;
    note_bus_error(address, BusError::unmapped);
    return 0;
  }
  return m->read(m->block, address, bytes);
}

void Machine::write_uncached(std::uint32_t address, std::uint32_t value, unsigned bytes) {
  const Mapping *m = find_and_cache(address);
  if (m == nullptr) {
    ++unmapped_accesses_;
    note_bus_error(address, BusError::unmapped);
    return;
  }
  m->write(m->block, address, value, bytes);
}

void Machine::reset() {
  now_ = 0;
  next_seq_ = 1;
  heap_.clear();
  slots_.clear();
  free_slots_.clear();
  live_events_ = 0;
  events_processed_ = 0;
  unmapped_accesses_ = 0;
  bus_error_listener_ = nullptr;
  for (unsigned i = 0; i < timer_count_; ++i) timers_[i]->armed_ = false;
  earliest_timer_ = nullptr;
  for (Peripheral *block : blocks_) block->reset();
}

}  // namespace potlamp::sim
