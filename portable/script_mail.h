#pragma once
// The mail of a session script's SENDMAIL, sent by SMTP with the terminal's mail
// settings: this system has no simple mail interface for it to go through. The host
// gives it to its ScriptUi as the mail sender.
#include <cstdint>

#include "portable/delivery.h"
#include "script/script_ui.h"

namespace vorn::portable {

// The mail interface's number for a general failure.
constexpr int32_t kScriptMailFailure = 2;

// 0 when sent; -1 (no mail service) when no SMTP server is set; 2 when the mail could
// not be sent, with the reason in the debug log. The sender is the terminal's SMTP
// address (the script's originator when none is set).
int32_t SendScriptMail(const core::PortableSettings& config, const script::ScriptMail& mail,
                       const DeliveryOptions& options = {});

}  // namespace vorn::portable
