#pragma once
// What the terminal's page state holds of one page message, where a page file can ask
// for more. The terminal refuses a message that announces more; the page sender refuses
// such a page before it sends it, with a message that names the page file and the
// element, so that no panelist waits for a page that never shows.
namespace vorn::core {

constexpr int kTerminalAttributes = 250;         // attributes of a scale block
constexpr int kTerminalProfileCells = 5000;      // cells of its grid
constexpr int kTerminalAxes = 3;                 // axes of a napping sheet
constexpr int kTerminalRecordingSamples = 6001;  // samples of a time-intensity recording
constexpr int kTerminalRoundRobinSamples = 8;    // samples of a round robin
constexpr int kTerminalBlockItems = 800;         // items of a check-all-that-apply block
constexpr int kTerminalTimedSamples = 2551;      // samples of a timed scale
constexpr int kTerminalRichTexts = 1000;         // rich texts of a message
constexpr int kTerminalTextInputs = 5000;        // text inputs of a message

}  // namespace vorn::core
