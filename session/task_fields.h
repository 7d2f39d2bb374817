#pragma once
// The session task's fields that the page sender, the reply reader, the session
// built-ins and the identification's end of run read and set, grouped by concern.
// tsksea derives from TaskFields, so the task, its checkpoint and the portable client
// name them as the task's own fields (task.Block); the other parts receive them by
// reference through their host interface (host.Fields().Block) instead of a call per
// field. A test that fakes a host fills a TaskFields of its own.
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::session {

// The session and where the run stands in its plan (chosen before the run's first
// page, kept in the checkpoint).
struct RunPlan {
  // The session file's full name (the product-information table is named after it).
  std::string SessionFileName;
  int32_t Position = 0;
  int32_t JudgesPerRepetition = 0;
  int32_t Block = 0;
  int32_t Repetition = 0;
  int32_t SessionNumber = 0;
  int32_t RepetitionCount = 0;
  // The run's row in the design tables (0-based; -1 before a position is chosen).
  int32_t OrderIndex = -1;
  int32_t Judge = 0;
  int32_t PlannedOrderIndex = 0;
  // The judge code of the run (the value written to column "CJ").
  std::string JudgeCode;
  // The product rule's block start and largest block size.
  int32_t BlockStart = 0;
  int32_t LargestBlockSize = 0;
};

// The choice list of a page (attribute texts, or the panel's names on an
// identification page) as the sender prepared and sent it.
struct PanelChoiceList {
  int32_t Count = 0;                  // the choice count sent
  std::vector<std::u16string> Texts;  // entry k at [k - 1]
  std::vector<std::u16string> Classes;
  // Identification page: the panel position of each name (the identification task reads
  // the chosen one back).
  std::vector<int32_t> Positions;
};

// What the page sender keeps in the task from one page to the next (besides
// PageSendValue, which the checkpoint keeps).
struct PageSendState {
  // The task chose its position itself; NJ and CJ are then written empty after every page.
  bool NewPosition = false;
  PanelChoiceList PanelChoices;
};
// The exchange of pages and replies with the terminal.
struct PageCycle {
  int32_t PreviousPage = 0;
  int32_t NextPage = 0;
  int32_t LastPageSent = 0;
  int32_t CurrentPageNumber = 0;
  int32_t SentSequenceNumber = 0;
  // The screens the page sender kept when it trimmed the page (0: nothing removed); the
  // reply reader trims the reply the same way. Kept in the checkpoint, so that a reply
  // read after a resume is trimmed as its page was.
  int32_t PageSendValue = 0;
  uint8_t AcknowledgeFlag = 0;
  // Set while the page's stored reply is replayed into the message.
  uint8_t ReplayAnswers = 0;
  double PageTime = 0;
  uint8_t ReplyReceived = 0;
  // The page whose reply the task refused last (0 after a reply it took): a second
  // refusal for the same page stops the run.
  int32_t RefusedReplyPage = 0;
  uint8_t RepeatPage = 0;
  uint8_t RepeatBlocked = 0;
  int32_t SavedPc = 0;
  uint8_t StartScreen = 0;
  PageSendState SendState;
};

// What the panelist typed and chose on the identification pages.
struct IdentificationAnswers {
  // The name chosen so far (1-based, 0: none) and the selection index the labels show.
  int32_t IdentChoice = 0;
  int32_t IdentPosition = 0;
  std::string StatusText;  // at most 15 characters
  int32_t IdentOrder = -1;
};

// What the session script declared for its pages.
struct ScriptOptions {
  uint8_t OptionalAnswers = 0;
  std::string StartText;
  uint8_t UseTestTable = 0;
  uint8_t OrcScript = 0;
};

struct TaskFields : RunPlan, PageCycle, IdentificationAnswers, ScriptOptions {};

// The base of every host interface of the session task: the fields, handed over once.
class TaskFieldsHost {
 public:
  explicit TaskFieldsHost(TaskFields& fields) : fields_(fields) {}
  TaskFields& Fields() const { return fields_; }

 private:
  TaskFields& fields_;
};

}  // namespace vorn::session
