// What the save is on every platform; the platform's file does the rest.
#include "AtomicFile.h"

namespace vireloc::common {

void TAtomicFile::Replace(std::string_view Bytes)
{
  Replace([Bytes](const std::optional<std::string>&) { return std::string(Bytes); });
}

} // namespace vireloc::common
