#pragma once
// tsksel, the identification task: when a session has identification pages, each
// panelist first identifies himself in a run of a generated identification script; its
// end of run accepts (the main task runs one panelist, the identification task waits
// held) or refuses (the identification runs again, or the session ends).
//
// The portable client, for a session with identification pages:
//
//   main->Init(...);  main->Held = 1;                       // the main task waits
//   auto ident = std::make_unique<tsksel>(core::State(), session_values, scheduler);  // main's
//   ident->Compiler = &compiler;
//   tsksel::SelectionArguments a;  a.SessionFileName = ".../__identification.sea";
//   a.SessionRecord = identification_record;  a.MainTask = main.get();  ...
//   ident->InitSelection(a);
//   main->IdentTask = ident.get();
//   scheduler.Tasks(): main, then ident.
#include <cstdint>
#include <memory>
#include <string>

#include "core/sessionfile.h"
#include "session/tsksea.h"

namespace vorn::session {

class tsksel : public tsksea {
 public:
  using tsksea::tsksea;

  // The arguments of InitSelection in their documented order (the window handle,
  // unused here, is left out).
  struct SelectionArguments {
    std::string SessionFileName;  // the identification session
    std::shared_ptr<core::searec> SessionRecord;
    int16_t TerminalNumber = 0;
    int16_t Position = 0;
    int16_t JudgesPerRepetition = 1;
    int16_t Block = 1;
    int16_t Repetition = 1;
    tsksea* MainTask = nullptr;
    std::string StartText;
    uint8_t OrcScript = 0;
    uint8_t UseTestTable = 0;
    uint8_t SpareByte = 0;  // stored, never read
  };

  void InitSelection(const SelectionArguments& arguments);
  // Accepts or refuses the identification just made (IdentificationEndRun).
  void EndRun() override;
  // Once restored: completes the acceptance of the panelist it holds for
  // (session::CompleteAcceptance).
  void CompleteAcceptance();

  // Copies of the main task's run taken at initialisation (not read afterwards).
  int32_t MainSessionNumber = 0;
  int32_t MainBlockCopy = 0;
  int32_t MainRepetitionCopy = 0;
};

}  // namespace vorn::session
