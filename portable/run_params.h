#pragma once
// param.dat, the run parameters a session package brings: one value a line, numbers in
// decimal (surrounding blanks do not matter; a missing or non-numeric line reads as 0,
// and so does a number beyond 32 bits, refused by the check of a file-mode run; a
// delivery mode beyond 32 bits reads as -1, which delivers nothing).
// Texts are 1252; a file that begins with the UTF-8 byte-order mark (as Windows editors
// save it) is UTF-8.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vorn::portable {

struct RunParameters {
  int32_t FirstPanelist = 0, LastPanelist = 0;      // lines 1 and 2
  int32_t FirstRepetition = 0, LastRepetition = 0;  // lines 3 and 4
  int32_t FirstBlock = 0, LastBlock = 0;            // lines 5 and 6
  std::string SessionFile;                          // line 7, its file name part only (1252)
  std::string Destination;   // line 8, a folder or a mail address (1252, as written)
  int32_t DeliveryMode = 0;  // line 10
  bool found = false;        // the file was there and could be read
  // The file is there but the system failed to read it: its path and the system's reason
  // (UTF-8); the numbers are then none of the file's.
  std::string read_error;
  // Of lines 1 to 6, the text of each that holds a text but no number; empty for the
  // others.
  std::array<std::string, 6> not_a_number;
  // Of lines 1 to 6, the number as written (its sign and digits; empty for a line with
  // none), and whether it is too large for its field (it then reads as 0).
  std::array<std::string, 6> written;
  std::array<bool, 6> too_large{};
};

// param.dat of `folder` (UTF-8, with its trailing '/'), found in any letter case.
RunParameters ReadRunParameters(const std::string& folder);

// Why the numbers of a file-mode run cannot start it, or empty when they can: each of
// lines 1 to 6 a number, panelist positions 0 to 32,767, repetitions 1 to 99 and blocks
// 1 to 50 (the session file's ranges), the last of each not below the first. The
// message names the line.
std::string RunParametersError(const RunParameters& params);

// Whether `block` and `repetition` are among those param.dat lets a run choose.
bool OffersBlockAndRepetition(const RunParameters& params, int32_t block, int32_t repetition);

// The first of `lines` (1 to 6) whose number is too large for its field, named with its
// line and the number as written; empty when none is.
std::string TooLargeNumberError(const RunParameters& params, std::initializer_list<size_t> lines);

}  // namespace vorn::portable
