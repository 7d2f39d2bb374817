#pragma once
// Failures are exceptions carrying a message the user can act on. Messages are
// Windows-1252 text (the system's own French texts included).
#include <stdexcept>
#include <string>

namespace vorn {

class VornError : public std::runtime_error {
 public:
  explicit VornError(const std::string& message) : std::runtime_error(message) {}
};

// A page, session or questionnaire file written by a newer version of the system.
class EvornFileVersionException : public VornError {
 public:
  using VornError::VornError;
};

}  // namespace vorn
