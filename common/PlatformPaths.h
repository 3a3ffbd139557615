// Where this platform keeps what the program reads, and how it writes a path
// for a person to read. No Qt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vireloc::common {

// The folder of the IEEE registries (oui.csv, mam.csv, oui36.csv, iab.csv).
// Linux: Debian's ieee-data, /usr/share/ieee-data. Windows: "ieee-data" in
// the folder of the running program, where the installer puts them, so that
// they are found wherever the program is installed. Empty when the program's
// own location cannot be known (then no maker is known).
std::filesystem::path RegistryFolder();

// Utf8, a path as the program holds it, in the form this platform's users
// read: on Windows every '/' becomes '\' (Qt's dialogs give "C:/x/y.ini"),
// on Linux it is unchanged. Nothing else changes, so a message built on it
// stays as it was but for its separators.
std::string NativePathText(std::string_view Utf8);

} // namespace vireloc::common
