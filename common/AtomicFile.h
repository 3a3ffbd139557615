// A file that is only ever replaced as a whole, never written in place: a
// reader sees the old bytes or the new ones, never a mix, and a failed
// replacement leaves the old ones. A symlink is followed to its target, which
// is the file read and replaced. Platform-neutral: the system calls are in the
// platform's file.
#pragma once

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
};

class TAtomicFile {
public:
  // Names the file; touches nothing.
  explicit TAtomicFile(std::string FileName);

  // The file's bytes, or nothing when it does not exist. The file is opened
  // for writing too, so that one which may be read but not written fails now,
  // as a write in place would. Throws TFileError when it exists but cannot be
  // read or written, or is not a regular file.
  std::optional<std::string> Read();

  // Replaces the file by Bytes: a temporary file in the same folder, written
  // and flushed to disk, given the permissions (and, where allowed, the owner)
  // that Read found, then renamed over the file; a file that did not exist is
  // created with 0666 less the umask. Reads first unless a Read succeeded. On
  // failure throws TFileError: the file is exactly as it was and no temporary
  // file is left.
  void Replace(std::string_view Bytes);

private:
  std::string FileName;
  std::string Target; // FileName with symlinks followed, set by Read
  bool WasRead = false;
  bool Existed = false;
  unsigned Mode = 0; // permission bits of the file Read found
  unsigned Uid = 0;
  unsigned Gid = 0;
};

} // namespace vireloc::common
