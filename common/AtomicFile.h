// A file that is only ever replaced as a whole: a reader sees the old bytes or
// the new ones, and a failed replacement leaves the old ones. Saves through
// this class are serialised by a lock held from Read to the end of Replace, and
// a change made meanwhile by a program that takes no lock is merged, not lost.
// A symlink is followed to its target, which is the file read and replaced.
// Who may read or write the file (owner, group, mode, ACLs, extended
// attributes) never changes. Platform-neutral: the system calls and the
// platform's state are in the platform's file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireloc::common {

// A file or its folder could not be read or written; what() names the step,
// the path and the system's reason.
class TFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  TFileError(const std::string& Message, std::string Copy) : std::runtime_error(Message), CopyName(std::move(Copy)) {}
  // The complete copy of the new bytes that a failed in-place save left
  // beside the file, which then holds neither version whole; empty when the
  // file is as it was.
  const std::string& RecoveryCopy() const noexcept { return CopyName; }

private:
  std::string CopyName;
};

class TAtomicFile {
public:
  // Names the file; touches nothing.
  explicit TAtomicFile(std::string FileName);
  ~TAtomicFile(); // releases the lock, if held
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Takes the save lock of the file (waiting for another save to end) and
  // gives its bytes, or nothing when it does not exist. The file is opened for
  // writing too, so that one which may be read but not written fails now.
  // Throws TFileError when it exists but cannot be read or written, or is not
  // a regular file.
  std::optional<std::string> Read();

  // Gives the file the bytes that Merge makes of its current bytes (nothing:
  // no file). Merge is called with what Read gave, and again whenever the file
  // turns out to have changed since (another program wrote it without the
  // lock), so that such a change is kept. Reads first unless a Read succeeded.
  // The file is replaced at once (a new file beside it, flushed to disk, then
  // put in its place) where that keeps who may read and write it; otherwise
  // (another owner, other hard links) it is rewritten in place after a
  // complete copy of the new bytes was flushed to disk beside it and before
  // that copy is removed, so a stop at any point leaves the old file whole or
  // that copy. A file that did not exist is created with 0666 less the umask.
  // Releases the lock. On failure throws TFileError: the file is exactly as it
  // was and nothing is left beside it, but for an in-place rewrite whose old
  // bytes could not be put back either: then the complete copy stays, named
  // by RecoveryCopy(). Before anything is written, replacements of this
  // file's naming that a killed save left beside it (".<name>.<hex>.tmp",
  // locked by no process, owned by this user) are removed: the save lock
  // held, no other save of the file can be making one.
  void Replace(const std::function<std::string(const std::optional<std::string>& Current)>& Merge);
  void Replace(std::string_view Bytes);

  struct TState; // the platform's: the lock, what Read found

private:
  std::string FileName;
  std::unique_ptr<TState> State;
};

} // namespace vireloc::common
