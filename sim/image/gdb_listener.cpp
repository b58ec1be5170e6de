/*
 * Turns a listen address given as text into a listening TCP socket and hands out one connected
 * client at a time. The text is split and checked first, and `open` then tries each address it
 * resolves to until one can be bound. The resulting object owns the descriptor, which is -1 once
 * moved from. The listening socket is non-blocking and waiting is done in `poll`, so
 * `accept_client` can also be called when nobody has connected.
 */
#include "sim/image/gdb_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace potlamp::sim::image::gdb {

std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string *why) {
  ListenAddress address;
  std::string_view port = text;
  // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:1234"
  // gives host "[::1]" and port "1234". Without a colon the whole text is the port and the default
  // host stays.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) {
      *why = "'" + std::string(text) + "': no address before the ':' (give PORT alone for 127.0.0.1)";
      return std::nullopt;
    }
    address.host = std::string(host);
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // `end` must reach the end of the text, so "1234x" is refused although its digits parse. "70000"
  // fits an unsigned and is caught only by the range test.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    *why =
        "'" + std::string(text) + "': expected [ADDRESS:]PORT with a port from 0 to 65535 (0: any free port)";
    return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(value);
  return address;
}

std::optional<GdbListener> GdbListener::open(const ListenAddress &address, std::string *why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int err = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); err != 0) {
    *why = "address '" + address.host + "': " + gai_strerror(err);
    return std::nullopt;
  }
  std::string reason = "no usable address";
  for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
    // Non-blocking, so an accept with no client pending returns at once instead of hanging the
    // caller.
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    const int on = 1;
    // Lets a new run bind the same port while old connections of the previous one are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      reason = std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Asks the socket itself for its address: with port 0 the number exists only after the bind.
    getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size);
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned bound_port = 0;
    bool loopback = false;
    if (bound.ss_family == AF_INET) {
      const auto *in = reinterpret_cast<const sockaddr_in *>(&bound);
      inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
      bound_port = ntohs(in->sin_port);
      loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    } else if (bound.ss_family == AF_INET6) {
      const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&bound);
      inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
      bound_port = ntohs(in6->sin6_port);
      loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    freeaddrinfo(found);
    const std::string where = bound.ss_family == AF_INET6
                                  ? "[" + std::string(host) + "]:" + std::to_string(bound_port)
                                  : std::string(host) + ":" + std::to_string(bound_port);
    return GdbListener(fd, where, loopback);
  }
  freeaddrinfo(found);
  *why = "cannot listen on " + address.host + ":" + port + ": " + reason;
  return std::nullopt;
}

GdbListener::GdbListener(GdbListener &&other) noexcept
    : fd_(other.fd_), where_(std::move(other.where_)), loopback_(other.loopback_) {
  // Leaves the source without a descriptor, so that its destructor does not close the one taken
  // over here.
  other.fd_ = -1;
}

GdbListener &GdbListener::operator=(GdbListener &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    where_ = std::move(other.where_);
    loopback_ = other.loopback_;
    other.fd_ = -1;
  }
  return *this;
}

GdbListener::~GdbListener() {
  if (fd_ >= 0) close(fd_);
}

int GdbListener::accept_client() {
  const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Each stepi is a packet and its reply: no waiting for more bytes to fill a segment.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

int GdbListener::wait_for_client(int stop_fd) {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop descriptor is looked at before the listener, so a stop wins when both are ready.
    if (ready < 0 || (p[1].revents & POLLIN) != 0) return -1;
    // A client may vanish between `poll` and the accept; the failure then just leads back to
    // waiting.
    if (const int fd = accept_client(); fd >= 0) return fd;
  }
}

}  // namespace potlamp::sim::image::gdb
