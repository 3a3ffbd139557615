// The steps of a save on Linux at which a test may stop the process, to show
// what a crash there leaves. Unset (the product): no effect.
#pragma once

namespace vireloc::common {

enum class EAtomicFileStage {
  CopyFlushed, // in-place save: the complete copy beside the file is on disk
  InPlaceWritten, // in-place save: the file holds half of the new bytes
};

// Called at each stage when set; a test's child process kills itself there.
extern void (*AtomicFileStageHook)(EAtomicFileStage Stage);

} // namespace vireloc::common
