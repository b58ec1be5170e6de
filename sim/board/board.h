// The simulated TWR-K64F120M: virtual time, peripheral models, stimuli and probes.
// One board per process (the firmware's own globals exist once); reset() gives a fresh board.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bsp.h"
#include "mqx.h"
#include "sim/board/fault_plan.h"
#include "sim/engine/run_control.h"
#include "sim/engine/virtual_time.h"
#include "sim/k64/pins.h"

namespace potlamp::sim {

enum class Led : std::uint8_t { green, orange, red, blue };  // PTE6, PTE7, PTE8, PTE9
const char *led_name(Led led);

// Why the button pin was driven: a press's closing or opening edge, one of the bounce pulses
// that follow an edge, or a direct drive (a scenario's pin line).
enum class ButtonCause : std::uint8_t { press, release, bounce, drive };
const char *button_cause_name(ButtonCause cause);

// Contact bounce at each edge of a press: `pulses` short opposite-level pulses, each of a length
// drawn from [min_ns, max_ns] with the given seed (min == max gives fixed pulses).
struct Bounce {
  unsigned pulses = 0;
  Nanoseconds min_ns = 100'000;
  Nanoseconds max_ns = 1'000'000;
  std::uint64_t seed = 1;
};

// The board's console: UART1's transmitter, as the terminal receives it.
struct ConsoleByte {
  Nanoseconds t_ns;  // when the character finished leaving the transmitter
  std::uint8_t byte;
};

struct LedChange {
  Nanoseconds t_ns;
  Led led;
  bool lit;
};

// Receives what the board does as it happens (trace files, waveforms, terminal view).
class Observer {
 public:
  virtual ~Observer() = default;
  // Each character the console sends; only to observers whose watches_console_bytes() is true
  // when they are added (an observer that wants whole lines only spares the character's report).
  virtual void console_byte(Nanoseconds, std::uint8_t) {}
  virtual bool watches_console_bytes() const { return true; }
  // A console line has ended with its line feed; `text` is without the "\r\n".
  virtual void console_line(Nanoseconds, std::string_view) {}
  virtual void led(Nanoseconds, Led, bool) {}
  // The level of a pin of port A..E (0..4) changed.
  virtual void pin(Nanoseconds, unsigned, unsigned, bool) {}
  // The pin's state changed: its level, or whether anything drives it (once for both).
  virtual void pin_state(Nanoseconds, unsigned, unsigned, PinState) {}
  // Stimuli as they reach the board: the potentiometer set (the code the converter will read,
  // and the millivolts asked for, or those the forced code stands for), the button pin driven,
  // a byte from the terminal.
  virtual void pot(Nanoseconds, std::uint32_t, std::uint16_t) {}
  virtual void button(Nanoseconds, PinDrive, ButtonCause) {}
  virtual void terminal(Nanoseconds, std::uint8_t) {}
  // An exception became active (true) or returned (false), and the running task changed; only
  // to observers whose watches_processor() is true when they are added, because both happen
  // hundreds of times a simulated second.
  virtual void interrupt(Nanoseconds, unsigned, bool) {}
  virtual void task_switch(Nanoseconds, std::uint32_t, const char *) {}
  virtual bool watches_processor() const { return false; }
  // A register access by the processor, told before it takes effect (address, value, bytes);
  // only to observers whose watches_registers() is true when they are added.
  virtual void register_write(Nanoseconds, std::uint32_t, std::uint32_t, unsigned) {}
  virtual void register_read(Nanoseconds, std::uint32_t, unsigned) {}
  virtual bool watches_registers() const { return false; }
};

// The observers attached to the board, sorted by what they watch, so that the hot paths (every
// register access, exception, task switch and console character) look only at those that want it.
struct ObserverLists {
  std::vector<Observer *> all;
  std::vector<Observer *> registers;      // watches_registers()
  std::vector<Observer *> processor;      // watches_processor()
  std::vector<Observer *> console_bytes;  // watches_console_bytes()
};
const ObserverLists &observers();

// One live task's stack: the size the kernel gave it from its pool (the board's figure), and the
// deepest use of the stack it runs on. On the host that is the port's own 256 KB stack, with
// x86-64 frames and the simulator's work inside them: not a figure of the board.
struct TaskStack {
  std::string task;
  std::size_t board_bytes;
  std::size_t used_bytes;
  bool used_on_board;  // false: used_bytes is the host stack's
};

// A processor other than the host port that runs the firmware: image mode's core (sim/image/),
// which executes the board image itself.
class Processor {
 public:
  virtual ~Processor() = default;
  // Runs until virtual time reaches `stop`, `done` holds (when given; checked after every
  // event), or the processor has ended the run.
  virtual void run(Nanoseconds stop, const std::function<bool()> *done) = 0;
  // The run is over for good: the program ended itself, or the core locked up.
  virtual bool ended() const = 0;
  // Every live task's stack, as the processor can measure it (none by default).
  virtual std::vector<TaskStack> task_stacks() const { return {}; }
};

class Board {
 public:
  static Board &instance();

  // Fresh models at time 0, no observers, empty fault plan, potentiometer at 1650 mV.
  void reset();
  // Powers on and runs nothing yet: runs start _mqx(init) (the firmware's record by default) at
  // kStartupHandOverNs (sim/board/image_timing.h), where a board image's start-up hands over; until
  // then only the models' own events and the stimuli run.
  void boot(const MQX_INITIALIZATION_STRUCT *init = &MQX_init_struct);
  // Powers on with `processor` running the firmware instead of the host port (image mode).
  void boot(Processor &processor);
  // The run is over: the processor ended it (image mode), the firmware halted or ran away, or
  // the host program ended it (end_run). Running on changes nothing.
  bool ended() const;
  // Why the run ended, so far (reason none while it goes on; kernel_error when the kernel
  // refused calls and the run goes on). sim::exit_status() maps it to the exit status.
  const Stop &stop() const;
  // Records why the run ends, now (a reason of a higher rank recorded before stays).
  void end_run(StopReason reason, std::string detail = {});

  Nanoseconds now() const;
  // Runs until virtual time reaches `t` (no-op if t <= now).
  void run_until(Nanoseconds t);
  void run_for(Nanoseconds duration) { run_until(now() + duration); }
  // Runs until `done()` holds (checked after every event) or `limit` is reached; returns done().
  bool run_until(const std::function<bool()> &done, Nanoseconds limit);

  // Stimuli, at virtual times not before now().
  void at(Nanoseconds t, std::function<void()> action);
  void set_pot_millivolts(std::uint32_t mv);  // 0..3300; takes effect for the next conversion
  void set_pot_raw(std::uint16_t raw);        // forces an exact converter code
  void drive_button(PinDrive drive);          // now
  void press(Nanoseconds at, Nanoseconds hold, const Bounce &bounce = {});
  void uart_receive(std::uint8_t byte);  // a byte from the terminal, now

  // Probes. The console and LED histories keep everything since reset; a long run that watches
  // through observers instead turns them off with keep_history(false), so memory stays flat.
  void keep_history(bool keep);
  const std::vector<ConsoleByte> &console() const;
  std::string console_text() const;
  const std::vector<LedChange> &led_changes() const;
  bool led_lit(Led led) const;
  bool pin_level(unsigned port, unsigned pin) const;
  PinState pin_state(unsigned port, unsigned pin) const;
  std::uint32_t running_task() const;  // 0 when none (idle counts as a task)
  std::string running_task_name() const;
  // The name of every task that can run, before the run: the kernel's initialisation task, each
  // template of `init` in table order, the kernel's idle task.
  static std::vector<std::string> task_names(const MQX_INITIALIZATION_STRUCT *init = &MQX_init_struct);
  std::uint64_t events_processed() const;
  // Misuse the kernel reported since reset (each also printed on standard error), and whether
  // the firmware halted (after an overflow, a failed start-up): from then on every run returns
  // at once, at the halt's time.
  std::uint32_t kernel_errors() const;
  // Every live task's stack, in the order they were created (in image mode, as they first ran).
  std::vector<TaskStack> task_stacks() const;
  bool kernel_halted() const;

  void add_observer(Observer *observer);
  FaultPlan &faults();

 private:
  Board() = default;
};

}  // namespace potlamp::sim
