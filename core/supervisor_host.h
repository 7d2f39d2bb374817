#pragma once
// What the supervisor exchange (the presence report, link/presence.h) needs of the
// program's main form.
#include <cstdint>

namespace vorn::core {

class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;
  // The form's client size, reported when no fixed resolution is set.
  virtual int32_t ClientWidth() = 0;
  virtual int32_t ClientHeight() = 0;
  // The Quit menu item (ExitItem) is enabled.
  virtual void EnableExitItem() = 0;
  // The presence file cannot be deleted: the program ends (after the message box).
  virtual void EndProgram() = 0;
};

}  // namespace vorn::core
