// The system calls a save on Linux is made of, shared by its rename path
// and its in-place path (AtomicFile.cpp, RenameSave.cpp, InPlaceSave.cpp).
// Every failure throws TFileError naming the step, the path and the reason.
#pragma once

#include "AtomicFile.h"
#include "AtomicFileStages.h"
#include "FileDescriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vireloc::common {

// What Read found, and the save lock: held while Locked is open.
struct TAtomicFile::TState {
  std::string Target; // FileName with symlinks followed
  TFileDescriptor Locked; // the file that the path names, flock'ed
  bool Created = false; // Locked is the empty file made to hold the lock
  struct stat Status {}; // Locked's, when its bytes were read
  std::optional<std::string> Bytes; // what it held; none: no file

  ~TState();
};

namespace linuxfile {

[[noreturn]] void ThrowIo(const std::string& What, const std::string& Path, int Error);
std::string DirName(const std::string& Path);
std::string BaseName(const std::string& Path);
// Follows symlinks (also dangling ones) to the path that is to be replaced.
std::string FollowSymlinks(const std::string& Path);
void WriteAll(int Fd, std::string_view Bytes, const std::string& Path);
void PWriteAll(int Fd, std::string_view Bytes, off_t At, const std::string& Path);
std::string ReadAll(int Fd, const std::string& Path);
struct stat StatusOf(int Fd, const std::string& Path);
// Whether a file's content may differ from when Before was taken. The change
// time also counts while the file is in place (a write that kept the size and
// set the modification time back still moves it), not once a rename has
// taken its name away, which moves it too.
bool Changed(const struct stat& Before, const struct stat& Now, bool CountChangeTime = true);
void LockExclusive(int Fd, const std::string& Path);
void SyncFolder(const std::string& Folder);
// A new file beside Target, "." + its name + "." + random + Suffix, open for
// writing. ".tmp": a replacement being made; ".copy": the complete copy of an
// in-place save (the one a user recovers from).
TFileDescriptor CreateBeside(const std::string& Target, const char* Suffix, mode_t Mode, std::string& Name);
// Calls the stage hook, if a test set one.
void Stage(EAtomicFileStage At);
// Reads the file again after a change by a program that took no lock.
void ReadAgain(TAtomicFile::TState& S);

// Removes a file beside the target on every way out unless released.
class TRemoveOnExit {
public:
  explicit TRemoveOnExit(std::string Path) : Name(std::move(Path)) {}
  ~TRemoveOnExit();
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;
  void Release() { Name.clear(); }

private:
  std::string Name;
};

// How a round of Replace ended.
enum class ERound {
  Done, // the file holds the new bytes
  Again, // the file changed meanwhile: merge again
  InPlace, // the rename would not keep who may read and write it: rewrite in place
};

// The rename path: a new file beside the target, flushed, given Uid, Gid,
// the old file's mode and extended attributes, locked and renamed over it
// (RenameSave.cpp).
ERound ReplaceByRename(TAtomicFile::TState& S, const std::string& New, uid_t Uid, gid_t Gid);
// The in-place path, behind a flushed complete copy (InPlaceSave.cpp).
ERound RewriteInPlace(TAtomicFile::TState& S, const std::string& New);

} // namespace linuxfile
} // namespace vireloc::common
