#pragma once
// Failures are exceptions carrying a message the user can act on. Messages are
// Windows-1252 text (the system's own French texts included).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorn {

class VornError : public std::runtime_error {
 public:
  explicit VornError(const std::string& message) : std::runtime_error(message) {}
};

// A file stream that cannot be opened (missing file, sharing violation, refused
// name). Callers catch it by its class; `WindowsError` is the Windows error code.
class EFOpenError : public VornError {
 public:
  EFOpenError(const std::string& message, uint32_t windows_error)
      : VornError(message), WindowsError(windows_error) {}
  uint32_t WindowsError;
};

// A file stream that cannot create its file.
class EFCreateError : public VornError {
 public:
  EFCreateError(const std::string& message, uint32_t windows_error)
      : VornError(message), WindowsError(windows_error) {}
  uint32_t WindowsError;
};

// A page, session or questionnaire file written by a newer version of the system.
class EvornFileVersionException : public VornError {
 public:
  using VornError::VornError;
};

// A page, session or questionnaire file whose counts or lengths claim more than its
// arrays hold or than the file has left: refused rather than read past a buffer.
class DamagedFileError : public VornError {
 public:
  using VornError::VornError;
};

}  // namespace vorn
