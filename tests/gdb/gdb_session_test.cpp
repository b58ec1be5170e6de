// gdb-multiarch against `potlamp --image build/board/potlamp.elf --gdb`: a batch session that
// breaks, walks the stack down to a task's entry and through an exception frame, prints, watches
// a task's write, steps into a pin's interrupt handler, finishes, resets the core and runs on to
// the end; and the console and trace of that run are byte for byte those of a run without gdb.
// Skipped without the board image or gdb-multiarch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "image_board/board_image.h"
#include "sim/image/gdb_listener.h"
#include "sim/image/gdb_packets.h"
#include "support/run_program.h"

namespace potlamp::test {
namespace {

namespace gdb = sim::image::gdb;

// potlamp running in the background with --gdb 0; its port from the message it prints.
class PotlampWithGdb {
 public:
  explicit PotlampWithGdb(std::vector<std::string> args) {
    args.insert(args.begin(), {"--image", kBoardImage, "--gdb", "0"});
    std::vector<char *> argv{const_cast<char *>(POTLAMP_BIN)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      std::FILE *in = std::fopen("/dev/null", "r");
      if (in != nullptr) dup2(fileno(in), 0);
      std::freopen(out_.path().c_str(), "w", stdout);
      std::freopen(err_.path().c_str(), "w", stderr);
      alarm(300);
      execv(POTLAMP_BIN, argv.data());
      _exit(127);
    }
    const std::string marker = "gdb server on 127.0.0.1:";
    for (int i = 0; i < 1000 && port_.empty(); ++i) {
      const std::string err = err_.contents();
      const std::size_t at = err.find(marker);
      if (at != std::string::npos && err.find(' ', at + marker.size()) != std::string::npos)
        port_ = err.substr(at + marker.size(), err.find(' ', at + marker.size()) - at - marker.size());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~PotlampWithGdb() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string &port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + port_; }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int number) const { kill(pid_, number); }
  std::string out() const { return out_.contents(); }
  std::string err() const { return err_.contents(); }

 private:
  TempFile out_;
  TempFile err_;
  pid_t pid_ = -1;
  bool waited_ = false;
  std::string port_;
};

// gdb-multiarch in batch mode: connects to `address` and runs `commands`.
ProgramResult run_gdb(const std::string &gdb_path, const std::string &address, const std::string &commands) {
  TempFile script(commands);
  return run_program(
      gdb_path, {"-q", "-batch", "-nx", kBoardImage, "-ex", "target remote " + address, "-x", script.path()},
      240);
}

#define SKIP_WITHOUT_GDB(path)                                                              \
  do {                                                                                      \
    SKIP_WITHOUT(kBoardImage);                                                              \
    if ((path).empty()) GTEST_SKIP() << "no gdb-multiarch (apt-get install gdb-multiarch)"; \
  } while (0)

// A press at 1.0275 s, while the core sleeps in the idle task: the tick before it is the 205th.
constexpr const char *kPress = "1.0275s press 500ms\n";
constexpr const char *kSession = R"(break adc_read
continue
bt
print task_name
delete
break potlamp::port::idle if 'potlamp::kernel::(anonymous namespace)::kernel_data'.ticks == 205
continue
delete
stepi
x/i $pc
bt
tbreak sw2_isr
continue
bt
finish
delete
watch SW2_Debounce.is_scanning
continue
delete
continue
)";

TEST(GdbSession, BreaksWalksTheStacksWatchesStepsIntoAHandlerAndChangesNoByteOfTheRun) {
  const std::string gdb_path = find_in_path("gdb-multiarch");
  SKIP_WITHOUT_GDB(gdb_path);
  TempFile scenario(kPress);
  TempFile trace_gdb;
  TempFile trace_plain;
  PotlampWithGdb potlamp({"--for", "2s", "--scenario", scenario.path(), "--trace", trace_gdb.path()});
  ASSERT_FALSE(potlamp.port().empty()) << potlamp.err();
  const ProgramResult session = run_gdb(gdb_path, potlamp.address(), kSession);
  const std::string &o = session.out;
  EXPECT_EQ(potlamp.wait(), 0) << potlamp.err();

  // Each step of the session, in order.
  const char *steps[] = {
      // break, continue, bt down to the task's entry, and nothing after it
      "Breakpoint 1, adc_read (task_name=", "#1  0x", "in adc_task", "task_trampoline",
      "in potlamp_port_task_entry ()", "$1 = 0x", "\"ADC Task\"",
      // stepi out of WFI into the pin's interrupt, and bt through its exception frame
      "Breakpoint 2, potlamp::port::idle ()", "=> 0x", "<potlamp_irq_entry()>:", "#0  potlamp_irq_entry ()",
      "#1  <signal handler called>", "#2  0x", "in potlamp::port::idle ()", "in potlamp_port_task_entry ()",
      // the handler the kernel dispatches, and finish back into the dispatcher
      "Temporary breakpoint 3", "sw2_isr (ptr=", "in potlamp::kernel::dispatch_interrupt",
      "<signal handler called>", "potlamp::kernel::dispatch_interrupt (vector=",
      // the task's write, old and new value
      "Hardware watchpoint 4: SW2_Debounce.is_scanning", "Old value = false", "New value = true",
      // and on to the run's end
      "[Inferior 1 (Remote target) exited normally]"};
  std::size_t at = 0;
  for (const char *step : steps) {
    const std::size_t found = o.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << step << "\n" << o << session.err;
    at = found + std::string(step).size();
  }
  EXPECT_EQ(o.find("Backtrace stopped"), std::string::npos) << o;
  EXPECT_EQ(o.find("corrupt stack"), std::string::npos) << o;

  const ProgramResult plain = run_program(
      POTLAMP_BIN,
      {"--image", kBoardImage, "--for", "2s", "--scenario", scenario.path(), "--trace", trace_plain.path()},
      120);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_GT(plain.out.size(), 1000u);
  EXPECT_NE(plain.out.find("In Push button"), std::string::npos);
  EXPECT_EQ(potlamp.out(), plain.out);
  EXPECT_EQ(trace_gdb.contents(), trace_plain.contents()) << "the trace's events or their times differ";
}

TEST(GdbSession, MonitorResetHaltStartsTheImageAgainAndTheRunGoesOnToItsEnd) {
  const std::string gdb_path = find_in_path("gdb-multiarch");
  SKIP_WITHOUT_GDB(gdb_path);
  PotlampWithGdb potlamp({"--for", "2s"});
  ASSERT_FALSE(potlamp.port().empty()) << potlamp.err();
  const ProgramResult session = run_gdb(gdb_path, potlamp.address(), R"(break adc_read
continue
delete
monitor reset halt
maintenance flush register-cache
info registers pc
continue
)");
  EXPECT_EQ(potlamp.wait(), 0) << potlamp.err();
  // gdb prints a monitor command's text on its standard error in batch mode.
  EXPECT_NE((session.out + session.err).find("potlamp: the core is at reset, halted at its reset vector"),
            std::string::npos)
      << session.out << session.err;
  EXPECT_NE(session.out.find("<potlamp_reset_handler()>"), std::string::npos) << session.out;
  EXPECT_NE(session.out.find("exited normally"), std::string::npos) << session.out;
  // The firmware started twice: its banner is there twice, and the run reached its end after.
  const std::string out = potlamp.out();
  const std::string banner = "Main Task!";
  const std::size_t first = out.find(banner);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(banner, first + 1), std::string::npos) << out;
}

// A raw client: the packets of the protocol, for what gdb's batch mode cannot send (Ctrl-C).
class RawClient {
 public:
  explicit RawClient(const std::string &port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  void send_raw(const std::string &bytes) const { (void)!write(fd_, bytes.data(), bytes.size()); }
  void send(const std::string &payload) const { send_raw(gdb::frame(payload)); }
  // The next packet's payload ("" at the end of the stream), acknowledgements skipped.
  std::string receive() {
    for (;;) {
      const std::size_t start = buffer_.find('$');
      const std::size_t hash = start == std::string::npos ? std::string::npos : buffer_.find('#', start);
      if (hash != std::string::npos && hash + 2 < buffer_.size()) {
        std::string payload = buffer_.substr(start + 1, hash - start - 1);
        buffer_.erase(0, hash + 3);
        send_raw("+");
        return payload;
      }
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

TEST(GdbSession, ARunningCoreHaltsForANewClientAndForCtrlCAndASecondClientIsRefused) {
  SKIP_WITHOUT(kBoardImage);
  // Unbounded and paced: it runs until the debugger ends it.
  PotlampWithGdb potlamp({"--gdb-continue"});
  ASSERT_FALSE(potlamp.port().empty()) << potlamp.err();
  RawClient client(potlamp.port());
  ASSERT_TRUE(client.connected());
  client.send("?");
  EXPECT_EQ(client.receive(), "T05thread:1;");  // halted when it connected
  client.send("c");
  // It runs: the banner comes (slowly under an emulator), then Ctrl-C halts it.
  for (int i = 0; i < 6000 && potlamp.out().find("Main Task!") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client.send_raw("\x03");
  EXPECT_EQ(client.receive(), "T02thread:1;");
  // Memory through the same map: flash, SRAM, a GPIO register through its model; UART1's status
  // register, whose read would clear its flags, and unmapped space are refused.
  client.send("m0,8");
  EXPECT_EQ(client.receive().size(), 16u);
  client.send("m1fff0000,4");
  EXPECT_EQ(client.receive().size(), 8u);
  client.send("m400ff100,4");  // GPIOE_PDOR: the LEDs
  EXPECT_EQ(client.receive().size(), 8u);
  client.send("m4006b004,1");  // UART1_S1
  EXPECT_EQ(client.receive(), "E01");
  client.send("m60000000,4");
  EXPECT_EQ(client.receive(), "E01");
  // Flash keeps the image's bytes: writing them again is fine, other bytes are refused.
  client.send("m0,4");
  const std::string first_word = client.receive();
  client.send("M0,4:" + first_word);
  EXPECT_EQ(client.receive(), "OK");
  client.send("M0,4:00000000");
  EXPECT_EQ(client.receive(), "E01");
  {
    RawClient second(potlamp.port());
    ASSERT_TRUE(second.connected());
    client.send("qC");  // the server sees the second client while it serves the first
    EXPECT_EQ(client.receive(), "QC1");
    EXPECT_EQ(second.receive(), "E.potlamp: another debugger is attached; one client at a time");
    EXPECT_EQ(second.receive(), "");
  }
  client.send("D");
  EXPECT_EQ(client.receive(), "OK");
  EXPECT_EQ(potlamp.wait(), 0);
  EXPECT_NE(potlamp.err().find("potlamp: the debugger detached at t="), std::string::npos) << potlamp.err();
  EXPECT_NE(potlamp.err().find("refused: one client at a time"), std::string::npos) << potlamp.err();
  EXPECT_NE(potlamp.err().find("not reading 0x4006B004: UART0-UART3"), std::string::npos) << potlamp.err();
  EXPECT_NE(potlamp.err().find("a write to flash at 0x00000000 refused"), std::string::npos) << potlamp.err();
  EXPECT_NE(potlamp.out().find("Main Task!"), std::string::npos);
}

TEST(GdbSession, APacedRunTakesUpTheWallClockAfterAHaltAndDoesNotCatchUp) {
  SKIP_WITHOUT(kBoardImage);
  PotlampWithGdb potlamp({"--speed", "1"});  // paced: virtual time follows the wall clock
  ASSERT_FALSE(potlamp.port().empty()) << potlamp.err();
  RawClient client(potlamp.port());
  ASSERT_TRUE(client.connected());
  client.send("?");
  EXPECT_EQ(client.receive(), "T05thread:1;");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // halted at reset meanwhile
  client.send("c");
  for (int i = 0; i < 6000 && potlamp.out().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client.send_raw("\x03");
  EXPECT_EQ(client.receive(), "T02thread:1;");
  client.send("D");
  EXPECT_EQ(client.receive(), "OK");
  EXPECT_EQ(potlamp.wait(), 0) << potlamp.err();
  const std::string err = potlamp.err();
  const std::string marker = "at t=";
  const std::size_t at = err.find(marker, err.find("the debugger"));
  ASSERT_NE(at, std::string::npos) << err;
  const double t = std::stod(err.substr(at + marker.size()));
  EXPECT_FALSE(potlamp.out().empty());  // it ran
  EXPECT_LT(t, 1.2) << err;             // but not on to the 1.5 s it was halted
}

TEST(GdbSession, ACtrlCOfTheRunEndsTheWaitForADebugger) {
  SKIP_WITHOUT(kBoardImage);
  PotlampWithGdb potlamp({"--for", "10s"});
  ASSERT_FALSE(potlamp.port().empty()) << potlamp.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  potlamp.signal(SIGINT);
  EXPECT_EQ(potlamp.wait(), 0) << potlamp.err();
  EXPECT_EQ(potlamp.out(), "");  // halted at reset: not one instruction ran
}

TEST(GdbOptions, MisusedOrUnusableGdbOptionsAreRefusedBeforeAnythingRuns) {
  SKIP_WITHOUT(kBoardImage);
  std::string why;
  auto taken = gdb::GdbListener::open(gdb::ListenAddress{"127.0.0.1", 0}, &why);
  ASSERT_TRUE(taken) << why;
  const std::string busy = taken->where().substr(taken->where().rfind(':') + 1);
  struct Case {
    std::vector<std::string> args;
    const char *message;
  };
  const Case cases[] = {
      {{"--gdb", "1234", "--for", "1s"}, "--gdb: goes with --image"},
      {{"--image", kBoardImage, "--gdb", "70000"}, "--gdb: '70000': expected [ADDRESS:]PORT"},
      {{"--image", kBoardImage, "--gdb-continue", "--for", "1s"}, "--gdb-continue: goes with --gdb"},
      {{"--image", kBoardImage, "--gdb", busy, "--for", "1s"}, "--gdb: cannot listen on 127.0.0.1:"},
      {{"--image", kBoardImage, "--gdb", "no.such.host.invalid:1234"},
       "--gdb: address 'no.such.host.invalid'"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.message);
    const ProgramResult r = run_program(POTLAMP_BIN, k.args, 60);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace potlamp::test
