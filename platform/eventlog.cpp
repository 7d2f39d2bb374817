/*
 * Sends program events to syslog through a replaceable global EventLog, fetched with
 * CurrentEventLog and swapped with SetEventLog.
 */
#include "platform/eventlog.h"

#include <syslog.h>

#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::platform {
namespace {

class SyslogEventLog : public EventLog {
 public:
  void Report(const std::string& message, unsigned type) override {
    static const std::string ident = ProgramName();
    int priority = type == kEventError ? LOG_ERR : type == kEventWarning ? LOG_WARNING : LOG_INFO;
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    // The cut comes before the conversion, while one byte is one character, so it never splits a
    // UTF-8 sequence.
    std::string text = Cp1252ToUtf8(message.substr(0, 255));
    syslog(priority, "%s", text.c_str());
    closelog();
  }
};

SyslogEventLog g_syslog;
EventLog* g_log = &g_syslog;

}  // namespace

EventLog& CurrentEventLog() {
  return *g_log;
}
void SetEventLog(EventLog* log) {
  g_log = log ? log : &g_syslog;
}

}  // namespace vorn::platform
