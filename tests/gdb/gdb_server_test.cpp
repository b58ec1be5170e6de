// The gdb remote protocol as the server speaks it, against a small target over a socket pair:
// the packets of a session and their replies, the stop replies, and what a bad client sends (a
// bad checksum, a 100 kB packet, binary garbage, a connection closed mid-packet, a second client).
#include "sim/image/gdb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/image/gdb_listener.h"
#include "sim/image/gdb_packets.h"

namespace potlamp::test {
namespace {

using sim::image::gdb::frame;
using sim::image::gdb::GdbServer;
using sim::image::gdb::GdbTarget;
using sim::image::gdb::StopReason;
using sim::image::gdb::WatchKind;
namespace gdb = sim::image::gdb;

// 64 KiB of memory at 0x20000000, the registers, and a record of breakpoints and watchpoints.
class FakeTarget final : public GdbTarget {
 public:
  static constexpr std::uint32_t kBase = 0x20000000u;
  FakeTarget() : memory(0x10000) {
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i);
    for (unsigned n = 0; n < gdb::kRegisterCount; ++n) registers[n] = 0x1000u + n;
  }
  std::uint64_t read_register(unsigned n) override { return registers.at(n); }
  void write_register(unsigned n, std::uint64_t value) override { registers.at(n) = value; }
  bool read_memory(std::uint32_t address, std::uint8_t *to, std::size_t bytes) override {
    if (address < kBase || address - kBase + bytes > memory.size()) return false;
    std::memcpy(to, memory.data() + (address - kBase), bytes);
    return true;
  }
  bool write_memory(std::uint32_t address, const std::uint8_t *from, std::size_t bytes) override {
    if (address < kBase || address - kBase + bytes > memory.size()) return false;
    std::memcpy(memory.data() + (address - kBase), from, bytes);
    return true;
  }
  bool set_breakpoint(std::uint32_t address, bool insert) override {
    if (insert)
      breakpoints[address] = true;
    else
      breakpoints.erase(address);
    return true;
  }
  bool set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t bytes, bool insert) override {
    if (insert)
      watches[address] = {kind, bytes};
    else
      watches.erase(address);
    return true;
  }
  void reset() override { ++resets; }

  std::vector<std::uint8_t> memory;
  std::array<std::uint64_t, gdb::kRegisterCount> registers{};
  std::map<std::uint32_t, bool> breakpoints;
  std::map<std::uint32_t, std::pair<WatchKind, std::uint32_t>> watches;
  int resets = 0;
};

// A socket pair: the server on one end, the test writing as the client on the other.
struct Connection {
  Connection() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~Connection() {
    if (fds[1] >= 0) close(fds[1]);
  }
  int server_end() {  // the server closes it
    const int fd = fds[0];
    fds[0] = -1;
    return fd;
  }
  void write_raw(const std::string &bytes) const {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void send(const std::string &payload) const { write_raw(frame(payload)); }
  // What the server sent so far (waits for nothing once it closed its end).
  std::string read_available() const {
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int fds[2] = {-1, -1};
};

// The payloads of the packets in `stream`, with '+' and '-' as entries of their own.
std::vector<std::string> split_replies(const std::string &stream) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '+' || stream[i] == '-') {
      out.emplace_back(1, stream[i]);
    } else if (stream[i] == '$') {
      const std::size_t hash = stream.find('#', i);
      if (hash == std::string::npos || hash + 2 >= stream.size()) {
        out.push_back("<torn>");
        break;
      }
      std::string payload;
      EXPECT_TRUE(gdb::unescape(stream.substr(i + 1, hash - i - 1), &payload));
      EXPECT_EQ(stream.substr(hash + 1, 2), frame(payload).substr(frame(payload).size() - 2)) << "checksum";
      out.push_back(payload);
      i = hash + 2;
    }
  }
  return out;
}

// The replies alone, without the acknowledgements.
std::vector<std::string> replies_of(const std::string &stream) {
  std::vector<std::string> out;
  for (const std::string &r : split_replies(stream))
    if (r != "+") out.push_back(r);
  return out;
}

std::string hex(const std::string &text) {
  return gdb::to_hex(text);
}

TEST(GdbServer, AnswersEveryPacketOfASessionAsTheProtocolSays) {
  struct Case {
    std::string packet;
    std::string reply;  // the reply; a trailing '*' matches any rest
  };
  const std::vector<Case> cases = {
      {"qSupported:multiprocess+;swbreak+;xmlRegisters=arm",
       "PacketSize=4000;qXfer:features:read+;vContSupported+"},
      {"vMustReplyEmpty", ""},
      {"Hg0", "OK"},
      {"qXfer:features:read:target.xml:0,40", "m<?xml*"},
      {"qXfer:features:read:target.xml:100000,40", "l"},
      {"qXfer:features:read:other.xml:0,40", "E00"},
      {"qAttached", "1"},
      {"qC", "QC1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"?", "T05thread:1;"},
      {"pf", "0f100000"},           // pc, register 15: little-endian
      {"p11", "1110000000000000"},  // d0 is 64 bits
      {"p28", "E01"},               // no register 40
      {"Pf=00300000", "OK"},
      {"pf", "00300000"},
      {"P11=0102030405060708", "OK"},
      {"Pf=0030", "E01"},  // too short for the register
      {"m20000010,4", "10111213"},
      {"m1fffffff,4", "E01"},  // not all of it readable
      {"m2000,zz", "E01"},
      {"M20000020,2:aabb", "OK"},
      {"m20000020,3", "aabb22"},
      {"M20000020,2:aa", "E01"},  // fewer bytes than it says
      {"X20000030,0:", "OK"},     // gdb's probe
      {"Z0,1000,2", "OK"},
      {"Z1,1004,2", "OK"},
      {"z0,1000,2", "OK"},
      {"Z2,20000040,4", "OK"},
      {"Z4,20000050,2", "OK"},
      {"Z2,20000040,0", "E01"},
      {"Z9,1000,2", ""},
      {"Z0;1000", "E01"},
      {"qRcmd," + hex("reset halt"), "OK"},  // after an 'O' packet with its text
      {"qRcmd,zz", "E01"},
      {"vCont?", "vCont;c;C;s;S;t"},
      {"vFile:open:", ""},
      {"qTStatus", ""},
      {"!", ""},
      {"G00", "E01"},
  };
  FakeTarget target;
  Connection c;
  GdbServer server(target, c.server_end(), -1, -1);
  for (const Case &k : cases) c.send(k.packet);
  // Binary data with each of the escaped bytes, '#', '$', '}' and '*', escaped as gdb sends them.
  const std::string binary = "X20000060,4:}\x03}\x04}]}\x0a";
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02x", gdb::checksum(binary));
  c.write_raw("$" + binary + "#" + sum);
  c.send("D");
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::detach);
  EXPECT_FALSE(server.connected());

  std::vector<std::string> replies = replies_of(c.read_available());
  // The monitor command's text comes as an 'O' packet before its OK.
  std::vector<std::string> expected;
  for (const Case &k : cases) {
    if (k.packet.starts_with("qRcmd,7265")) expected.push_back("O*");
    expected.push_back(k.reply);
  }
  expected.push_back("OK");  // the binary write
  expected.push_back("OK");  // detach
  ASSERT_EQ(replies.size(), expected.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE("reply " + std::to_string(i));
    const std::string &want = expected[i];
    if (!want.empty() && want.back() == '*') {
      EXPECT_TRUE(replies[i].starts_with(want.substr(0, want.size() - 1))) << replies[i];
    } else {
      EXPECT_EQ(replies[i], want);
    }
  }
  EXPECT_EQ(target.registers[gdb::kPc], 0x3000u);
  EXPECT_EQ(target.registers[gdb::kD0], 0x0807060504030201u);
  EXPECT_EQ(target.memory[0x20], 0xAA);
  EXPECT_EQ(target.memory[0x21], 0xBB);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&target.memory[0x60]), 4), std::string("#$}*"));
  EXPECT_EQ(target.breakpoints.size(), 1u);
  EXPECT_TRUE(target.breakpoints.count(0x1004));
  ASSERT_EQ(target.watches.size(), 2u);
  EXPECT_EQ(target.watches[0x20000040].first, WatchKind::write);
  EXPECT_EQ(target.watches[0x20000050].first, WatchKind::access);
  EXPECT_EQ(target.resets, 1);
}

TEST(GdbServer, GAndGPacketsCarryEveryRegisterInTheDescriptionsOrder) {
  FakeTarget target;
  Connection c;
  GdbServer server(target, c.server_end(), -1, -1);
  c.send("g");
  c.send("D");
  server.serve(StopReason{});
  const std::vector<std::string> replies = replies_of(c.read_available());
  ASSERT_EQ(replies.size(), 2u);
  // 17 words, 16 doubles, 7 words.
  ASSERT_EQ(replies[0].size(), 2u * (17 * 4 + 16 * 8 + 7 * 4));
  EXPECT_EQ(replies[0].substr(0, 8), "00100000");                   // r0
  EXPECT_EQ(replies[0].substr(16 * 8, 8), "10100000");              // xpsr, register 16
  EXPECT_EQ(replies[0].substr(17 * 8, 16), "1110000000000000");     // d0
  EXPECT_EQ(replies[0].substr(replies[0].size() - 8), "27100000");  // control, register 39

  // The description names as many registers, in the features gdb looks for.
  const std::string &xml = gdb::target_xml();
  std::size_t regs = 0;
  for (std::size_t at = xml.find("<reg "); at != std::string::npos; at = xml.find("<reg ", at + 1)) ++regs;
  EXPECT_EQ(regs, static_cast<std::size_t>(gdb::kRegisterCount));
  for (const char *feature : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.vfp", "org.gnu.gdb.arm.m-system"})
    EXPECT_NE(xml.find(feature), std::string::npos) << feature;
}

TEST(GdbServer, ABadChecksumAHugePacketAndGarbageAreAnsweredAndTheSessionGoesOn) {
  FakeTarget target;
  Connection c;
  GdbServer server(target, c.server_end(), -1, -1);
  c.write_raw("$?#00");  // wrong checksum: '-', and the client sends it again
  c.write_raw("$?#3f");
  c.write_raw("$" + std::string(100'000, 'm') + "#" + frame(std::string(100'000, 'm')).substr(100'002));
  c.write_raw("$?#3f");
  c.write_raw("$?#zz");  // not hex
  // Binary garbage without a packet start or a '-' (which asks for the last reply again), then a
  // valid packet.
  std::mt19937 random(7);
  std::string garbage;
  while (garbage.size() < 4096) {
    const char byte = static_cast<char>(random() & 0xFF);
    if (byte != '$' && byte != '-') garbage.push_back(byte);
  }
  c.write_raw(garbage);
  c.write_raw("$?#3f");
  // A packet cut short by the start of another: the second one counts.
  c.write_raw("$m2000");
  c.write_raw("$?#3f");
  c.write_raw("-");  // the client did not get the last reply: it comes again
  c.send("D");
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::detach);

  const std::vector<std::string> r = split_replies(c.read_available());
  const std::vector<std::string> expected = {"-",
                                             "+",
                                             "T05thread:1;",
                                             "+",
                                             "E01",
                                             "+",
                                             "T05thread:1;",
                                             "-",
                                             "+",
                                             "T05thread:1;",
                                             "+",
                                             "T05thread:1;",
                                             "T05thread:1;",
                                             "+",
                                             "OK"};
  EXPECT_EQ(r, expected);
}

TEST(GdbServer, AClientThatClosesMidPacketEndsItsSessionAndNothingElse) {
  FakeTarget target;
  Connection c;
  GdbServer server(target, c.server_end(), -1, -1);
  c.write_raw("$m20000000,4#");
  shutdown(c.fds[1], SHUT_WR);
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::disconnected);
  EXPECT_FALSE(server.connected());
  EXPECT_FALSE(server.interrupted());
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::disconnected);
  server.exited(0);  // nothing to tell any more
}

TEST(GdbServer, ResumedCoresStopReplyNamesCtrlCOrTheWatchpointsAddress) {
  FakeTarget target;
  Connection c;
  GdbServer server(target, c.server_end(), -1, -1);
  c.send("vCont;c");
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::proceed);
  EXPECT_FALSE(server.interrupted());
  c.write_raw("\x03");
  EXPECT_TRUE(server.interrupted());
  c.send("s20002000");  // a step from another address
  EXPECT_EQ(server.serve(StopReason{2, std::nullopt, 0}), GdbServer::Resume::step);
  EXPECT_EQ(target.registers[gdb::kPc], 0x20002000u);
  c.send("c");
  EXPECT_EQ(server.serve(StopReason{5, WatchKind::write, 0x20000010u}), GdbServer::Resume::proceed);
  c.send("k");
  EXPECT_EQ(server.serve(StopReason{5, WatchKind::access, 0x20000020u}), GdbServer::Resume::kill);
  EXPECT_EQ(replies_of(c.read_available()),
            (std::vector<std::string>{"T02thread:1;", "T05watch:20000010;thread:1;",
                                      "T05awatch:20000020;thread:1;"}));

  // A run that ends while the client lets the core run tells it the exit status.
  Connection d;
  GdbServer second(target, d.server_end(), -1, -1);
  d.send("c");
  EXPECT_EQ(second.serve(StopReason{}), GdbServer::Resume::proceed);
  second.exited(3);
  EXPECT_EQ(replies_of(d.read_available()), std::vector<std::string>{"W03"});
}

TEST(GdbServer, ASecondClientIsRefusedWithAMessageWhileTheFirstStays) {
  std::string why;
  auto listener = gdb::GdbListener::open(gdb::ListenAddress{"127.0.0.1", 0}, &why);
  ASSERT_TRUE(listener) << why;
  const std::uint16_t port =
      static_cast<std::uint16_t>(std::stoi(listener->where().substr(listener->where().rfind(':') + 1)));
  auto dial = [port] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    return fd;
  };
  const int first = dial();
  const int accepted = listener->wait_for_client(-1);
  ASSERT_GE(accepted, 0);
  FakeTarget target;
  GdbServer server(target, accepted, listener->fd(), -1);
  const int second = dial();
  usleep(50'000);  // the second connection is knocking before the first one's packets come
  const std::string packets = frame("?") + frame("D");
  ASSERT_EQ(write(first, packets.data(), packets.size()), static_cast<ssize_t>(packets.size()));
  EXPECT_EQ(server.serve(StopReason{}), GdbServer::Resume::detach);
  char buffer[256];
  const ssize_t n = read(second, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(replies_of(std::string(buffer, static_cast<std::size_t>(n))),
            std::vector<std::string>{"E.potlamp: another debugger is attached; one client at a time"});
  EXPECT_EQ(read(second, buffer, sizeof buffer), 0);  // and closed
  close(first);
  close(second);
}

TEST(GdbListenAddress, PortAloneIsLoopbackAndAnythingMalformedIsRefused) {
  struct Case {
    const char *text;
    const char *host;  // null: refused
    unsigned port;
  };
  const Case cases[] = {
      {"1234", "127.0.0.1", 1234},
      {"0", "127.0.0.1", 0},
      {"0.0.0.0:3333", "0.0.0.0", 3333},
      {"localhost:9", "localhost", 9},
      {"[::1]:4444", "::1", 4444},
      {"65536", nullptr, 0},
      {"", nullptr, 0},
      {":1234", nullptr, 0},
      {"12ab", nullptr, 0},
      {"host:", nullptr, 0},
      {"-1", nullptr, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    std::string why;
    const auto address = gdb::parse_listen_address(k.text, &why);
    if (k.host == nullptr) {
      EXPECT_FALSE(address);
      EXPECT_FALSE(why.empty());
    } else {
      ASSERT_TRUE(address) << why;
      EXPECT_EQ(address->host, k.host);
      EXPECT_EQ(address->port, k.port);
    }
  }
}

}  // namespace
}  // namespace potlamp::test
