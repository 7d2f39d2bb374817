#pragma once
// What a web run belongs to: the service it came from, the server's whole name of its
// package and the reference code of its link. Each web start that takes a session folder
// writes it there (run_owner.txt); a paused or interrupted run is resumed only by the link
// it names, and a session of another name never takes the folder over. Once the service
// has given the run its panelist order, the record keeps that too, before the run starts:
// a resumed run uploads its results under the order it was given, never under another
// panelist's.
//
// run_owner.txt is a text of our own, written like unsent.txt: a first line naming it,
// then one "key=value" line each (server, sponame, code, and order once there is one), the
// bytes below 0x20, 0x7F and "%" of a value written "%HH".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::portable {

constexpr const char* kRunOwnerFileName = "run_owner.txt";

struct WebRunOwner {
  std::string server;   // the service description's address
  std::string sponame;  // the server's whole name of the package (UTF-8)
  std::string code;     // the link's reference code (1252)
  bool operator==(const WebRunOwner&) const = default;
};

// `order` 0: the service has given the run none yet (no line for it).
std::string FormatRunOwner(const WebRunOwner& owner, int32_t order = 0);
std::optional<WebRunOwner> ParseRunOwner(std::string_view text, int32_t* order = nullptr);

// The record of a session folder (with its trailing '/'). `present` is false only for a
// folder without one (one left by a start made before runs recorded their owner); a
// record that cannot be read is present without an owner.
struct RunOwnerRecord {
  bool present = false;
  std::optional<WebRunOwner> owner;
  // The order the service gave the run; 0 when the record has none (written before the
  // order was given, or by a build that did not keep it).
  int32_t order = 0;
};
RunOwnerRecord ReadRunOwner(const std::string& folder);
bool WriteRunOwner(const std::string& folder, const WebRunOwner& owner, int32_t order,
                   std::string* error = nullptr);

// Why a start whose link is not `owner` leaves the run kept in `folder` alone, and how
// that run is finished (UTF-8). `owner` empty: a record that cannot be read.
std::string RunHeldByAnotherMessage(const std::string& folder,
                                    const std::optional<WebRunOwner>& owner);

}  // namespace vorn::portable
