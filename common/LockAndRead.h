// The lock-and-read loop of a save (TAtomicFile::Read), the same on every
// platform: open the file that the path names (or create it empty, so that
// there is something to lock), check and lock it, and start again if the path
// no longer names what was locked (a save before this one put a new file in
// place, or removed the one it made to lock, while this one waited); then
// read it. The steps are the platform's system calls.
#pragma once

#include <memory>

namespace vireloc::common {

// TState has Created (bool) and Bytes (std::optional<std::string>). Steps has:
//   bool Open(TState&)        opens the file that the path names, to read and
//                             write it; false when there is none; throws
//                             TFileError on any other failure;
//   bool Create(TState&)      creates it empty, exclusively; false when
//                             another program made it meanwhile; throws on
//                             any other failure;
//   void Lock(TState&)        throws unless what was opened is a regular file
//                             that may be written, takes the save lock
//                             (waiting for another save) and notes what the
//                             file is;
//   bool StillNamed(TState&)  whether the path still names the file locked;
//   std::string ReadAll(TState&).
// Null when every one of 1000 rounds found another file in place.
template <class TState, class TSteps>
std::unique_ptr<TState> LockAndRead(TSteps& Steps)
{
  for (int Attempt = 0; Attempt < 1000; ++Attempt) {
    auto Next = std::make_unique<TState>();
    if (!Steps.Open(*Next)) {
      if (!Steps.Create(*Next))
        continue;
      Next->Created = true;
    }
    Steps.Lock(*Next);
    if (!Steps.StillNamed(*Next)) {
      Next->Created = false; // not ours to remove any more
      continue;
    }
    if (!Next->Created)
      Next->Bytes = Steps.ReadAll(*Next);
    return Next;
  }
  return nullptr;
}

} // namespace vireloc::common
