#pragma once
// Events of the page controls run the main form's handlers from inside Qt's event
// loop, where no exception may pass: a failing handler is logged and reported.
#include <exception>
#include <string>

#include "core/log.h"

namespace vorn::controls {

template <typename Fn>
void RunControlEvent(const char* event, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    const std::string text = std::string(event) + " : " + e.what();
    core::WriteDebugLog(text);
    core::ReportEventLog(text);
  } catch (...) {
    const std::string text = std::string(event) + " : unknown exception";
    core::WriteDebugLog(text);
    core::ReportEventLog(text);
  }
}

}  // namespace vorn::controls
