/*
 * Serves one debugger over a connected socket by turning its packets into calls on a `GdbTarget`.
 * While the core is halted, `serve` reads bytes, passes them through `reader_` to `handle`, and
 * answers until a packet resumes the core or the session ends. The caller then runs the core,
 * polls `interrupted` meanwhile, and calls `serve` again with the reason for the stop. `running_`
 * carries over between these calls that the client is still owed a stop reply. An `fd_` of -1
 * means that the client is gone, and the sending and polling methods check for it.
 */
#include "sim/image/gdb_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace potlamp::sim::image::gdb {

namespace {

// A thread id for the one thread the core is.
constexpr const char *kThread = "1";

// gdb numbers registers in the order they are listed: r0 is 0, pc 15, xpsr 16, d0 17, fpscr 33,
// msp 34 and control 39. Numbers and sizes here must agree with those that the target and
// `register_bytes` use, or the 'g' and 'p' replies are read as the wrong registers.
std::string build_target_xml() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (unsigned i = 0; i < 13; ++i)
    xml += "<reg name=\"r" + std::to_string(i) + "\" bitsize=\"32\" type=\"uint32\"/>\n";
  xml +=
      "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\" "
      "type=\"uint32\"/>\n"
      "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"xpsr\" bitsize=\"32\" "
      "type=\"uint32\"/>\n"
      "</feature>\n<feature name=\"org.gnu.gdb.arm.vfp\">\n";
  for (unsigned i = 0; i < 16; ++i)
    xml += "<reg name=\"d" + std::to_string(i) + "\" bitsize=\"64\" type=\"ieee_double\" group=\"float\"/>\n";
  xml +=
      "<reg name=\"fpscr\" bitsize=\"32\" type=\"uint32\" group=\"float\"/>\n</feature>\n"
      "<feature name=\"org.gnu.gdb.arm.m-system\">\n"
      "<reg name=\"msp\" bitsize=\"32\" type=\"data_ptr\" group=\"system\"/>\n"
      "<reg name=\"psp\" bitsize=\"32\" type=\"data_ptr\" group=\"system\"/>\n"
      "<reg name=\"primask\" bitsize=\"32\" type=\"uint32\" group=\"system\"/>\n"
      "<reg name=\"basepri\" bitsize=\"32\" type=\"uint32\" group=\"system\"/>\n"
      "<reg name=\"faultmask\" bitsize=\"32\" type=\"uint32\" group=\"system\"/>\n"
      "<reg name=\"control\" bitsize=\"32\" type=\"uint32\" group=\"system\"/>\n"
      "</feature>\n</target>\n";
  return xml;
}

// "ADDR,LENGTH" (then the rest after `end`, if any): false when malformed.
bool parse_range(const std::string &args, std::uint32_t *address, std::uint32_t *length, char end,
                 std::string *rest) {
  const std::size_t comma = args.find(',');
  if (comma == std::string::npos) return false;
  // With `end` as '\0' the length runs to the end of the text. For "20000000,2:abcd" and ':' the
  // length is "2" and `rest` becomes "abcd"; a missing ':' makes the range malformed.
  const std::size_t stop = end == '\0' ? args.size() : args.find(end, comma);
  if (stop == std::string::npos) return false;
  const auto a = parse_hex(std::string_view(args).substr(0, comma));
  const auto n = parse_hex(std::string_view(args).substr(comma + 1, stop - comma - 1));
  if (!a || !n || *a > 0xFFFFFFFFu || *n > 0xFFFFFFFFu) return false;
  *address = static_cast<std::uint32_t>(*a);
  *length = static_cast<std::uint32_t>(*n);
  if (rest != nullptr) *rest = stop < args.size() ? args.substr(stop + 1) : std::string();
  return true;
}

// Registers travel in the target's byte order, little-endian: 0x08000101 in 4 bytes becomes
// "01010008". `bytes` must not exceed 8, the size of the buffer.
std::string register_hex(std::uint64_t value, unsigned bytes) {
  std::uint8_t little[8];
  for (unsigned i = 0; i < bytes; ++i) little[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return to_hex(little, bytes);
}

// The inverse of `register_hex` once the hex is decoded. It starts from the last byte, the most
// significant: 01 01 00 08 gives 0x08000101.
std::uint64_t register_value(const std::string &raw) {
  std::uint64_t value = 0;
  for (std::size_t i = raw.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(raw[i]);
  return value;
}

const char *kMonitorHelp =
    "potlamp monitor commands:\n"
    "  reset        the core back to reset, halted at its reset vector: its registers, the NVIC and\n"
    "               SysTick as after reset; the other peripherals keep their state until the\n"
    "               image's start-up code sets them; virtual time goes on from where it stood\n"
    "  reset halt   the same\n"
    "  help         this text\n";

}  // namespace

const std::string &target_xml() {
  // Built on the first call and kept, so the reference stays valid and every partial read sees the
  // same text.
  static const std::string xml = build_target_xml();
  return xml;
}

// The server takes over `client` and closes it. It only polls `stop_fd` and accepts from
// `listener`, and closes neither.
GdbServer::GdbServer(GdbTarget &target, int client, int listener, int stop_fd)
    : target_(target), fd_(client), listener_(listener), stop_fd_(stop_fd) {}

GdbServer::~GdbServer() {
  close_client();
}

void GdbServer::close_client() {
  if (fd_ >= 0) close(fd_);
  // Marks the client as gone, which makes a second call harmless and lets `serve` report the
  // disconnection.
  fd_ = -1;
}

void GdbServer::send_raw(const std::string &bytes) {
  std::size_t sent = 0;
  // `send` may take only part of the bytes, so the loop goes on from where it stopped. Errors
  // other than EINTR end the session, EAGAIN included, so the client socket is expected to be
  // blocking.
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL: a client that went away is a closed connection, not a SIGPIPE for the run.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close_client();
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void GdbServer::send(const std::string &payload) {
  // Kept in framed form so that a '-' from the client can be answered with the same bytes.
  // Acknowledgements go through `send_raw` and do not replace it.
  last_reply_ = frame(payload);
  send_raw(last_reply_);
}

void GdbServer::refuse_newcomers() {
  for (;;) {
    // Accepts until nothing is pending, which relies on the listener being non-blocking; otherwise
    // the last call would hang the session.
    const int other = accept(listener_, nullptr, nullptr);
    if (other < 0) return;
    const std::string text = frame("E.potlamp: another debugger is attached; one client at a time");
    [[maybe_unused]] const ssize_t n = ::send(other, text.data(), text.size(), MSG_NOSIGNAL);
    close(other);
    std::fprintf(stderr,
                 "potlamp: --gdb: a second debugger connected and was refused: one client at a time\n");
  }
}

// For signal 5 this gives "T05thread:1;", and for a write watchpoint hit at 0x20000010
// "T05watch:20000010;thread:1;". The address lets gdb tell which watchpoint fired.
std::string GdbServer::stop_reply() const {
  char text[64];
  const char *kind = "";
  if (last_stop_.watch) {
    kind = *last_stop_.watch == WatchKind::write  ? "watch"
           : *last_stop_.watch == WatchKind::read ? "rwatch"
                                                  : "awatch";
    std::snprintf(text, sizeof text, "T%02x%s:%x;thread:%s;", last_stop_.signal & 0xFF, kind,
                  last_stop_.data_address, kThread);
  } else {
    std::snprintf(text, sizeof text, "T%02xthread:%s;", last_stop_.signal & 0xFF, kThread);
  }
  return text;
}

GdbServer::Resume GdbServer::serve(const StopReason &why) {
  last_stop_ = why;
  // A stop reply answers an earlier continue or step. On the first call there was none, so nothing
  // is sent and the client asks with '?' instead.
  if (running_) {
    running_ = false;
    send(stop_reply());
  }
  char buffer[4096];
  for (;;) {
    if (fd_ < 0) return Resume::disconnected;
    pollfd fds[3] = {{fd_, POLLIN, 0}, {listener_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int ready = poll(fds, 3, -1);  // negative descriptors are skipped
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal that stops the run makes stop_fd readable
      close_client();
      return Resume::disconnected;
    }
    // Checked before the client's bytes, so a request to stop the run is not held up by a busy
    // debugger.
    if ((fds[2].revents & POLLIN) != 0) return Resume::stopped;
    if ((fds[1].revents & POLLIN) != 0) refuse_newcomers();
    // Tests for any event, not just POLLIN: a hang-up or error must reach `recv` to be noticed, or
    // the loop would spin on it.
    if (fds[0].revents == 0) continue;
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close_client();
      return Resume::disconnected;
    }
    for (ssize_t i = 0; i < got; ++i) {
      switch (reader_.feed(buffer[i])) {
        case PacketReader::Event::packet: {
          // The acknowledgement goes out before the packet is handled, because it has to precede
          // the reply.
          send_raw("+");
          std::string reply;
          std::optional<Resume> resume;
          if (!handle(reader_.payload(), &reply, &resume)) {
            send(reply);
            break;
          }
          if (*resume == Resume::detach) {
            send("OK");
            // The client is closed here, after the "OK" that answers the detach. A kill gets no
            // reply at all.
            close_client();
          } else if (*resume == Resume::kill) {
            close_client();
          } else {
            running_ = true;  // the rest of the buffer, if any, is a Ctrl-C: gdb sends nothing else now
            // These bytes bypass `reader_`, so an interrupt that arrived together with the resume
            // packet is remembered for the next `interrupted` call.
            for (ssize_t j = i + 1; j < got; ++j)
              if (buffer[j] == '\x03') pending_interrupt_ = true;
          }
          return *resume;
        }
        case PacketReader::Event::bad_checksum:
          send_raw("-");
          break;
        case PacketReader::Event::oversized:
          // The checksum was right, so the packet is acknowledged and then refused. A '-' would
          // make the client send the same oversized packet again.
          send_raw("+");
          send("E01");
          break;
        case PacketReader::Event::nack:
          send_raw(last_reply_);
          break;
        default:  // acks, and Ctrl-C while halted
          break;
      }
      // Sending a reply may have closed the client; the bytes left in the buffer must then not be
      // handled.
      if (fd_ < 0) return Resume::disconnected;
    }
  }
}

// Called while the core runs, so it must not block: the `poll` has a zero timeout. Returns whether
// the client asked for a halt, and also turns away newcomers and notices a lost connection.
// Without a client the answer is false.
bool GdbServer::interrupted() {
  if (fd_ < 0) return false;
  // Takes over a Ctrl-C that `serve` found behind the resume packet, and clears it so that it
  // halts the core once.
  bool interrupt = pending_interrupt_;
  pending_interrupt_ = false;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {listener_, POLLIN, 0}};
  if (poll(fds, 2, 0) <= 0) return interrupt;
  if ((fds[1].revents & POLLIN) != 0) refuse_newcomers();
  if (fds[0].revents == 0) return interrupt;
  char buffer[512];
  const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    // Zero bytes means the client closed its end. After EINTR the connection is kept and the next
    // call reads again.
    if (got == 0 || errno != EINTR) close_client();
    return interrupt;
  }
  for (ssize_t i = 0; i < got; ++i) {
    const PacketReader::Event event = reader_.feed(buffer[i]);
    if (event == PacketReader::Event::interrupt) interrupt = true;
    // A packet while the core runs (the protocol has none in all-stop mode) is acknowledged and
    // dropped; its reply would come before the stop reply that the client waits for.
    if (event == PacketReader::Event::packet) send_raw("+");
    if (event == PacketReader::Event::bad_checksum) send_raw("-");
  }
  return interrupt;
}

void GdbServer::exited(int status) {
  if (fd_ < 0) return;
  char text[8];
  // The protocol's exit reply has room for the low byte of the status: 0 gives "W00", -1 gives
  // "Wff".
  std::snprintf(text, sizeof text, "W%02x", status & 0xFF);
  send(text);
  close_client();
}

// Returns true when the packet ends the halt, with `resume` set and no reply to send. Otherwise it
// returns false, and `reply` is sent even when empty: in the gdb protocol an empty reply means the
// packet is not supported.
bool GdbServer::handle(const std::string &packet, std::string *reply, std::optional<Resume> *resume) {
  reply->clear();
  if (packet.empty()) return false;
  const std::string args = packet.substr(1);
  switch (packet[0]) {
    case '?':
      *reply = stop_reply();
      return false;
    case 'g':
      *reply = read_registers();
      return false;
    case 'G':
      *reply = write_registers(args) ? "OK" : "E01";
      return false;
    case 'p': {
      // Register numbers are hex, so "p10" asks for register 16. The range is checked before the
      // target is called.
      const auto n = parse_hex(args);
      *reply = n && *n < kRegisterCount ? register_hex(target_.read_register(static_cast<unsigned>(*n)),
                                                       register_bytes(static_cast<unsigned>(*n)))
                                        : "E01";
      return false;
    }
    case 'P': {
      const std::size_t equals = args.find('=');
      // Without an '=' this parses an empty text, which `parse_hex` refuses, so the packet ends in
      // E01 below.
      const auto n = parse_hex(std::string_view(args).substr(0, equals == std::string::npos ? 0 : equals));
      const auto raw =
          equals == std::string::npos ? std::nullopt : from_hex(std::string_view(args).substr(equals + 1));
      // The value must have exactly the register's width. "P0=78563412" decodes to four bytes and
      // writes 0x12345678 to r0.
      if (!n || *n >= kRegisterCount || !raw || raw->size() != register_bytes(static_cast<unsigned>(*n))) {
        *reply = "E01";
        return false;
      }
      target_.write_register(static_cast<unsigned>(*n), register_value(*raw));
      *reply = "OK";
      return false;
    }
    case 'm':
      *reply = read_memory(args);
      return false;
    case 'M':
      *reply = write_memory(args, false);
      return false;
    case 'X':
      *reply = write_memory(args, true);
      return false;
    case 'c':
    case 's':
    case 'C':
    case 'S':
    case 'v':
      // Tried first for the whole group. What it refuses falls through to the tests below, and an
      // unknown 'v' packet keeps the empty reply.
      if (auto r = resume_command(packet)) {
        *resume = r;
        return true;
      }
      if (packet == "vCont?") {
        *reply = "vCont;c;C;s;S;t";
      } else if (packet.starts_with("vCont;t")) {
        *reply = "OK";  // stopping a core that is halted already
      } else if (packet[0] != 'v') {
        *reply = "E01";  // a malformed address
      }
      return false;
    case 'Z':
    case 'z':
      *reply = breakpoint(packet);
      return false;
    case 'D':
      *resume = Resume::detach;
      return true;
    case 'k':
      *resume = Resume::kill;
      return true;
    // Thread selection and thread-alive queries succeed for any id, as there is only one thread.
    case 'H':
    case 'T':
      *reply = "OK";
      return false;
    case 'q':
      if (packet.starts_with("qSupported")) {
        char text[96];
        // The size is given in hex: 16 * 1024 is announced as "PacketSize=4000".
        std::snprintf(text, sizeof text, "PacketSize=%zx;qXfer:features:read+;vContSupported+", kMaxPayload);
        *reply = text;
      } else if (packet.starts_with("qXfer:features:read:")) {
        *reply = features(packet.substr(20));
      } else if (packet == "qAttached") {
        *reply = "1";
      } else if (packet == "qC") {
        *reply = std::string("QC") + kThread;
      } else if (packet == "qfThreadInfo") {
        *reply = std::string("m") + kThread;
      } else if (packet == "qsThreadInfo") {
        *reply = "l";
      } else if (packet.starts_with("qRcmd,")) {
        *reply = monitor(packet.substr(6));
      } else if (packet.starts_with("qSymbol")) {
        *reply = "OK";
      }
      return false;
    default:
      return false;
  }
}

// Decides whether a packet resumes the core, and how; nothing when it is malformed or not a resume
// at all. The target is changed only if an address is given, and only once everything has parsed.
std::optional<GdbServer::Resume> GdbServer::resume_command(const std::string &packet) {
  std::string address;
  Resume kind;
  if (packet[0] == 'c' || packet[0] == 's') {
    kind = packet[0] == 'c' ? Resume::proceed : Resume::step;
    address = packet.substr(1);
  } else if (packet[0] == 'C' || packet[0] == 'S') {  // with a signal, which a bare core has no use for
    kind = packet[0] == 'C' ? Resume::proceed : Resume::step;
    const std::size_t semicolon = packet.find(';');
    if (semicolon != std::string::npos) address = packet.substr(semicolon + 1);
    // The signal number is parsed only to check it and then dropped. In "C05;8000100" the ';' is
    // at index 3, so "05" is the signal and "8000100" the address.
    if (!parse_hex(packet.substr(1, semicolon == std::string::npos ? std::string::npos : semicolon - 1)))
      return std::nullopt;
  } else if (packet.starts_with("vCont;")) {
    // The leftmost action applies: there is one thread.
    const char action = packet.size() > 6 ? packet[6] : '\0';
    if (action == 'c' || action == 'C') return Resume::proceed;
    if (action == 's' || action == 'S') return Resume::step;
    return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!address.empty()) {
    const auto pc = parse_hex(address);
    if (!pc || *pc > 0xFFFFFFFFu) return std::nullopt;
    // An address in the packet says where to go on from, so "c8000100" sets the pc to 0x08000100
    // before the core runs.
    target_.write_register(kPc, *pc);
  }
  return kind;
}

std::string GdbServer::read_registers() {
  std::string hex;
  for (unsigned n = 0; n < kRegisterCount; ++n)
    hex += register_hex(target_.read_register(n), register_bytes(n));
  return hex;
}

bool GdbServer::write_registers(const std::string &hex) {
  const auto raw = from_hex(hex);
  std::size_t expected = 0;
  for (unsigned n = 0; n < kRegisterCount; ++n) expected += register_bytes(n);
  // The full length is checked before the first write, so a short or malformed 'G' packet leaves
  // all registers as they were.
  if (!raw || raw->size() != expected) return false;
  std::size_t at = 0;
  for (unsigned n = 0; n < kRegisterCount; ++n) {
    target_.write_register(n, register_value(raw->substr(at, register_bytes(n))));
    at += register_bytes(n);
  }
  return true;
}

std::string GdbServer::read_memory(const std::string &args) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  if (!parse_range(args, &address, &length, '\0', nullptr)) return "E01";
  // The reply is hex: at most half a packet of bytes (gdb asks for no more).
  if (length > kMaxPayload / 2) length = kMaxPayload / 2;
  std::vector<std::uint8_t> bytes(length);
  if (length > 0 && !target_.read_memory(address, bytes.data(), length)) return "E01";
  return to_hex(bytes.data(), bytes.size());
}

std::string GdbServer::write_memory(const std::string &args, bool binary) {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::string data;
  if (!parse_range(args, &address, &length, ':', &data)) return "E01";
  std::string bytes;
  if (binary) {
    if (!unescape(data, &bytes)) return "E01";
  } else {
    auto decoded = from_hex(data);
    if (!decoded) return "E01";
    bytes = std::move(*decoded);
  }
  // The length counts decoded bytes, not characters: "20000000,2:abcd" is valid for 'M', as four
  // hex digits make two bytes.
  if (bytes.size() != length) return "E01";
  if (length == 0) return "OK";  // gdb's probe for the X packet
  return target_.write_memory(address, reinterpret_cast<const std::uint8_t *>(bytes.data()), length) ? "OK"
                                                                                                     : "E01";
}

std::string GdbServer::breakpoint(const std::string &packet) {
  // Z<type>,<address>,<kind or length>[;conditions]: conditions evaluated by the target are not
  // offered, so none come.
  if (packet.size() < 3 || packet[2] != ',') return "E01";
  const bool insert = packet[0] == 'Z';
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  // Cuts off the type and its comma in front, and anything from the first ';' on: "Z0,8000101,2"
  // leaves "8000101,2".
  const std::string args =
      packet.substr(3, packet.find(';') == std::string::npos ? std::string::npos : packet.find(';') - 3);
  if (!parse_range(args, &address, &length, '\0', nullptr)) return "E01";
  switch (packet[1]) {
    case '0':
    // Software and hardware breakpoints are treated alike, and the kind in the third field is not
    // used. Bit 0 is cleared because it marks Thumb code and is not part of the address: 0x8000101
    // becomes 0x8000100.
    case '1':
      return target_.set_breakpoint(address & ~1u, insert) ? "OK" : "E01";
    case '2':
    case '3':
    case '4': {
      // A watchpoint of no bytes could never match an access, so it is refused.
      if (length == 0) return "E01";
      const WatchKind kind = packet[1] == '2'   ? WatchKind::write
                             : packet[1] == '3' ? WatchKind::read
                                                : WatchKind::access;
      return target_.set_watchpoint(kind, address, length, insert) ? "OK" : "E01";
    }
    default:
      return "";  // not supported
  }
}

std::string GdbServer::monitor(const std::string &hex_command) {
  const auto command = from_hex(hex_command);
  if (!command) return "E01";
  std::string text;
  if (*command == "reset" || *command == "reset halt") {
    target_.reset();
    // Forgets the last stop, so that a later '?' does not report a watchpoint hit from before the
    // reset.
    last_stop_ = StopReason{};
    text = "potlamp: the core is at reset, halted at its reset vector\n";
  } else if (*command == "help" || command->empty()) {
    text = kMonitorHelp;
  } else {
    text = "potlamp: unknown monitor command '" + *command + "' (monitor help lists them)\n";
  }
  // An 'O' packet carries text for gdb's console and does not finish the command. The "OK"
  // returned below does, and `handle` passes it on to be sent after it.
  send("O" + to_hex(text));
  return "OK";
}

// Returns one slice of the target description. A leading 'm' tells gdb to ask for more and 'l'
// that this was the last part. Offset and length are hex, so "target.xml:0,1000" asks for the
// first 4096 bytes.
std::string GdbServer::features(const std::string &args) const {
  // target.xml:OFFSET,LENGTH
  const std::size_t colon = args.find(':');
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (colon == std::string::npos || !parse_range(args.substr(colon + 1), &offset, &length, '\0', nullptr))
    return "E01";
  if (args.substr(0, colon) != "target.xml") return "E00";
  const std::string &xml = target_xml();
  // Also keeps the `substr` below within its precondition, since it throws for an offset beyond
  // the end.
  if (offset >= xml.size()) return "l";
  if (length > kMaxPayload / 2) length = kMaxPayload / 2;  // escaping may double a byte
  const std::string part = xml.substr(offset, length);
  // For a text of 5000 bytes read 4096 at a time, the first slice ends at 4096 and gets 'm'. The
  // second has 904 bytes, reaches 5000 and gets 'l'.
  return (offset + part.size() >= xml.size() ? "l" : "m") + part;
}

}  // namespace potlamp::sim::image::gdb
