// The save on Linux. The lock is flock(2) on the file itself (LockAndRead): a saver opens
// the path, locks what it opened, then checks that the path still names that
// file (a save before it may have renamed a new one into place) and starts
// again if not; a missing file is first created empty so that there is
// something to lock. The new bytes go to a file beside the target and are
// renamed over it (RenameSave.cpp); where that would not keep who may read
// and write it (another owner, other hard links), the file is rewritten in
// place behind a flushed complete copy (InPlaceSave.cpp).
// Just before the rename or the write in place, the old file's size and
// times are compared with what was read: a change by a program that took no
// lock is read and merged again.
#include "AtomicFile.h"

#include "FileSteps.h"
#include "LockAndRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace vireloc::common {

using namespace linuxfile;

namespace {

// Removes the replacements ("." + name + "." + 12 hex digits + ".tmp") that a
// killed save of Target left beside it: called with Target's save lock held,
// so no save of Target is making one; a file that some process holds locked,
// or that belongs to another user, is left alone. Best effort: a folder that
// cannot be read is simply not cleaned.
void RemoveStaleTemporaries(const std::string& Target)
{
  // Appended, not "." + …: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string Prefix = ".";
  Prefix += BaseName(Target).substr(0, 200);
  Prefix += '.';
  TFileDescriptor Folder(::open(DirName(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Folder.Valid())
    return;
  DIR* Listing = ::fdopendir(::dup(Folder.Get()));
  if (Listing == nullptr)
    return;
  std::vector<std::string> Stale;
  while (const dirent* Entry = ::readdir(Listing)) {
    const std::string_view Name = Entry->d_name;
    if (!Name.starts_with(Prefix) || !Name.ends_with(".tmp") || Name.size() != Prefix.size() + 12 + 4)
      continue;
    const std::string_view Random = Name.substr(Prefix.size(), 12);
    if (Random.find_first_not_of("0123456789abcdef") == std::string_view::npos)
      Stale.emplace_back(Name);
  }
  ::closedir(Listing);
  for (const std::string& Name : Stale) {
    TFileDescriptor File(::openat(Folder.Get(), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat Status {};
    if (!File.Valid() || ::fstat(File.Get(), &Status) != 0 || !S_ISREG(Status.st_mode) ||
        Status.st_uid != ::geteuid() || ::flock(File.Get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    ::unlinkat(Folder.Get(), Name.c_str(), 0);
  }
}

} // namespace

void (*AtomicFileStageHook)(EAtomicFileStage Stage) = nullptr;

TAtomicFile::TState::~TState()
{
  // A file made only to be locked goes again, if the path still names it.
  struct stat Now {};
  if (Created && Locked.Valid() && ::stat(Target.c_str(), &Now) == 0 && Now.st_ino == Status.st_ino &&
      Now.st_dev == Status.st_dev && Now.st_size == 0)
    ::unlink(Target.c_str());
}

TAtomicFile::TAtomicFile(std::string Name) : FileName(std::move(Name)) {}

TAtomicFile::~TAtomicFile() = default;

std::optional<std::string> TAtomicFile::Read()
{
  State.reset();
  // The platform's steps of LockAndRead.
  struct TSteps {
    const std::string& Path;

    bool Open(TState& Next)
    {
      Next.Target = FollowSymlinks(Path);
      Next.Locked.Reset(::open(Next.Target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (Next.Locked.Valid())
        return true;
      if (errno != ENOENT)
        ThrowIo("Cannot open", Next.Target, errno);
      return false;
    }
    bool Create(TState& Next)
    {
      Next.Locked.Reset(::open(Next.Target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
      if (Next.Locked.Valid())
        return true;
      if (errno != EEXIST)
        ThrowIo("Cannot create", Next.Target, errno);
      return false;
    }
    void Lock(TState& Next)
    {
      if (!S_ISREG(StatusOf(Next.Locked.Get(), Next.Target).st_mode))
        ThrowIo("Not a regular file:", Next.Target, EINVAL);
      LockExclusive(Next.Locked.Get(), Next.Target);
      Next.Status = StatusOf(Next.Locked.Get(), Next.Target);
    }
    bool StillNamed(TState& Next)
    {
      struct stat Named {};
      return ::stat(Next.Target.c_str(), &Named) == 0 && Named.st_ino == Next.Status.st_ino &&
             Named.st_dev == Next.Status.st_dev;
    }
    std::string ReadAll(TState& Next) { return linuxfile::ReadAll(Next.Locked.Get(), Next.Target); }
  } Steps{FileName};
  State = LockAndRead<TState>(Steps);
  if (!State)
    ThrowIo("Cannot lock", FileName, EAGAIN);
  return State->Bytes;
}

void TAtomicFile::Replace(const std::function<std::string(const std::optional<std::string>& Current)>& Merge)
{
  if (!State)
    Read();
  const std::unique_ptr<TState> S = std::move(State); // the lock goes with it, however this ends
  const uid_t Uid = S->Status.st_uid;
  const gid_t Gid = S->Status.st_gid;
  RemoveStaleTemporaries(S->Target);

  for (int Round = 0; Round < 100; ++Round) {
    const std::string New = Merge(S->Bytes);
    // Other hard links would keep the old bytes after a rename.
    ERound Outcome = !S->Created && S->Status.st_nlink > 1 ? ERound::InPlace : ReplaceByRename(*S, New, Uid, Gid);
    if (Outcome == ERound::InPlace)
      Outcome = RewriteInPlace(*S, New);
    if (Outcome == ERound::Done)
      return;
  }
  ThrowIo("Cannot replace", S->Target, EAGAIN);
}

} // namespace vireloc::common
