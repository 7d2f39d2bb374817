#pragma once
// The portable client's run state (the fields of its main form) and the small
// interface through which the model reaches the form's menu, its dialogs and its
// window. The Qt main form implements ClientView; tests use a recording one.
#include <cstdint>
#include <string>
#include <vector>

#include "portable/progress.h"

namespace vorn::portable {

struct ClientState {
  std::string WorkDir;      // work folder (UTF-8 path), always with a trailing '/'
  std::string PackagePath;  // package of the current run (file mode: the package's
                            // path; web mode: sponame)
  std::string SessionPath;  // the run's session file in the session folder (UTF-8)
  uint8_t RunInProgress = 0;
  uint8_t WebMode = 0;
  uint8_t ResumeRun = 0;
  int32_t ID = 0, JID = 0, ConnectionId = 0;  // given by the web service
  std::string sponame;                        // the server's name of the package (UTF-8)
  std::string WebFolder;   // web mode: the run's session folder, with its trailing '/'
  std::string WebPackage;  // web mode: the package's path in the work folder
  uint8_t SendPartialAnswer = 0;
  int32_t StopPhase = 0, StopPage = 0, StopSubPage = 0, StopKind = 0;
  int32_t Order = 0;
  int32_t RunBlock = 0, RunRepetition = 0;
  std::vector<std::string> UnpackedFiles;
  int32_t DeliveryMode = 0;  // line 10 of param.dat as last read by DeliverResults
  // The web run's results are not confirmed by the server: closing keeps its folder.
  uint8_t ResultsUnsent = 0;
};

// Items of the session menu (and the inherited ones the client switches).
enum class MenuItem {
  kInstructions,
  kExecuter1,  // "Run Session"
  kPausesession1,
  kStopsessionandsendresults1,
  kStopsession1,
  kPackSendresults1,  // "Send results"
  kNumbreofanserscollected1,
  kExitItem,
  kVersion1,
  kConnecttovorn1,
  kFileMenu,  // the first item of the main menu ("&Action")
};

// Answers of the dialogs the client shows.
enum class ResumeChoice { kCancel, kKeep, kErase };         // "already launched"
enum class StopChoice { kClosed, kReturn, kPause, kStop };  // web run in progress
enum class DialogAnswer { kOk, kCancel, kOther };

// Block and repetition handed to the "Block / Rep" dialog: the chosen values come
// back in the first two fields.
struct BlockRepetition {
  int16_t block = 0, repetition = 0, unused = 0, highest_block = 0, highest_repetition = 0;
};

class ClientView {
 public:
  virtual ~ClientView() = default;
  // Menu.
  virtual void SetItemEnabled(MenuItem item, bool enabled) = 0;
  virtual void SetItemVisible(MenuItem item, bool visible) = 0;
  virtual void SetItemCaption(MenuItem item, const std::u16string& caption) = 0;
  virtual std::u16string ItemCaption(MenuItem item) = 0;
  // The open dialog: a package chosen from `folder` (empty: the dialog's own), with
  // `file_name` proposed; false when cancelled.
  virtual bool ChoosePackage(const std::string& folder, std::string& file_name) = 0;
  // The save dialog of the result package; `path` proposed and returned.
  virtual bool ChooseResultFile(std::string& path) = 0;
  // "Test ended": send the results now?
  virtual DialogAnswer AskSendResults() = 0;
  // "Session in progress": really quit?
  virtual DialogAnswer ConfirmQuit() = 0;
  // The web run's stop dialog (its texts from the screen texts).
  virtual StopChoice AskStopWebRun() = 0;
  // "This session has already been launched."
  virtual ResumeChoice AskResumeOrRestart() = 0;
  // "Block / Rep"; false unless OK.
  virtual bool ChooseBlockAndRepetition(BlockRepetition& values) = 0;
  // The instructions dialog on an RTF file.
  virtual void ShowInstructions(const std::string& rtf_path) = 0;
  // Window: post the end of a run to itself (handled once the current handler returns),
  // close, and the status text of the finished session.
  virtual void PostJustStopped() = 0;
  virtual void Close() = 0;
  virtual void ShowStatus(const std::u16string& text) = 0;
  // The page on screen: its answers sent as an intermediate reply, and its number.
  virtual void SendCurrentPageAnswers() = 0;
  virtual int32_t CurrentPageNo() = 0;
  // The page state's HTML variant of web mode.
  virtual void SetHtmlMode(bool on) = 0;
  // Where long work (unpacking, packing, mail, web transfers) shows itself and may be
  // stopped; none: it runs unseen.
  virtual Progress* WorkProgress() { return nullptr; }
};

}  // namespace vorn::portable
