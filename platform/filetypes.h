#pragma once
// File-type associations of the current user, our stand-in for the registry's
// "\software\classes\.<extension>" keys: a freedesktop MIME type in the user's data
// folder ($XDG_DATA_HOME, ~/.local/share) and the desktop entry of the program that
// opens it. Nothing outside the user's own folders changes.
//
// For the type named N and the extension E:
//   <data>/mime/packages/vorn-<n>-<e>.xml  the type application/x-<n> with the glob *.E
//   <data>/applications/vorn-<n>.desktop   the program, for every file of that type
// (n and e lower-cased). Each extension keeps its own package file, so an extension
// associated once stays associated, as a registry key does. Files are replaced
// atomically; afterwards the user's MIME cache is refreshed (update-mime-database and
// update-desktop-database, when they are installed).
#include <functional>
#include <string>
#include <string_view>

namespace vorn::platform {

// Extensions that name the same files on every desktop: 1 to 255 bytes of letters
// (1252 letters included), digits and "_-+.~", not ending in '.'. Anything else (a
// slash, a wildcard, a blank, a quote...) could never end a file name the glob should
// match, or would change what the glob matches.
bool IsAssociableExtension(std::string_view extension);

// "application/x-" + the lower-cased type name.
std::string MimeTypeName(std::string_view type_name);

// Associates files ending in "." + `extension` (1252) with the type `type_name`
// (ASCII letters and digits) opened by `program` (UTF-8 path). `data_folder` is the
// XDG data folder (empty: LocalAppDataFolder()). False, with `error`, when an argument
// is refused or a file cannot be written.
[[nodiscard]] bool RegisterFileType(std::string_view extension, std::string_view type_name,
                                    const std::string& program, std::string* error = nullptr,
                                    const std::string& data_folder = {});

// How the MIME cache is refreshed once the files are written: called with the data
// folder. Tests replace it; an empty function restores the default, which runs the
// two update programs of the freedesktop tools and ignores their absence.
void SetMimeRefreshForTesting(std::function<void(const std::string& data_folder)> refresh);

}  // namespace vorn::platform
