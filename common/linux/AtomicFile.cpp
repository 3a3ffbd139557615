// The replacement on POSIX: open(O_EXCL) beside the target, write, fchmod,
// fsync, rename, then fsync of the folder.
#include "AtomicFile.h"

#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

} // namespace

TAtomicFile::TAtomicFile(std::string Name) : FileName(std::move(Name)) {}

std::optional<std::string> TAtomicFile::Read()
{
  WasRead = false;
  Existed = false;
  Target = FollowSymlinks(FileName);
  // Opened for writing too: a file that may be read but not written is a
  // failure now, as it would be for a write in place.
  TFileDescriptor File(::open(Target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!File.Valid()) {
    if (errno != ENOENT)
      ThrowIo("Cannot open", Target, errno);
    WasRead = true;
    return std::nullopt;
  }
  struct stat Status {};
  if (::fstat(File.Get(), &Status) != 0)
    ThrowIo("Cannot inspect", Target, errno);
  if (!S_ISREG(Status.st_mode))
    ThrowIo("Not a regular file:", Target, EINVAL);

  std::string Bytes;
  char Buffer[65536];
  for (;;) {
    const ssize_t Read = ::read(File.Get(), Buffer, sizeof Buffer);
    if (Read < 0) {
      if (errno == EINTR)
        continue;
      ThrowIo("Cannot read", Target, errno);
    }
    if (Read == 0)
      break;
    Bytes.append(Buffer, static_cast<std::size_t>(Read));
  }
  WasRead = true;
  Existed = true;
  Mode = Status.st_mode & 07777;
  Uid = Status.st_uid;
  Gid = Status.st_gid;
  return Bytes;
}

void TAtomicFile::Replace(std::string_view Bytes)
{
  if (!WasRead)
    Read();
  const std::string Folder = DirName(Target);
  std::string Base = BaseName(Target).substr(0, 200);
  std::string TemporaryName;
  TFileDescriptor Temporary;
  for (int Attempt = 0; !Temporary.Valid(); ++Attempt) {
    TemporaryName = Folder + "/." + Base + "." + RandomSuffix() + ".tmp";
    Temporary.Reset(
        ::open(TemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Existed ? 0600 : 0666));
    if (!Temporary.Valid() && (errno != EEXIST || Attempt >= 100))
      ThrowIo("Cannot create a file in", Folder, errno);
  }

  try {
    WriteAll(Temporary.Get(), Bytes, TemporaryName);
    if (Existed) {
      // Keep the owner where allowed (root saving someone's file), then the mode.
      if (Uid != ::geteuid() || Gid != ::getegid())
        (void)::fchown(Temporary.Get(), Uid, Gid);
      if (::fchmod(Temporary.Get(), static_cast<mode_t>(Mode)) != 0)
        ThrowIo("Cannot set the mode of", TemporaryName, errno);
    }
    if (::fsync(Temporary.Get()) != 0)
      ThrowIo("Cannot flush", TemporaryName, errno);
    if (Temporary.Close() != 0)
      ThrowIo("Cannot close", TemporaryName, errno);
    if (::rename(TemporaryName.c_str(), Target.c_str()) != 0)
      ThrowIo("Cannot replace", Target, errno);
  } catch (...) {
    ::unlink(TemporaryName.c_str());
    throw;
  }

  // The rename is done; make it durable. A failure here cannot undo it.
  const TFileDescriptor FolderFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd.Valid())
    (void)::fsync(FolderFd.Get());
}

} // namespace vireloc::common
