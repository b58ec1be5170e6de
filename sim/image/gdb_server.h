// The gdb remote protocol for one client, against a halted Cortex-M4F core: registers (the
// M-profile set, the FP registers as d0-d15 and fpscr, and the system registers), memory,
// continue and step, breakpoints and watchpoints, the stop replies, detach, kill and the monitor
// commands. It knows the core only through GdbTarget, so tests drive it over a socket pair.
//
// All-stop: the client sends packets only while the core is halted, except the interrupt byte
// (Ctrl-C), which the run looks for with interrupted(). Packets the server does not know get the
// empty reply; a bad checksum gets '-'; an oversized or malformed packet gets an error reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/image/gdb_packets.h"

namespace potlamp::sim::image::gdb {

enum class WatchKind : std::uint8_t { write, read, access };

// Register numbers as the target description gives them to the client.
enum RegisterNumber : unsigned {
  kR0 = 0,
  kSp = 13,
  kLr = 14,
  kPc = 15,
  kXpsr = 16,
  kD0 = 17,  // d0-d15: 17-32, 64 bits each
  kFpscr = 33,
  kMsp = 34,
  kPsp = 35,
  kPrimask = 36,
  kBasepri = 37,
  kFaultmask = 38,
  kControl = 39,
  kRegisterCount = 40,
};
inline unsigned register_bytes(unsigned n) {
  return n >= kD0 && n < kD0 + 16 ? 8 : 4;
}
// The target description (qXfer:features:read:target.xml).
const std::string &target_xml();

class GdbTarget {
 public:
  virtual ~GdbTarget() = default;
  virtual std::uint64_t read_register(unsigned n) = 0;
  virtual void write_register(unsigned n, std::uint64_t value) = 0;
  // False when any byte cannot be read (or written); `note` may say why, for the run's messages.
  virtual bool read_memory(std::uint32_t address, std::uint8_t *to, std::size_t bytes) = 0;
  virtual bool write_memory(std::uint32_t address, const std::uint8_t *from, std::size_t bytes) = 0;
  virtual bool set_breakpoint(std::uint32_t address, bool insert) = 0;
  virtual bool set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t bytes, bool insert) = 0;
  // The core back to reset (with its NVIC and SysTick), halted at the reset vector.
  virtual void reset() = 0;
};

// Why the core stopped, for the stop reply.
struct StopReason {
  int signal = 5;  // SIGTRAP; 2 (SIGINT) after Ctrl-C
  std::optional<WatchKind> watch;
  std::uint32_t data_address = 0;  // of the access that hit a watchpoint
};

class GdbServer {
 public:
  enum class Resume : std::uint8_t {
    proceed,       // c, vCont;c
    step,          // s, vCont;s: one instruction (or into the exception that is taken first)
    detach,        // D
    kill,          // k
    disconnected,  // the connection closed or failed
    stopped,       // a signal ended the wait (the run's Ctrl-C or SIGTERM)
  };

  // `client` is the connected socket (the server closes it); `listener`, when not -1, is the
  // listening socket, whose further connections are refused with a message while this one lasts.
  // `stop_fd`, when not -1, becomes readable when the run is to stop (a signal): a wait ends then.
  GdbServer(GdbTarget &target, int client, int listener, int stop_fd);
  ~GdbServer();
  GdbServer(const GdbServer &) = delete;
  GdbServer &operator=(const GdbServer &) = delete;

  // Serves the client while the core is halted for `why`, until it resumes or leaves. When the
  // client had resumed the core, it first gets the stop reply.
  Resume serve(const StopReason &why);
  // While the core runs: reads what the client sent, without waiting; true after Ctrl-C. A
  // client that closed the connection makes connected() false.
  bool interrupted();
  bool connected() const { return fd_ >= 0; }
  // The run ended while the client let the core run: "W" with the exit status, then the socket
  // is closed.
  void exited(int status);

 private:
  // One packet; the reply goes in *reply. True for a command that resumes or ends (*resume).
  bool handle(const std::string &packet, std::string *reply, std::optional<Resume> *resume);
  std::string stop_reply() const;
  std::string read_registers();
  bool write_registers(const std::string &hex);
  std::string read_memory(const std::string &args);
  std::string write_memory(const std::string &args, bool binary);
  std::string breakpoint(const std::string &packet);
  std::string monitor(const std::string &hex_command);
  std::string features(const std::string &args) const;
  std::optional<Resume> resume_command(const std::string &packet);
  void send(const std::string &payload);
  void send_raw(const std::string &bytes);
  void refuse_newcomers();
  void close_client();

  GdbTarget &target_;
  int fd_;
  int listener_;
  int stop_fd_;
  PacketReader reader_;
  StopReason last_stop_;
  bool running_ = false;            // the client resumed the core and waits for a stop reply
  bool pending_interrupt_ = false;  // a Ctrl-C that came with the resume command
  std::string last_reply_;          // framed, for a '-'
};

}  // namespace potlamp::sim::image::gdb
