// Where the gdb server listens ("[ADDRESS:]PORT", 127.0.0.1 unless an address is given) and the
// listening socket itself. The protocol has no authentication: whoever reaches the port controls
// the run, so only an address the user names opens it beyond this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace potlamp::sim::image::gdb {

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port, which the listener reports
};

// "1234", "127.0.0.1:1234", "0.0.0.0:1234", "localhost:1234", "[::1]:1234". Nothing, and why,
// for anything else.
std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string *why);

class GdbListener {
 public:
  // Bound and listening; nothing, and why (the address and the system's reason), on failure.
  static std::optional<GdbListener> open(const ListenAddress &address, std::string *why);
  GdbListener(GdbListener &&other) noexcept;
  GdbListener &operator=(GdbListener &&other) noexcept;
  ~GdbListener();

  int fd() const { return fd_; }
  // The address as bound, with the port the system chose for 0: "127.0.0.1:40123".
  const std::string &where() const { return where_; }
  bool loopback() const { return loopback_; }

  // Waits for a client; -1 when `stop_fd` (when not -1) became readable first: the run stops.
  int wait_for_client(int stop_fd);
  // A client that is already knocking, or -1.
  int accept_client();

 private:
  GdbListener(int fd, std::string where, bool loopback)
      : fd_(fd), where_(std::move(where)), loopback_(loopback) {}
  int fd_;
  std::string where_;
  bool loopback_;
};

}  // namespace potlamp::sim::image::gdb
