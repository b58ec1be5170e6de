// How fast potlamp runs the firmware, plain and with its outputs, against a floor: a minimal
// loop that does the same work per simulated second with the cheapest mechanisms (intrusive
// ready list, two fixed timers, the port's own stack switch, direct calls).
//
//   speed [--runs N] [--for SECONDS] [POTLAMP]
//
// First counts the firmware's work per simulated second (events, task switches, console bytes,
// ticks) on the board in this process. Then, in rounds, it times the reference loop doing that
// work and runs the potlamp program (by default the one built beside this benchmark) plain, with
// --trace, with --vcd and with both, as whole processes: one run of each in every round.
// Prints simulated seconds per wall second (medians of the runs), how many times the reference
// loop's time each takes, and the range of that multiple over the rounds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fibers.h"
#include "sim/board/board.h"

extern "C" char **environ;

namespace {

using potlamp::sim::Nanoseconds;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The firmware's work per simulated second.
struct Workload {
  double events = 0;
  double switches = 0;
  double console_bytes = 0;
  double ticks = 0;
};

Workload count_workload(Nanoseconds span) {
  struct Counter : potlamp::sim::Observer {
    std::uint64_t switches = 0, bytes = 0, ticks = 0;
    bool watches_processor() const override { return true; }
    void console_byte(Nanoseconds, std::uint8_t) override { ++bytes; }
    void interrupt(Nanoseconds, unsigned exception, bool active) override {
      ticks += exception == 15 && active;
    }
    void task_switch(Nanoseconds, std::uint32_t, const char *) override { ++switches; }
  } counter;
  potlamp::sim::Board &board = potlamp::sim::Board::instance();
  board.reset();
  board.add_observer(&counter);
  board.keep_history(false);
  board.boot();
  board.run_until(span);
  const double s = static_cast<double>(span) / 1e9;
  Workload w{static_cast<double>(board.events_processed()) / s, static_cast<double>(counter.switches) / s,
             static_cast<double>(counter.bytes) / s, static_cast<double>(counter.ticks) / s};
  board.reset();
  return w;
}

// The reference loop. The harness stack is the idle context: it moves the clock to the earlier
// of the two timers, runs what is due, and switches to each ready task until it blocks again.
namespace reference {

namespace fibers = potlamp::port::host;
constexpr Nanoseconds kNever = ~Nanoseconds{0};

struct Task {
  potlamp::port::TaskContext context;
  Task *next = nullptr;  // in the ready list
};

struct Loop {
  Nanoseconds now = 0, tick_period = 0, char_time = 86'806;
  Nanoseconds tick_at = 0, char_at = kNever;  // the two timers
  std::uint64_t ticks = 0, events = 0, switches = 0, bytes_sent = 0;
  bool char_done = false;
  Task *ready_head = nullptr, *ready_tail = nullptr;
  Task *running = nullptr;
  // Per tick, wakes of the LED-like tasks: Bresenham over the ticks of a second.
  std::uint64_t wakes_per_second = 0, ticks_per_second = 0, wake_credit = 0;
  std::uint64_t bytes_per_report = 0;
  std::uint32_t led_pins = 0;  // a stand-in for the GPIO toggles
  Task leds[4];
  Task reporter;
  unsigned next_led = 0;
};
Loop *loop;

void make_ready(Task *t) {
  t->next = nullptr;
  if (loop->ready_tail)
    loop->ready_tail->next = t;
  else
    loop->ready_head = t;
  loop->ready_tail = t;
}

// Back to the idle context; resumes when made ready and switched to.
void block() {
  ++loop->switches;
  fibers::fiber_switch(&loop->running->context, fibers::harness_context());
}

void tick_isr() {
  ++loop->ticks;
  // The reporter wakes once a second, the LED tasks spread their wakes over the ticks.
  if (loop->ticks % loop->ticks_per_second == 0) make_ready(&loop->reporter);
  loop->wake_credit += loop->wakes_per_second;
  while (loop->wake_credit >= loop->ticks_per_second) {
    loop->wake_credit -= loop->ticks_per_second;
    Task *t = &loop->leds[loop->next_led++ % 4];
    make_ready(t);
  }
}

// Runs the earlier of the two timers' events.
void run_next_timer() {
  ++loop->events;
  if (loop->tick_at <= loop->char_at) {
    loop->now = loop->tick_at;
    loop->tick_at += loop->tick_period;
    tick_isr();
  } else {
    loop->now = loop->char_at;
    loop->char_at = kNever;
    loop->char_done = true;
  }
}

void led_task(void *arg) {
  auto *pin = static_cast<std::uint32_t *>(arg);
  for (;;) {
    loop->led_pins ^= *pin;
    block();
  }
}

// Sends its bytes one at a time, polling the transmitter as the console driver does.
void reporter_task(void *) {
  for (;;) {
    for (std::uint64_t i = 0; i < loop->bytes_per_report; ++i) {
      loop->char_done = false;
      loop->char_at = loop->now + loop->char_time;
      while (!loop->char_done) run_next_timer();
      ++loop->bytes_sent;
    }
    block();
  }
}

bool start(Task &t, void (*entry)(void *), void *arg) {
  return fibers::fiber_create(t.context, entry, arg);
}

// Simulates `span` of the workload; returns the wall seconds it took.
double run(const Workload &w, Nanoseconds span, Loop *counts) {
  static Loop state;
  state = Loop{};
  loop = &state;
  state.ticks_per_second = static_cast<std::uint64_t>(w.ticks + 0.5);
  state.tick_period = 1'000'000'000 / state.ticks_per_second;
  state.tick_at = state.tick_period;
  // Two switches per wake; one wake a second is the reporter's, which sends the console bytes.
  state.wakes_per_second = static_cast<std::uint64_t>(w.switches / 2 + 0.5) - 1;
  state.bytes_per_report = static_cast<std::uint64_t>(w.console_bytes + 0.5);
  static std::uint32_t pins[4] = {1, 2, 4, 8};
  fibers::fibers_reset();
  bool started = start(state.reporter, reporter_task, nullptr);
  for (unsigned i = 0; i < 4; ++i) started = started && start(state.leds[i], led_task, &pins[i]);
  if (!started) return -1;

  const auto t0 = Clock::now();
  while (state.now < span) {
    run_next_timer();
    while (Task *t = state.ready_head) {
      state.ready_head = t->next;
      if (!state.ready_head) state.ready_tail = nullptr;
      state.running = t;
      ++state.switches;
      fibers::fiber_switch(&fibers::harness_context(), t->context);
    }
  }
  const double wall = seconds_since(t0);
  *counts = state;
  return wall;
}

}  // namespace reference

// One whole potlamp process; returns its wall seconds (negative when it failed).
double run_potlamp(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto t0 = Clock::now();
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double wall = seconds_since(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  double span_s = 3600;
  std::string program = POTLAMP_BIN;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--for" && i + 1 < argc) {
      span_s = std::max(1.0, std::atof(argv[++i]));
    } else if (!a.empty() && a[0] != '-') {
      program = a;
    } else {
      std::fprintf(stderr, "usage: speed [--runs N] [--for SECONDS] [POTLAMP]\n");
      return 2;
    }
  }
  const auto span = static_cast<Nanoseconds>(span_s * 1e9);

  const Workload w = count_workload(600 * potlamp::sim::kSecond);
  std::vector<double> reference_walls;
  reference::Loop counts;

  char dir_template[] = "/tmp/potlamp-speed-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    std::perror("speed: mkdtemp");
    return 1;
  }
  const std::string trace = std::string(dir) + "/run.jsonl", vcd = std::string(dir) + "/run.vcd";
  const std::string for_arg = std::to_string(static_cast<unsigned long long>(span_s)) + "s";
  struct Mode {
    const char *name;
    std::vector<std::string> args;
    std::vector<double> walls;
  };
  std::vector<Mode> modes = {
      {"plain", {"--for", for_arg, "--quiet"}, {}},
      {"--trace", {"--for", for_arg, "--quiet", "--trace", trace}, {}},
      {"--vcd", {"--for", for_arg, "--quiet", "--vcd", vcd}, {}},
      {"--trace --vcd", {"--for", for_arg, "--quiet", "--trace", trace, "--vcd", vcd}, {}},
  };
  // The reference loop and the modes take turns, run by run, so that a drift in the machine's
  // speed (a shared machine's load, its clock) stays out of the ratios: each round's ratios
  // compare runs made within a second of each other.
  for (int r = 0; r < runs; ++r) {
    const double reference_wall = reference::run(w, span, &counts);
    if (reference_wall < 0) {
      std::fprintf(stderr, "speed: no host stack for the reference loop\n");
      return 1;
    }
    reference_walls.push_back(reference_wall);
    for (Mode &m : modes) {
      const double wall = run_potlamp(program, m.args);
      if (wall < 0) {
        std::fprintf(stderr, "speed: %s %s failed\n", program.c_str(), m.name);
        return 1;
      }
      m.walls.push_back(wall);
    }
  }
  std::remove(trace.c_str());
  std::remove(vcd.c_str());
  rmdir(dir);

  const double s = static_cast<double>(counts.now) / 1e9;
  std::printf("speed: %s, %.0f simulated s a run, medians of %d runs (whole processes)\n", program.c_str(),
              span_s, runs);
  std::printf(
      "  firmware per simulated second: %.0f events, %.0f task switches, %.0f console bytes, %.0f ticks\n",
      w.events, w.switches, w.console_bytes, w.ticks);
  std::printf(
      "  reference loop per simulated second: %.0f events, %.0f task switches, %.0f console bytes, %.0f "
      "ticks\n",
      static_cast<double>(counts.events) / s, static_cast<double>(counts.switches) / s,
      static_cast<double>(counts.bytes_sent) / s, static_cast<double>(counts.ticks) / s);
  const double reference_speed = span_s / median(reference_walls);
  std::printf("  %-16s %12s %18s %16s\n", "", "simulated s/s", "reference's time x", "range of rounds");
  std::printf("  %-16s %12.0f %18.2f\n", "reference loop", reference_speed, 1.0);
  for (const Mode &m : modes) {
    const double speed = span_s / median(m.walls);
    // Each round's own ratio: how far the machine's noise moves the figure.
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) ratios.push_back(m.walls[r] / reference_walls[r]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-16s %12.0f %18.2f %7.2f to %5.2f\n", m.name, speed, reference_speed / speed, *low,
                *high);
  }
  return 0;
}
