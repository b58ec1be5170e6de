// Runs observers on threads of their own: the trace and VCD writers format hundreds of
// megabytes an hour, which took most of a run's time when the simulation waited for them.
// The relay is the board's observer in their place. Each report is stored as a small record in
// a chunk of memory, a full chunk is handed to every target's thread, and each thread replays the
// records to its observer in the order they came, so every output is byte for byte what the
// observer would write on the run's own thread. The chunks are reused, and more are made only
// while a writer is behind, up to 8 MB: a run whose writer falls further behind waits for it.
//
// What an observer would otherwise read from the board while it is told something goes with
// the reports instead: task names are copied (an image's processor reuses one buffer for them),
// console lines too, and the console UART's character time, which the VCD's frame edges and its
// hold-back depend on, is followed for each target (see add()).
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/board/board.h"
#include "sim/k64/uart_model.h"

namespace potlamp::tool {

class ObserverRelay final : public sim::Observer {
 public:
  explicit ObserverRelay(const sim::UartModel &uart) : uart_(uart) {}
  ObserverRelay(const ObserverRelay &) = delete;
  ObserverRelay &operator=(const ObserverRelay &) = delete;
  ~ObserverRelay() override { finish(); }

  // Before start(): `target` is told every report from then on, on its own thread. Returns where
  // it finds the console's character time as of the report it is being told (valid while the
  // relay lives).
  const sim::Nanoseconds *add(sim::Observer &target);
  bool has_targets() const { return !targets_.empty(); }
  // Starts the threads. False when one cannot be started: nothing is relayed then, and the
  // targets are to be added to the board themselves.
  bool start();
  // Hands over what is left and returns once every target has been told all of it; the threads
  // end. The targets may then be used from this thread again.
  void finish();

  bool watches_console_bytes() const override { return watches_console_bytes_; }
  bool watches_processor() const override { return watches_processor_; }
  void console_byte(sim::Nanoseconds t, std::uint8_t byte) override;
  void console_line(sim::Nanoseconds t, std::string_view text) override;
  void led(sim::Nanoseconds t, sim::Led led, bool lit) override;
  void pin(sim::Nanoseconds t, unsigned port, unsigned pin, bool high) override;
  void pin_state(sim::Nanoseconds t, unsigned port, unsigned pin, sim::PinState state) override;
  void pot(sim::Nanoseconds t, std::uint32_t mv, std::uint16_t raw) override;
  void button(sim::Nanoseconds t, sim::PinDrive drive, sim::ButtonCause cause) override;
  void terminal(sim::Nanoseconds t, std::uint8_t byte) override;
  void interrupt(sim::Nanoseconds t, unsigned exception, bool active) override;
  void task_switch(sim::Nanoseconds t, std::uint32_t task_id, const char *name) override;

 private:
  enum class Kind : std::uint8_t {
    console_byte,
    console_line,
    led,
    pin,
    pin_state,
    pot,
    button,
    terminal,
    interrupt,
    task_switch,
    character_time,
  };
  // One report; a console line's text follows it, padded to the record's alignment.
  struct Record {
    sim::Nanoseconds t;  // character_time: the new time
    Kind kind;
    std::uint8_t small;  // a byte, a level, an enum
    std::uint16_t port;
    std::uint32_t value;  // a pin, an exception, a task id, millivolts, a text's length
    const char *name;     // a task's, interned for the run
  };
  static constexpr std::size_t kChunkBytes = 256 << 10;
  // Chunks are made as the run needs them, up to kMostChunks (8 MB), and then reused: a run
  // goes on while a target is held up (its file is being emptied of the last run's output,
  // which takes tens of milliseconds), and waits once a target is that far behind.
  static constexpr std::size_t kFirstChunks = 8;
  static constexpr std::size_t kMostChunks = 32;

  struct Chunk {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
    unsigned readers_left = 0;  // under mutex_
  };
  struct Target {
    sim::Observer *observer;
    bool console_bytes;
    bool processor;
    sim::Nanoseconds character_time = 0;  // as of the record being replayed
    std::size_t next = 0;                 // the next handed chunk it reads (a sequence number)
    std::thread thread;
  };

  // Stores a record, with room for `text_bytes` of text behind it (returned).
  // The records go around the processors that read them, straight to memory: written through
  // the run's own caches, 2 MB of chunks a few times a second pushed out the simulation's data,
  // which then ran a quarter to two thirds slower.
  unsigned char *record(Kind kind, sim::Nanoseconds t, std::uint8_t small, std::uint16_t port,
                        std::uint32_t value, const char *name = nullptr, std::size_t text_bytes = 0) {
    if (uart_.character_time() != character_time_) [[unlikely]]
      note_character_time();
    const std::size_t bytes = sizeof(Record) + padded(text_bytes);
    if (bytes > chunk_->capacity - chunk_->used) [[unlikely]]
      hand_over(bytes);
    unsigned char *at = chunk_->bytes.get() + chunk_->used;
    chunk_->used += bytes;
    store(at, Record{t, kind, small, port, value, name});
    return at + sizeof(Record);
  }
  static void store(unsigned char *at, const Record &r) {
#if defined(__x86_64__)
    static_assert(sizeof(Record) == 24 && offsetof(Record, kind) == 8 && offsetof(Record, name) == 16);
    const std::uint64_t middle = std::uint64_t{static_cast<std::uint8_t>(r.kind)} |
                                 std::uint64_t{r.small} << 8 | std::uint64_t{r.port} << 16 |
                                 std::uint64_t{r.value} << 32;
    auto *words = reinterpret_cast<long long *>(at);
    _mm_stream_si64(words, static_cast<long long>(r.t));
    _mm_stream_si64(words + 1, static_cast<long long>(middle));
    _mm_stream_si64(words + 2, static_cast<long long>(reinterpret_cast<std::uintptr_t>(r.name)));
#else
    std::memcpy(at, &r, sizeof r);
#endif
  }
  // Streamed stores are ordered only by a fence: the threads see the records before the chunk.
  static void fence_records() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
  }
  static std::size_t padded(std::size_t bytes) {
    return (bytes + alignof(Record) - 1) & ~(alignof(Record) - 1);
  }
  void note_character_time();
  // Hands the filled chunk to the targets and takes a free one with room for `bytes`.
  void hand_over(std::size_t bytes);
  Chunk *take_free_chunk(std::size_t bytes);
  Chunk *new_chunk();  // by the run's thread
  static void make_room(Chunk &chunk, std::size_t bytes);
  const char *intern(const char *name);
  void run_target(Target &target);
  static void replay(const Chunk &chunk, Target &target);

  const sim::UartModel &uart_;
  sim::Nanoseconds character_time_ = 0;
  std::deque<Target> targets_;  // stable addresses: each thread holds its own
  bool watches_console_bytes_ = false;
  bool watches_processor_ = false;
  bool running_ = false;

  Chunk *chunk_ = nullptr;  // being filled by the run
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Chunk>> chunks_;  // all there are (touched by the run's thread only)
  std::vector<Chunk *> free_;                   // under mutex_
  std::deque<Chunk *> handed_;                  // under mutex_: not yet read by every target
  std::size_t handed_base_ = 0;                 // under mutex_: the sequence number of handed_.front()
  bool stopping_ = false;                       // under mutex_

  // Task names seen, as the report gave them (where and what they said), and the copies the
  // targets are told: a name is looked up by where it is, then checked against what it says.
  struct SeenName {
    const char *where;
    const std::string *text;
  };
  std::vector<SeenName> seen_names_;
  std::set<std::string> names_;
  std::size_t next_seen_ = 0;  // the one to replace when the list is full
};

}  // namespace potlamp::tool
