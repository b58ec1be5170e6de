/*
 * Carries reports from the run's thread to one thread per target through a queue of shared chunks.
 * record() fills chunk_ without a lock, and hand_over() queues it in handed_; each run_target()
 * finds it there by sequence number and has replay() tell it to the observer. The last target to
 * finish a chunk puts it back in free_, from where the run takes it again. mutex_ guards the lists
 * and changed_ wakes both sides. Targets are added before start(), and finish() drains the queue
 * and joins the threads.
 */
#include "outputs/observer_relay.h"

#include <cstring>

#include "outputs/background_thread.h"

namespace potlamp::tool {

const sim::Nanoseconds *ObserverRelay::add(sim::Observer &target) {
  Target &t = targets_.emplace_back(
      Target{&target, target.watches_console_bytes(), target.watches_processor(), 0, 0, {}});
  // The board is asked for these reports as soon as one target wants them; replay() keeps them
  // from the targets that do not.
  watches_console_bytes_ = watches_console_bytes_ || t.console_bytes;
  watches_processor_ = watches_processor_ || t.processor;
  return &t.character_time;
}

bool ObserverRelay::start() {
  character_time_ = uart_.character_time();
  for (std::size_t i = 0; i < kFirstChunks; ++i) free_.push_back(new_chunk());
  chunk_ = free_.back();
  free_.pop_back();
  bool started = true;
  for (Target &target : targets_) {
    // Set before the thread exists, as from then on only that thread writes it, in replay().
    target.character_time = character_time_;
    started = start_background_thread(target.thread, [this, &target] { run_target(target); });
    if (!started) break;
  }
  // Set even after a failed start, since finish() returns at once without it and the threads
  // already started would not be joined.
  running_ = true;
  if (!started) finish();  // the threads that did start have nothing to tell
  return started;
}

void ObserverRelay::finish() {
  if (!running_) return;
  running_ = false;
  fence_records();
  {
    std::unique_lock lock(mutex_);
    if (chunk_->used > 0) {
      // Set before the threads can see the chunk: each target takes one off, and the chunk is free
      // at zero.
      chunk_->readers_left = static_cast<unsigned>(targets_.size());
      handed_.push_back(chunk_);
      chunk_ = nullptr;
    }
    stopping_ = true;
  }
  changed_.notify_all();
  for (Target &target : targets_) {
    if (target.thread.joinable()) target.thread.join();
  }
  // Every chunk is free again. A report that still comes is told to nobody.
  chunk_ = free_.back();
  free_.pop_back();
  chunk_->used = 0;
}

// The UART's frame changed (the firmware set another baud or format): the targets learn it
// before the report that comes with it.
void ObserverRelay::note_character_time() {
  // Must come before record(), which compares this with the UART's time and would otherwise call
  // back here without end.
  character_time_ = uart_.character_time();
  record(Kind::character_time, character_time_, 0, 0, 0);
}

void ObserverRelay::hand_over(std::size_t bytes) {
  // After finish() no thread reads, so the same chunk is overwritten again and again.
  if (!running_) {
    chunk_->used = 0;
    make_room(*chunk_, bytes);
    return;
  }
  Chunk *full = chunk_;
  fence_records();
  {
    std::unique_lock lock(mutex_);
    if (full->used > 0) {
      full->readers_left = static_cast<unsigned>(targets_.size());
      handed_.push_back(full);
    } else {
      // Still empty when its first record is too large for it, such as a line of 300000 bytes
      // against a capacity of 262144.
      free_.push_back(full);
    }
  }
  changed_.notify_all();
  chunk_ = take_free_chunk(bytes);
}

ObserverRelay::Chunk *ObserverRelay::take_free_chunk(std::size_t bytes) {
  Chunk *chunk = nullptr;
  {
    std::unique_lock lock(mutex_);
    // Waits only at the limit of chunks. The run holds none here, so those not free are all in
    // handed_ and come back as the targets read them.
    if (!free_.empty() || chunks_.size() == kMostChunks) {
      changed_.wait(lock, [this] { return !free_.empty(); });
      chunk = free_.back();
      free_.pop_back();
    }
  }
  if (chunk == nullptr) chunk = new_chunk();  // a target is behind: the run goes on meanwhile
  chunk->used = 0;
  make_room(*chunk, bytes);
  return chunk;
}

ObserverRelay::Chunk *ObserverRelay::new_chunk() {
  auto chunk = std::make_unique<Chunk>();
  // Plain new[] leaves the bytes unset, where make_unique would clear the whole chunk first.
  chunk->bytes.reset(new unsigned char[kChunkBytes]);
  chunk->capacity = kChunkBytes;
  chunks_.push_back(std::move(chunk));
  return chunks_.back().get();
}

// A console line longer than a chunk gets a chunk as long as it.
void ObserverRelay::make_room(Chunk &chunk, std::size_t bytes) {
  // Growing discards the contents, so callers set used to 0 first. The larger size stays with the
  // chunk when it is reused.
  if (bytes <= chunk.capacity) return;
  chunk.bytes.reset(new unsigned char[bytes]);
  chunk.capacity = bytes;
}

void ObserverRelay::run_target(Target &target) {
  for (;;) {
    Chunk *chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return target.next < handed_base_ + handed_.size() || stopping_; });
      // Stopping alone does not end the thread: it first reads up to the last chunk handed over.
      if (target.next == handed_base_ + handed_.size()) return;  // stopping, and all is told
      // With handed_base_ 5 and three chunks queued, a target whose next is 7 reads handed_[2].
      // The base cannot pass next, as a chunk leaves only once each target has read it.
      chunk = handed_[target.next - handed_base_];
    }
    // Done without the lock, so targets replay side by side while the run queues more; the chunk
    // is not refilled before readers_left is 0.
    replay(*chunk, target);
    {
      std::unique_lock lock(mutex_);
      ++target.next;
      if (--chunk->readers_left == 0) {
        // Every target reads the chunks in order, so the one read by all is the oldest.
        handed_.pop_front();
        ++handed_base_;
        free_.push_back(chunk);
      }
    }
    changed_.notify_all();
  }
}

void ObserverRelay::replay(const Chunk &chunk, Target &target) {
  sim::Observer &o = *target.observer;
  const unsigned char *at = chunk.bytes.get();
  const unsigned char *const end = at + chunk.used;
  while (at < end) {
    const Record &r = *reinterpret_cast<const Record *>(at);
    at += sizeof(Record);
    switch (r.kind) {
      case Kind::console_byte:
        if (target.console_bytes) o.console_byte(r.t, r.small);
        break;
      case Kind::console_line:
        o.console_line(r.t, std::string_view(reinterpret_cast<const char *>(at), r.value));
        // Skips the padding as well, which keeps the next record aligned: with an alignment of 8,
        // 13 bytes of text take 16.
        at += padded(r.value);
        break;
      case Kind::led:
        o.led(r.t, static_cast<sim::Led>(r.small), r.value != 0);
        break;
      case Kind::pin:
        o.pin(r.t, r.port, r.value, r.small != 0);
        break;
      case Kind::pin_state:
        o.pin_state(r.t, r.port, r.value, static_cast<sim::PinState>(r.small));
        break;
      case Kind::pot:
        o.pot(r.t, r.value, r.port);
        break;
      case Kind::button:
        o.button(r.t, static_cast<sim::PinDrive>(r.small), static_cast<sim::ButtonCause>(r.value));
        break;
      case Kind::terminal:
        o.terminal(r.t, r.small);
        break;
      case Kind::interrupt:
        if (target.processor) o.interrupt(r.t, r.value, r.small != 0);
        break;
      case Kind::task_switch:
        if (target.processor) o.task_switch(r.t, r.value, r.name);
        break;
      case Kind::character_time:
        target.character_time = r.t;
        break;
    }
  }
}

const char *ObserverRelay::intern(const char *name) {
  if (name == nullptr) return nullptr;
  for (const SeenName &seen : seen_names_) {
    // The same address may hold another name by now, so the text is compared too.
    if (seen.where == name && std::strcmp(seen.text->c_str(), name) == 0) return seen.text->c_str();
  }
  // Set nodes do not move, so the pointer stays valable for records not yet replayed, even after
  // its entry in seen_names_ is replaced.
  const std::string *text = &*names_.emplace(name).first;
  constexpr std::size_t kSeenNames = 32;
  if (seen_names_.size() < kSeenNames) {
    seen_names_.push_back(SeenName{name, text});
  } else {
    seen_names_[next_seen_] = SeenName{name, text};
    next_seen_ = (next_seen_ + 1) % kSeenNames;
  }
  return text->c_str();
}

void ObserverRelay::console_byte(sim::Nanoseconds t, std::uint8_t byte) {
  record(Kind::console_byte, t, byte, 0, 0);
}

void ObserverRelay::console_line(sim::Nanoseconds t, std::string_view text) {
  unsigned char *at =
      record(Kind::console_line, t, 0, 0, static_cast<std::uint32_t>(text.size()), nullptr, text.size());
  // The chunk cannot be handed over before this copy, as only a later record() or finish() does
  // that, on this same thread.
  std::memcpy(at, text.data(), text.size());
}

void ObserverRelay::led(sim::Nanoseconds t, sim::Led led, bool lit) {
  record(Kind::led, t, static_cast<std::uint8_t>(led), 0, lit);
}

void ObserverRelay::pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) {
  record(Kind::pin, t, high, static_cast<std::uint16_t>(port), pin);
}

void ObserverRelay::pin_state(sim::Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) {
  record(Kind::pin_state, t, static_cast<std::uint8_t>(state), static_cast<std::uint16_t>(port), pin);
}

void ObserverRelay::pot(sim::Nanoseconds t, std::uint32_t mv, std::uint16_t raw) {
  // The raw reading travels in the port field and the millivolts in value; replay() has to unpack
  // them the same way.
  record(Kind::pot, t, 0, raw, mv);
}

void ObserverRelay::button(sim::Nanoseconds t, sim::PinDrive drive, sim::ButtonCause cause) {
  record(Kind::button, t, static_cast<std::uint8_t>(drive), 0, static_cast<std::uint32_t>(cause));
}

void ObserverRelay::terminal(sim::Nanoseconds t, std::uint8_t byte) {
  record(Kind::terminal, t, byte, 0, 0);
}

void ObserverRelay::interrupt(sim::Nanoseconds t, unsigned exception, bool active) {
  record(Kind::interrupt, t, active, 0, exception);
}

void ObserverRelay::task_switch(sim::Nanoseconds t, std::uint32_t task_id, const char *name) {
  record(Kind::task_switch, t, 0, 0, task_id, intern(name));
}

}  // namespace potlamp::tool
