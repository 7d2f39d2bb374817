#pragma once
// The system event log (syslog here), behind an interface tests replace.
#include <string>
#include <vector>

namespace vorn::platform {

enum EventType : unsigned { kEventError = 1, kEventWarning = 2, kEventInformation = 4 };

class EventLog {
 public:
  virtual ~EventLog() = default;
  // `message` is Windows-1252 text.
  virtual void Report(const std::string& message, unsigned type) = 0;
};

EventLog& CurrentEventLog();
void SetEventLog(EventLog* log);  // nullptr restores syslog

class RecordingEventLog : public EventLog {
 public:
  struct Entry {
    std::string message;
    unsigned type;
  };
  void Report(const std::string& message, unsigned type) override {
    entries.push_back({message, type});
  }
  std::vector<Entry> entries;
};

}  // namespace vorn::platform
