/*
 * Stands in for the operator and the form: a test fills in the answers, lets the model call the
 * overrides, then reads the record. A question is recorded before its answer is looked at, so a
 * cancelled dialog still leaves its trace. Dialog arguments are appended in call order, while menu
 * state, status and HTML mode keep just the last value set. Nothing is reset between calls, so
 * counts add up over the life of a view.
 */
#pragma once
// A ClientView for tests: records what the model asks of the form and answers with
// preset choices.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "portable/client_state.h"

namespace vorn::test {

class RecordingView : public portable::ClientView {
 public:
  using MenuItem = portable::MenuItem;
  void SetItemEnabled(MenuItem item, bool enabled) override { enabled_[item] = enabled; }
  void SetItemVisible(MenuItem item, bool visible) override { visible_[item] = visible; }
  void SetItemCaption(MenuItem item, const std::u16string& caption) override {
    captions[item] = caption;
  }
  // Asking for a caption never set gives an empty one and also adds that item to `captions`, so
  // the map's size does not tell how many were set.
  std::u16string ItemCaption(MenuItem item) override { return captions[item]; }
  bool ChoosePackage(const std::string& folder, std::string& file_name) override {
    package_dialog_folders.push_back(folder);
    if (package_choice.empty()) return false;
    file_name = package_choice;
    return true;
  }
  // `path` comes in as the proposed name, so it is recorded before the choice overwrites it; a
  // cancel leaves it as it came.
  bool ChooseResultFile(std::string& path) override {
    proposed_result_files.push_back(path);
    if (result_file_choice.empty()) return false;
    path = result_file_choice;
    return true;
  }
  portable::DialogAnswer AskSendResults() override {
    ++send_results_asked;
    return send_results_answer;
  }
  portable::DialogAnswer ConfirmQuit() override {
    ++quit_asked;
    return quit_answer;
  }
  portable::StopChoice AskStopWebRun() override {
    ++stop_asked;
    return stop_answer;
  }
  portable::ResumeChoice AskResumeOrRestart() override {
    ++resume_asked;
    // Runs after the count and before the answer is read, so the callback may still change
    // `resume_answer` for this very question.
    if (on_resume_asked) on_resume_asked();
    return resume_answer;
  }
  bool ChooseBlockAndRepetition(portable::BlockRepetition& values) override {
    block_dialogs.push_back(values);
    // A cancel wins over `block_choice_as_offered`. Otherwise just the block and repetition are
    // replaced, and anything else in `values` stays as offered.
    if (!block_choice_ok) return false;
    if (block_choice_as_offered) return true;
    values.block = block_choice.block;
    values.repetition = block_choice.repetition;
    return true;
  }
  void ShowInstructions(const std::string& rtf_path) override { instructions.push_back(rtf_path); }
  void PostJustStopped() override { ++just_stopped_posted; }
  void Close() override { ++closed; }
  void ShowStatus(const std::u16string& text) override { status = text; }
  void SendCurrentPageAnswers() override { ++page_answers_sent; }
  portable::Progress* WorkProgress() override { return progress; }
  int32_t CurrentPageNo() override { return current_page_no; }
  void SetHtmlMode(bool on) override { html_mode = on; }

  // An item never set counts as disabled here but as visible in Visible.
  bool Enabled(MenuItem item) const {
    auto it = enabled_.find(item);
    return it != enabled_.end() && it->second;
  }
  bool Visible(MenuItem item) const {
    auto it = visible_.find(item);
    return it == visible_.end() || it->second;
  }

  // Answers.
  std::string package_choice;      // empty: the open dialog is cancelled
  std::string result_file_choice;  // empty: the save dialog is cancelled
  portable::DialogAnswer send_results_answer = portable::DialogAnswer::kOk;
  portable::DialogAnswer quit_answer = portable::DialogAnswer::kOk;
  portable::StopChoice stop_answer = portable::StopChoice::kReturn;
  portable::ResumeChoice resume_answer = portable::ResumeChoice::kKeep;
  std::function<void()> on_resume_asked;  // called as the question is asked
  bool block_choice_ok = true;
  portable::BlockRepetition block_choice;
  bool block_choice_as_offered = false;  // OK on the values offered, as most operators do
  int32_t current_page_no = 0;
  // Not owned: it must outlive its use by the model.
  portable::Progress* progress = nullptr;  // where long work shows; none: unseen

  // Record.
  std::map<MenuItem, std::u16string> captions;
  std::vector<std::string> package_dialog_folders, proposed_result_files, instructions;
  std::vector<portable::BlockRepetition> block_dialogs;
  int send_results_asked = 0, quit_asked = 0, stop_asked = 0, resume_asked = 0;
  int just_stopped_posted = 0, closed = 0, page_answers_sent = 0;
  bool html_mode = false;
  std::u16string status;

 private:
  std::map<MenuItem, bool> enabled_, visible_;
};

}  // namespace vorn::test
