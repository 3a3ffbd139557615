// Linux: Debian's ieee-data, and paths shown as they are.
#include "PlatformPaths.h"

namespace vireloc::common {

std::filesystem::path RegistryFolder() { return "/usr/share/ieee-data"; }

std::string NativePathText(std::string_view Utf8) { return std::string(Utf8); }

} // namespace vireloc::common
