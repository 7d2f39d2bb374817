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

// A file that the system failed to open or to read (a failing disk or share, no
// descriptor left): the system's errno and its own text in the message, which names the
// file. Not a kind of EFOpenError: a caller that takes a file it cannot open
// for a missing one (ENOENT, an EFOpenError) never takes this one so, nor an empty file
// or the end of the file for it.
class EFileFault : public VornError {
 public:
  EFileFault(const std::string& message, int system_error)
      : VornError(message), SystemError(system_error) {}
  int SystemError;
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
