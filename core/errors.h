#pragma once
// Failures are exceptions carrying a message the user can act on. A message is
// Windows-1252 text (the system's own French texts included), or UTF-8 text when it names
// a file or folder: a name holds the user's own letters, those outside 1252 included, and
// what() then holds its 1252 form for the code that reads it so.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/cp1252.h"

namespace vorn {

// A message built in UTF-8.
struct Utf8Text {
  std::string text;
};

class VornError : public std::runtime_error {
 public:
  explicit VornError(const std::string& message) : std::runtime_error(message) {}
  explicit VornError(Utf8Text message)
      : std::runtime_error(platform::Utf8ToCp1252(message.text)), utf8_(std::move(message.text)) {}
  // The message in UTF-8.
  std::string Utf8() const { return utf8_.empty() ? platform::Cp1252ToUtf8(what()) : utf8_; }

 private:
  std::string utf8_;  // empty: what() is the message
};

// The message of `e` in UTF-8: a VornError's own, any other's what() read as 1252.
inline std::string MessageUtf8(const std::exception& e) {
  if (const auto* own = dynamic_cast<const VornError*>(&e)) return own->Utf8();
  return platform::Cp1252ToUtf8(e.what());
}

// A file stream that cannot be opened (missing file, sharing violation, refused
// name). Callers catch it by its class; `WindowsError` is the Windows error code.
class EFOpenError : public VornError {
 public:
  EFOpenError(const std::string& message, uint32_t windows_error)
      : VornError(message), WindowsError(windows_error) {}
  EFOpenError(Utf8Text message, uint32_t windows_error)
      : VornError(std::move(message)), WindowsError(windows_error) {}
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
  EFileFault(Utf8Text message, int system_error)
      : VornError(std::move(message)), SystemError(system_error) {}
  int SystemError;
};

// A file stream that cannot create its file.
class EFCreateError : public VornError {
 public:
  EFCreateError(const std::string& message, uint32_t windows_error)
      : VornError(message), WindowsError(windows_error) {}
  EFCreateError(Utf8Text message, uint32_t windows_error)
      : VornError(std::move(message)), WindowsError(windows_error) {}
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
