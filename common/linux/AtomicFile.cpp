// The save on Linux. The lock is flock(2) on the file itself: a saver opens
// the path, locks what it opened, then checks that the path still names that
// file (a save before it may have renamed a new one into place) and starts
// again if not; a missing file is first created empty so that there is
// something to lock. The new bytes go to a file beside the target (O_EXCL),
// flushed, given the owner, group, mode and extended attributes (ACLs among
// them) of the old one, locked too, and renamed over it. Where the owner
// cannot be given (the saver does not own the file) or the file has other hard
// links, it is rewritten in place instead, behind a flushed complete copy.
// Just before the rename or the write in place, the old file's size and
// times are compared with what was read: a change by a program that took no
// lock is read and merged again.
#include "AtomicFile.h"

#include "AtomicFileStages.h"
#include "FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace vireloc::common {
namespace {

[[noreturn]] void ThrowIo(const std::string& What, const std::string& Path, int Error)
{
  throw TFileError(What + " " + Path + ": " + std::strerror(Error));
}

std::string DirName(const std::string& Path)
{
  const std::size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos)
    return ".";
  if (Slash == 0)
    return "/";
  return Path.substr(0, Slash);
}

std::string BaseName(const std::string& Path)
{
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Follows symlinks (also dangling ones) to the path that is to be replaced.
std::string FollowSymlinks(const std::string& Path)
{
  std::string Current = Path;
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat Status {};
    if (::lstat(Current.c_str(), &Status) != 0) {
      if (errno == ENOENT)
        return Current;
      ThrowIo("Cannot inspect", Current, errno);
    }
    if (!S_ISLNK(Status.st_mode))
      return Current;
    std::string Link(static_cast<std::size_t>(Status.st_size > 0 ? Status.st_size : 255) + 1, '\0');
    const ssize_t Length = ::readlink(Current.c_str(), Link.data(), Link.size());
    if (Length < 0)
      ThrowIo("Cannot read the link", Current, errno);
    if (static_cast<std::size_t>(Length) >= Link.size())
      ThrowIo("Link changed while read:", Current, EAGAIN);
    Link.resize(static_cast<std::size_t>(Length));
    Current = Link.starts_with('/') ? Link : DirName(Current) + "/" + Link;
  }
  ThrowIo("Too many levels of links at", Path, ELOOP);
}

void WriteAll(int Fd, std::string_view Bytes, const std::string& Path)
{
  while (!Bytes.empty()) {
    const ssize_t Written = ::write(Fd, Bytes.data(), Bytes.size());
    if (Written < 0) {
      if (errno == EINTR)
        continue;
      ThrowIo("Cannot write", Path, errno);
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
}

std::string RandomSuffix()
{
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Suffix(12, '0');
  for (char& C : Suffix)
    C = Digits[Generator() % 16];
  return Suffix;
}

void PWriteAll(int Fd, std::string_view Bytes, off_t At, const std::string& Path)
{
  while (!Bytes.empty()) {
    const ssize_t Written = ::pwrite(Fd, Bytes.data(), Bytes.size(), At);
    if (Written < 0) {
      if (errno == EINTR)
        continue;
      ThrowIo("Cannot write", Path, errno);
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
    At += Written;
  }
}

std::string ReadAll(int Fd, const std::string& Path)
{
  std::string Bytes;
  char Buffer[65536];
  for (off_t At = 0;;) {
    const ssize_t Read = ::pread(Fd, Buffer, sizeof Buffer, At);
    if (Read < 0) {
      if (errno == EINTR)
        continue;
      ThrowIo("Cannot read", Path, errno);
    }
    if (Read == 0)
      return Bytes;
    Bytes.append(Buffer, static_cast<std::size_t>(Read));
    At += Read;
  }
}

struct stat StatusOf(int Fd, const std::string& Path)
{
  struct stat Status {};
  if (::fstat(Fd, &Status) != 0)
    ThrowIo("Cannot inspect", Path, errno);
  return Status;
}

bool SameTime(const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; }

// Whether a file's content may differ from when Before was taken. The change
// time also counts while the file is in place (a write that kept the size and
// set the modification time back still moves it), not once a rename has
// taken its name away, which moves it too.
bool Changed(const struct stat& Before, const struct stat& Now, bool CountChangeTime = true)
{
  return Before.st_size != Now.st_size || !SameTime(Before.st_mtim, Now.st_mtim) ||
         (CountChangeTime && !SameTime(Before.st_ctim, Now.st_ctim));
}

void LockExclusive(int Fd, const std::string& Path)
{
  while (::flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR)
      ThrowIo("Cannot lock", Path, errno);
}

void SyncFolder(const std::string& Folder)
{
  const TFileDescriptor FolderFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd.Valid())
    (void)::fsync(FolderFd.Get());
}

std::vector<std::string> XattrNames(int Fd)
{
  std::vector<std::string> Names;
  for (;;) {
    const ssize_t Size = ::flistxattr(Fd, nullptr, 0);
    if (Size <= 0)
      return Names; // none, or not supported by the file system
    std::string List(static_cast<std::size_t>(Size), '\0');
    const ssize_t Got = ::flistxattr(Fd, List.data(), List.size());
    if (Got < 0) {
      if (errno == ERANGE)
        continue;
      return Names;
    }
    for (std::size_t At = 0; At < static_cast<std::size_t>(Got);) {
      const std::size_t End = List.find('\0', At);
      Names.push_back(List.substr(At, End - At));
      At = End + 1;
    }
    return Names;
  }
}

// Gives To exactly the extended attributes of From (ACLs among them). False
// when the system refuses one (a trusted.* or security.* name, for instance).
bool CopyXattrs(int From, int To)
{
  const std::vector<std::string> Wanted = XattrNames(From);
  for (const std::string& Name : XattrNames(To))
    if (std::find(Wanted.begin(), Wanted.end(), Name) == Wanted.end() && ::fremovexattr(To, Name.c_str()) != 0)
      return false;
  for (const std::string& Name : Wanted) {
    std::string Value;
    for (;;) {
      const ssize_t Size = ::fgetxattr(From, Name.c_str(), nullptr, 0);
      if (Size < 0)
        return false;
      Value.resize(static_cast<std::size_t>(Size));
      const ssize_t Got = ::fgetxattr(From, Name.c_str(), Value.data(), Value.size());
      if (Got >= 0) {
        Value.resize(static_cast<std::size_t>(Got));
        break;
      }
      if (errno != ERANGE)
        return false;
    }
    if (::fsetxattr(To, Name.c_str(), Value.data(), Value.size(), 0) != 0)
      return false;
  }
  return true;
}

// A new file beside Target, "." + its name + "." + random + Suffix, open for
// writing. ".tmp": a replacement being made; ".copy": the complete copy of an
// in-place save (the one a user recovers from).
TFileDescriptor CreateBeside(const std::string& Target, const char* Suffix, mode_t Mode, std::string& Name)
{
  const std::string Folder = DirName(Target);
  const std::string Base = BaseName(Target).substr(0, 200);
  for (int Attempt = 0;; ++Attempt) {
    Name = Folder + "/." + Base + "." + RandomSuffix() + Suffix;
    TFileDescriptor File(::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode));
    if (File.Valid())
      return File;
    if (errno != EEXIST || Attempt >= 100)
      ThrowIo("Cannot create a file in", Folder, errno);
  }
}

void Stage(EAtomicFileStage At)
{
  if (AtomicFileStageHook)
    AtomicFileStageHook(At);
}

// Removes the replacements ("." + name + "." + 12 hex digits + ".tmp") that a
// killed save of Target left beside it: called with Target's save lock held,
// so no save of Target is making one; a file that some process holds locked,
// or that belongs to another user, is left alone. Best effort: a folder that
// cannot be read is simply not cleaned.
void RemoveStaleTemporaries(const std::string& Target)
{
  const std::string Prefix = "." + BaseName(Target).substr(0, 200) + ".";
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

// Removes a file beside the target on every way out unless released.
class TRemoveOnExit {
public:
  explicit TRemoveOnExit(std::string Path) : Name(std::move(Path)) {}
  ~TRemoveOnExit()
  {
    if (!Name.empty())
      ::unlink(Name.c_str());
  }
  TRemoveOnExit(const TRemoveOnExit&) = delete;
  TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;
  void Release() { Name.clear(); }

private:
  std::string Name;
};

} // namespace

void (*AtomicFileStageHook)(EAtomicFileStage Stage) = nullptr;

struct TAtomicFile::TState {
  std::string Target; // FileName with symlinks followed
  TFileDescriptor Locked; // the file that the path names, flock'ed
  bool Created = false; // Locked is the empty file made to hold the lock
  struct stat Status {}; // Locked's, when its bytes were read
  std::optional<std::string> Bytes; // what it held; none: no file

  ~TState()
  {
    // A file made only to be locked goes again, if the path still names it.
    struct stat Now {};
    if (Created && Locked.Valid() && ::stat(Target.c_str(), &Now) == 0 && Now.st_ino == Status.st_ino &&
        Now.st_dev == Status.st_dev && Now.st_size == 0)
      ::unlink(Target.c_str());
  }
};

TAtomicFile::TAtomicFile(std::string Name) : FileName(std::move(Name)) {}

TAtomicFile::~TAtomicFile() = default;

std::optional<std::string> TAtomicFile::Read()
{
  State.reset();
  for (int Attempt = 0; Attempt < 1000; ++Attempt) {
    auto Next = std::make_unique<TState>();
    Next->Target = FollowSymlinks(FileName);
    const std::string& Target = Next->Target;
    Next->Locked.Reset(::open(Target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!Next->Locked.Valid()) {
      if (errno != ENOENT)
        ThrowIo("Cannot open", Target, errno);
      Next->Locked.Reset(::open(Target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
      if (!Next->Locked.Valid()) {
        if (errno == EEXIST)
          continue;
        ThrowIo("Cannot create", Target, errno);
      }
      Next->Created = true;
    }
    if (!S_ISREG(StatusOf(Next->Locked.Get(), Target).st_mode))
      ThrowIo("Not a regular file:", Target, EINVAL);
    LockExclusive(Next->Locked.Get(), Target);
    // Another save may have put a new file in place, or removed the one it
    // made to lock, while this one waited: then the lock holds nothing.
    Next->Status = StatusOf(Next->Locked.Get(), Target);
    struct stat Named {};
    if (::stat(Target.c_str(), &Named) != 0 || Named.st_ino != Next->Status.st_ino ||
        Named.st_dev != Next->Status.st_dev) {
      Next->Created = false; // not ours to remove any more
      continue;
    }
    if (!Next->Created)
      Next->Bytes = ReadAll(Next->Locked.Get(), Target);
    State = std::move(Next);
    return State->Bytes;
  }
  ThrowIo("Cannot lock", FileName, EAGAIN);
}

void TAtomicFile::Replace(std::string_view Bytes)
{
  Replace([Bytes](const std::optional<std::string>&) { return std::string(Bytes); });
}

void TAtomicFile::Replace(const std::function<std::string(const std::optional<std::string>& Current)>& Merge)
{
  if (!State)
    Read();
  const std::unique_ptr<TState> S = std::move(State); // the lock goes with it, however this ends
  const std::string& Target = S->Target;
  const std::string Folder = DirName(Target);
  const uid_t Uid = S->Status.st_uid;
  const gid_t Gid = S->Status.st_gid;
  RemoveStaleTemporaries(Target);

  for (int Round = 0; Round < 100; ++Round) {
    const std::string New = Merge(S->Bytes);
    bool InPlace = !S->Created && S->Status.st_nlink > 1;

    if (!InPlace) {
      std::string TemporaryName;
      TFileDescriptor Temporary = CreateBeside(Target, ".tmp", S->Created ? 0666 : 0600, TemporaryName);
      TRemoveOnExit Remove(TemporaryName);
      WriteAll(Temporary.Get(), New, TemporaryName);
      if (!S->Created) {
        // The owner first (a change of owner clears set-id bits), then the
        // mode, then the attributes (an access ACL sets the group bits back).
        if ((Uid != ::geteuid() || Gid != ::getegid()) && ::fchown(Temporary.Get(), Uid, Gid) != 0) {
          if (errno != EPERM)
            ThrowIo("Cannot set the owner of", TemporaryName, errno);
          InPlace = true; // only the owner (or root) can give the file to its owner
        }
        if (!InPlace && ::fchmod(Temporary.Get(), S->Status.st_mode & 07777) != 0)
          ThrowIo("Cannot set the mode of", TemporaryName, errno);
        if (!InPlace && !CopyXattrs(S->Locked.Get(), Temporary.Get()))
          InPlace = true;
      }
      if (!InPlace) {
        // Savers that waited for the old file's lock will find this one and
        // wait for it in turn.
        LockExclusive(Temporary.Get(), TemporaryName);
        if (::fsync(Temporary.Get()) != 0)
          ThrowIo("Cannot flush", TemporaryName, errno);
        const struct stat Now = StatusOf(S->Locked.Get(), Target);
        if (Changed(S->Status, Now)) {
          S->Bytes = ReadAll(S->Locked.Get(), Target);
          S->Status = StatusOf(S->Locked.Get(), Target);
          continue;
        }
        if (::rename(TemporaryName.c_str(), Target.c_str()) != 0)
          ThrowIo("Cannot replace", Target, errno);
        Remove.Release();
        SyncFolder(Folder);
        // A program that had the old file open may have written to it after
        // the check: merge what it holds now into the new file.
        const struct stat After = StatusOf(S->Locked.Get(), Target);
        if (S->Created || !Changed(S->Status, After, false))
          return;
        S->Bytes = ReadAll(S->Locked.Get(), Target);
        S->Locked = std::move(Temporary);
        S->Status = StatusOf(S->Locked.Get(), Target);
        continue;
      }
    }

    // In place: first a complete copy beside it, flushed, so that a stop
    // while the file is rewritten leaves that copy.
    std::string CopyName;
    TFileDescriptor Copy = CreateBeside(Target, ".copy", 0600, CopyName);
    TRemoveOnExit Remove(CopyName);
    WriteAll(Copy.Get(), New, CopyName);
    if (::fsync(Copy.Get()) != 0)
      ThrowIo("Cannot flush", CopyName, errno);
    SyncFolder(Folder);
    Stage(EAtomicFileStage::CopyFlushed);
    if (Changed(S->Status, StatusOf(S->Locked.Get(), Target))) {
      S->Bytes = ReadAll(S->Locked.Get(), Target);
      S->Status = StatusOf(S->Locked.Get(), Target);
      continue;
    }
    const int Fd = S->Locked.Get();
    const std::string Old = S->Bytes.value_or(std::string());
    try {
      // Written over the old bytes before the length is cut, so that a full
      // disk fails before anything is lost beyond what the copy holds.
      const std::size_t Half = New.size() / 2;
      PWriteAll(Fd, std::string_view(New).substr(0, Half), 0, Target);
      Stage(EAtomicFileStage::InPlaceWritten);
      PWriteAll(Fd, std::string_view(New).substr(Half), static_cast<off_t>(Half), Target);
      if (::ftruncate(Fd, static_cast<off_t>(New.size())) != 0)
        ThrowIo("Cannot write", Target, errno);
      if (::fsync(Fd) != 0)
        ThrowIo("Cannot flush", Target, errno);
    } catch (const TFileError&) {
      // Put the old bytes back; it needs no room the file did not have.
      try {
        PWriteAll(Fd, Old, 0, Target);
        if (::ftruncate(Fd, static_cast<off_t>(Old.size())) != 0 || ::fsync(Fd) != 0)
          throw TFileError("");
      } catch (const TFileError&) {
        Remove.Release(); // the copy is then the only whole version: keep it
        throw TFileError("Cannot write " + Target + "; the saved list is complete in " + CopyName, CopyName);
      }
      throw;
    }
    return; // the copy goes now
  }
  ThrowIo("Cannot replace", Target, EAGAIN);
}

} // namespace vireloc::common
