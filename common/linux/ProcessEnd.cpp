#include "ProcessEnd.h"

#include <cstdlib>

namespace vireloc::common {

void EndProcessAtOnce(int Code) { std::_Exit(Code); }

} // namespace vireloc::common
