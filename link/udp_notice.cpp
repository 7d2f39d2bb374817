/*
 * Resolves the supervisor's address and sends it one datagram from a socket that lives for this
 * call alone.
 */
#include "link/udp_notice.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace vorn::link {

bool SendUdpNotice(const std::string& address, uint16_t port_number, const std::string& text) {
  std::string port = std::to_string(port_number);
  addrinfo hints{};
  // IPv4 addresses alone are asked for, and the first one found is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(address.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    core::WriteDebugLog("UDP " + text + " to " + address + ": " + ::gai_strerror(rc));
    return false;
  }
  bool sent = false;
  int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0) {
    // Success means that the system took the whole datagram; UDP does not tell whether it arrived.
    sent = ::sendto(fd, text.data(), text.size(), 0, found->ai_addr, found->ai_addrlen) ==
           ssize_t(text.size());
    if (!sent) core::WriteDebugLog("UDP " + text + " to " + address + ": " + std::strerror(errno));
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return sent;
}

}  // namespace vorn::link
