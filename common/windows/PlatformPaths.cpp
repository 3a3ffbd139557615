// Windows: the registries beside the running program, and backslashes.
#include "PlatformPaths.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace vireloc::common {

std::filesystem::path RegistryFolder()
{
  // The program's full name; the buffer grows until the name fits (a path
  // may exceed MAX_PATH), up to the 32767 characters a Windows path can hold.
  std::vector<wchar_t> Name(MAX_PATH);
  for (;;) {
    const DWORD Length = ::GetModuleFileNameW(nullptr, Name.data(), static_cast<DWORD>(Name.size()));
    if (Length == 0)
      return {};
    if (Length < Name.size())
      return std::filesystem::path(std::wstring(Name.data(), Length)).parent_path() / L"ieee-data";
    if (Name.size() >= 32768)
      return {};
    Name.resize(Name.size() * 2);
  }
}

std::string NativePathText(std::string_view Utf8)
{
  std::string Text(Utf8);
  std::replace(Text.begin(), Text.end(), '/', '\\');
  return Text;
}

} // namespace vireloc::common
