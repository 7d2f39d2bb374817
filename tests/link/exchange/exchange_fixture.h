#pragma once
// The supervisor exchange under test: an exchange folder of its own, a fake clock, a
// UDP listener on the loopback address, recording user interface, event log and main
// form, whose waits only count. The mode flags are set by each test itself:
// nothing in the terminal sets them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "link/exchange_folder.h"
#include "link/presence.h"
#include "link/udp_notice.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/ui.h"
#include "support/tempdir.h"

namespace vorn::testkit {

// Receives the supervisor's UDP notices on a loopback port of its own, which it makes the
// supervisor's port of `s`.
class UdpListener {
 public:
  explicit UdpListener(core::SharedState& s) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    s.SupervisorPort = ntohs(addr.sin_port);
  }
  ~UdpListener() { ::close(fd_); }
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;
  // The datagrams that have arrived (a loopback datagram is there once sendto returns).
  std::vector<std::string> Received() {
    std::vector<std::string> out;
    char buffer[512];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, size_t(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// A main form that records what the exchange asks of it, and only counts its waits.
class RecordingHost : public core::SupervisorHost {
 public:
  int32_t ClientWidth() override { return 1024; }
  int32_t ClientHeight() override { return 700; }
  void EnableExitItem() override { ++exit_item_enabled; }
  void EndProgram() override { ++program_ended; }
  void Sleep(int32_t ms) override {
    if (slept) slept(ms);
  }
  int exit_item_enabled = 0;
  int program_ended = 0;
  std::function<void(int32_t ms)> slept;
};

inline std::vector<uint8_t> WithSum(std::vector<uint8_t> message) {
  uint32_t sum = WrapSum(message);
  for (int i = 0; i < 4; ++i) message.push_back(uint8_t(sum >> (8 * i)));
  return message;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    platform::SetTickSource(&ticks_);
    platform::SetUserInterface(&ui_);
    platform::SetEventLog(&events_);
    host_.slept = [this](int32_t ms) {
      sleeps.push_back(ms);
      if (on_sleep) on_sleep();
    };
    auto& s = core::State();
    s.Supervisor = &host_;
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    exchange_.Buffer.Allocate(1 << 16);
    s.ExchangeDir = dir_.Path();
    s.TerminalNumber = 12;
    s.ExchangeDirLabel = "(nowhere)";
  }
  void TearDown() override {
    platform::SetEventLog(nullptr);
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
    core::ResetStateForTesting();
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Moves the clock on by `ms`.
  void Advance(uint32_t ms) { ticks_.Advance(ms); }

  platform::FakeTickSource ticks_{1000};
  platform::RecordingUserInterface ui_;
  platform::RecordingEventLog events_;
  RecordingHost host_;
  TempDir dir_;
  std::vector<int32_t> sleeps;
  std::function<void()> on_sleep;
  link::Exchange exchange_;
};

}  // namespace vorn::testkit
