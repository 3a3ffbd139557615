/*
 * Wraps the POSIX calls from which a save is put together: links are resolved to the real target,
 * a uniquely named file is created in the same folder and written in full, and file status is
 * compared to notice foreign writes. Reads and writes carry on after a partial transfer and
 * restart when a signal interrupts them. ReadAgain renews Bytes and Status in the shared TState
 * together, so that the next Changed compares against the latest read.
 */
#include "FileSteps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace vireloc::common::linuxfile {

namespace {

std::string RandomSuffix()
{
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Suffix(12, '0');
  for (char& C : Suffix)
    C = Digits[Generator() % 16];
  return Suffix;
}

bool SameTime(const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; }

} // namespace

[[noreturn]] void ThrowIo(const std::string& What, const std::string& Path, int Error)
{
  throw TFileError(What + " " + Path + ": " + std::strerror(Error));
}

std::string DirName(const std::string& Path)
{
  const std::size_t Slash = Path.rfind('/');
  // "list" gives "." and "/list" gives "/", so a name joined to the result stays in the same
  // folder.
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

std::string FollowSymlinks(const std::string& Path)
{
  std::string Current = Path;
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat Status {};
    if (::lstat(Current.c_str(), &Status) != 0) {
      // A dangling link ends here with the missing path it points to, so the file is made there
      // and the link survives.
      if (errno == ENOENT)
        return Current;
      ThrowIo("Cannot inspect", Current, errno);
    }
    if (!S_ISLNK(Status.st_mode))
      return Current;
    // One byte more than the reported length: a link of 10 bytes gets 11, and a read that fills
    // all 11 shows that it grew meanwhile. A reported size of 0 gets 256.
    std::string Link(static_cast<std::size_t>(Status.st_size > 0 ? Status.st_size : 255) + 1, '\0');
    const ssize_t Length = ::readlink(Current.c_str(), Link.data(), Link.size());
    if (Length < 0)
      ThrowIo("Cannot read the link", Current, errno);
    if (static_cast<std::size_t>(Length) >= Link.size())
      ThrowIo("Link changed while read:", Current, EAGAIN);
    Link.resize(static_cast<std::size_t>(Length));
    // A relative link counts from the folder of the link itself: "/a/b" pointing to "c" becomes
    // "/a/c".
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
    // Reading at an explicit offset ignores the descriptor's own position, so the same descriptor
    // can be read from the start again.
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

bool Changed(const struct stat& Before, const struct stat& Now, bool CountChangeTime)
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
  // Flushing the folder makes a new or renamed entry durable, which flushing the file alone does
  // not promise. Failure here does not stop the save.
  const TFileDescriptor FolderFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd.Valid())
    (void)::fsync(FolderFd.Get());
}

TFileDescriptor CreateBeside(const std::string& Target, const char* Suffix, mode_t Mode, std::string& Name)
{
  const std::string Folder = DirName(Target);
  // Leaves room for the additions within the usual limit of 255 bytes: 1 + 200 + 1 + 12 + 5 for
  // ".copy" is 219.
  const std::string Base = BaseName(Target).substr(0, 200);
  for (int Attempt = 0;; ++Attempt) {
    Name = Folder + "/." + Base + "." + RandomSuffix() + Suffix;
    TFileDescriptor File(::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode));
    if (File.Valid())
      return File;
    // Only a name already taken is worth another random suffix; other errors, or the 101st
    // collision, end the attempt.
    if (errno != EEXIST || Attempt >= 100)
      ThrowIo("Cannot create a file in", Folder, errno);
  }
}

void Stage(EAtomicFileStage At)
{
  if (AtomicFileStageHook)
    AtomicFileStageHook(At);
}

void ReadAgain(TAtomicFile::TState& S)
{
  S.Bytes = ReadAll(S.Locked.Get(), S.Target);
  S.Status = StatusOf(S.Locked.Get(), S.Target);
}

TRemoveOnExit::~TRemoveOnExit()
{
  if (!Name.empty())
    ::unlink(Name.c_str());
}

} // namespace vireloc::common::linuxfile
