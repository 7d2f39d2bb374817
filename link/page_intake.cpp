#include "link/page_intake.h"

#include <optional>

#include "core/assert.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/cp1252.h"

namespace vorn::link {
namespace {

class MessageBoxMustAnswerDialog : public MustAnswerDialog {
 public:
  void ShowModal(const std::u16string& caption, const std::u16string& text) override {
    core::MessageBoxDlg(platform::Utf16ToCp1252(text), platform::Utf16ToCp1252(caption), 0x30);
  }
};

void ApplyHeader(core::SharedState& s, const PageMessageHeader& h) {
  s.PageSequenceNumber = h.PageSequenceNumber;
  s.LaunchNumber = h.LaunchNumber;
  s.UdpNotify = h.UdpNotify;
  if (h.UdpNotify) {
    s.SupervisorAddress = h.SupervisorAddress;
    s.ExchangePollInterval = h.ExchangePollInterval;
  }
  s.PresenceDeleteDelay = h.PresenceDeleteDelay;
  s.PresenceDeleteTries = h.PresenceDeleteTries;
  s.PresenceLogThreshold = h.PresenceLogThreshold;
  s.ReplyMode = h.ReplyMode;
  if (h.ReplyMode == core::IntermediateReplyMode::kPeriodic) s.ReplyInterval = h.ReplyInterval;
}

// The new page keeps the exchange buffer its message stands in, and the exchange goes on
// in the buffer of the page it replaces, when nothing else holds that one (its memory
// is already in use: no page faults on the next message), else in a new buffer.
void ReplacePageAndExchangeBuffer(Exchange& x, Ttermform0& form, PageState page) {
  if (!page.message_buffer) {
    form.Page.GiveAnswerTables(form.NextAnswerTables);
    form.Page = std::move(page);
    return;
  }
  const size_t size = x.Buffer.Size();
  const auto& held = form.Page.message_buffer;
  const bool reuse = held && held.use_count() == 1 && held->Size() == size;
  core::LargeBuffer next;
  if (!reuse) next.Allocate(size);  // before anything changes: a failure leaves all as it was
  // The old page's buffer lives on here until that page is gone.
  const std::shared_ptr<core::LargeBuffer> previous = form.Page.message_buffer;
  const std::shared_ptr<core::LargeBuffer> kept = page.message_buffer;
  form.Page.GiveAnswerTables(form.NextAnswerTables);
  form.Page = std::move(page);
  *kept = std::move(x.Buffer);
  if (reuse) next = std::move(*previous);
  x.Buffer = std::move(next);
}

}  // namespace

bool PageCycleMoveLegal(PageCycle from, PageCycle to) {
  for (const PageCycleMove& move : kPageCycleMoves) {
    if (move.from == from && move.to == to) return true;
  }
  return false;
}

const char* PageCycleName(PageCycle state) {
  switch (state) {
    case PageCycle::kIdle:
      return "kIdle";
    case PageCycle::kPageShown:
      return "kPageShown";
    case PageCycle::kEndOfPages:
      return "kEndOfPages";
    case PageCycle::kAccepted:
      return "kAccepted";
    case PageCycle::kReplying:
      return "kReplying";
    case PageCycle::kChecking:
      return "kChecking";
  }
  return "?";
}

void Ttermform0::MovePageCycle(PageCycle to) {
  const bool legal = PageCycleMoveLegal(page_cycle_, to);
  if (!legal) {
    const std::string what =
        std::string("page cycle: ") + PageCycleName(page_cycle_) + " to " + PageCycleName(to);
    core::WriteDebugLog("refused: " + what);
    VORN_ASSERT_MSG(legal, what);
    return;
  }
  page_cycle_ = to;
}

ReceiveResult ReceivePageMessage(core::SharedState& s, Exchange& x, Ttermform0& form) {
  ReceivedMessage message = ReceivedMessageBytes(x);
  MailboxStopSignal stop(s, x);
  DecodeOptions options;
  options.HtmlMode = form.HtmlMode;
  options.ClientWidth = form.ClientWidth;
  options.Now = core::MsClock();
  options.TransportActive = AnyTransportActive(s, x);
  options.WholeMessage = message.length_known;
  options.Stop = &stop;
  options.Captions = &s.UiCaptions;
  // The rich texts of a page stay where the message brought them: a full page takes the
  // exchange buffer with it (below), nothing is copied.
  if (x.Buffer.Allocated()) options.MessageBuffer = std::make_shared<core::LargeBuffer>();
  // The answer tables of the page before the shown one, zeroed where it wrote them.
  options.AnswerTables = &form.NextAnswerTables;

  // Made by the decoder alone: a page made empty first would zero its answer tables for
  // nothing.
  std::optional<DecodedPageMessage> made;
  try {
    made.emplace(DecodePageMessage(message.bytes, options));
  } catch (const MessageStopped&) {
    return ReceiveResult::kStopped;
  } catch (const VornError& e) {
    // Left waiting, the message would be read again from its middle at every poll; the
    // sender, told, does not wait for a reply that cannot come.
    DeleteReceivedMessage(s, x);
    core::WriteDebugLogUtf8(e.Utf8());
    // The session task reads the reason as 1252 text (its own messages are built so).
    RefuseReceivedMessage(s, x, e.what());
    return ReceiveResult::kRefused;
  }
  DecodedPageMessage& decoded = *made;

  ApplyHeader(s, decoded.Header);
  static_cast<PageHeaderFields&>(form.Page) = decoded.Page;
  s.TextsOnlyMessage = 0;
  x.ReadPos = int32_t(decoded.Consumed);
  DeleteReceivedMessage(s, x);
  // Only a full page keeps the answer tables it was given.
  if (decoded.Mode != MessageMode::kFullPage) decoded.Page.GiveAnswerTables(form.NextAnswerTables);
  switch (decoded.Mode) {
    case MessageMode::kReminder:
      core::MessageBeep(0);
      ShowMustAnswerMessage(form);
      return ReceiveResult::kReminder;
    case MessageMode::kTextsOnly:
      s.TextsOnlyMessage = 1;
      form.Page.pagetext = decoded.Page.pagetext;
      return ReceiveResult::kTextsOnly;
    case MessageMode::kFullPage:
      break;
  }
  for (int number : kMessageCaptionNumbers) {
    s.UiCaptions[size_t(number)] = std::move(decoded.Captions[size_t(number)]);
  }
  s.LayoutFactor = decoded.Page.PageScaleFactor;
  // The grid's cell size belongs to the page builder, which computes it from the form.
  decoded.Page.CellHeight = form.Page.CellHeight;
  if (form.ClientWidth <= 0) decoded.Page.CellWidth = form.Page.CellWidth;
  ReplacePageAndExchangeBuffer(x, form, std::move(decoded.Page));
  return ReceiveResult::kFullPage;
}

void ResetPageIntake(core::SharedState& s, Exchange& x, Ttermform0& form) {
  ResetReceiveFlags(s, x);
  form.ClickClock = 0;
  x.Mailbox.TakeOperatorCall();  // a call from before the start is not the panelist's
  form.MovePageCycle(PageCycle::kIdle);
}

void ShowMustAnswerMessage(Ttermform0& form) {
  if (form.MustAnswerShowing) return;
  form.MustAnswerShowing = true;
  struct Release {
    bool& showing;
    ~Release() { showing = false; }
  } release{form.MustAnswerShowing};
  MessageBoxMustAnswerDialog message_box;
  MustAnswerDialog& dialog = form.MustAnswer ? *form.MustAnswer : message_box;
  dialog.ShowModal(form.Page.MustAnswerCaption, form.Page.MustAnswerText);
}

}  // namespace vorn::link
