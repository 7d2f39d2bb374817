#pragma once
// UDP notices to the supervisor: one datagram of text ("P" or "A" followed by the
// terminal number) to SupervisorAddress, port SupervisorPort (6999 unless a test listens
// on one of its own).
#include <cstdint>
#include <string>

namespace vorn::link {

// Sends `text` as one datagram to `address` (a host name or dotted IPv4 address, 1252
// text) on `port` (the shared state's SupervisorPort). A notice is a hint to the
// supervisor: a failure (an unknown host, no network) is written to the debug log and
// reported as false, never raised into the page cycle.
bool SendUdpNotice(const std::string& address, uint16_t port, const std::string& text);

}  // namespace vorn::link
