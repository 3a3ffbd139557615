// Ending the process at once, while other threads of it may still run.
#pragma once

namespace vireloc::common {

// Ends the process with Code at once: no static destructor, no atexit handler
// and no library's own ending code runs, since a thread still running may be
// using what they free or hold a lock they would wait for. Flush buffered
// output first.
[[noreturn]] void EndProcessAtOnce(int Code);

} // namespace vireloc::common
