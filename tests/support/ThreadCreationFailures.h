// Thread creation that fails on request, for tests of the error paths of a
// scan's start. Installed through the engine's thread launcher seam.
#pragma once

namespace vireloc::testsupport {

// Makes the next N scan thread creations fail as the system would
// (std::system_error, resource_unavailable_try_again); 0 lets every creation
// succeed again. Safe to call from any thread, also from a notification handler.
void FailNextThreadCreations(int N);

} // namespace vireloc::testsupport
