#pragma once
// Failures of the terminal link: a page message that breaks its own layout, a message
// written for another protocol version, and a supervisor message with a bad sum.
#include <string>

#include "core/errors.h"

namespace vorn::link {

// Raised when a page message announces more than the terminal holds or ends early.
// The message is dropped by the intake; the text says which field and where.
class InvalidPageMessage : public VornError {
 public:
  explicit InvalidPageMessage(const std::string& detail)
      : VornError("invalid page message: " + detail) {}
};

// "Vorn/Roreriri version conflict " + received version + "/" + own version.
class ProtocolVersionConflict : public VornError {
 public:
  using VornError::VornError;
};

// A message loaded from the supervisor exchange whose byte sum does not match:
// "Invalid received data : bad checksum".
class InvalidReceivedData : public VornError {
 public:
  using VornError::VornError;
};

// Raised when the terminal's reply does not fit the exchange buffer.
class ReplyTooLong : public VornError {
 public:
  using VornError::VornError;
};

}  // namespace vorn::link
