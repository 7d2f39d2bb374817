#pragma once
// What the supervisor exchange (the presence report, link/presence.h) needs of the
// program's main form. The program hands its own to the shared state
// (SharedState::Supervisor); these defaults serve a program that gives none: no client
// size, no menu, the process ends, the wait is a real one.
#include <cstdint>

namespace vorn::core {

class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;
  // The form's client size, reported when no fixed resolution is set.
  virtual int32_t ClientWidth() { return 0; }
  virtual int32_t ClientHeight() { return 0; }
  // The Quit menu item (ExitItem) is enabled.
  virtual void EnableExitItem() {}
  // The presence file cannot be deleted: the program ends (after the message box).
  virtual void EndProgram();
  // The wait between two attempts at a file of the exchange folder, and for another
  // terminal's presence file.
  virtual void Sleep(int32_t ms);
};

}  // namespace vorn::core
