// The rename path of a save on Linux: the new bytes go to a file beside the
// target (O_EXCL), flushed, given the owner, group, mode and extended
// attributes (ACLs among them) of the old one, locked too, and renamed over
// it. Where the owner cannot be given (the saver does not own the file) or
// an attribute cannot be set, the save turns to the in-place path.
#include "FileSteps.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vireloc::common::linuxfile {
namespace {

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

} // namespace

ERound ReplaceByRename(TAtomicFile::TState& S, const std::string& New, uid_t Uid, gid_t Gid)
{
  const std::string& Target = S.Target;
  std::string TemporaryName;
  TFileDescriptor Temporary = CreateBeside(Target, ".tmp", S.Created ? 0666 : 0600, TemporaryName);
  TRemoveOnExit Remove(TemporaryName);
  WriteAll(Temporary.Get(), New, TemporaryName);
  if (!S.Created) {
    // The owner first (a change of owner clears set-id bits), then the
    // mode, then the attributes (an access ACL sets the group bits back).
    if ((Uid != ::geteuid() || Gid != ::getegid()) && ::fchown(Temporary.Get(), Uid, Gid) != 0) {
      if (errno != EPERM)
        ThrowIo("Cannot set the owner of", TemporaryName, errno);
      return ERound::InPlace; // only the owner (or root) can give the file to its owner
    }
    if (::fchmod(Temporary.Get(), S.Status.st_mode & 07777) != 0)
      ThrowIo("Cannot set the mode of", TemporaryName, errno);
    if (!CopyXattrs(S.Locked.Get(), Temporary.Get()))
      return ERound::InPlace;
  }
  // Savers that waited for the old file's lock will find this one and
  // wait for it in turn.
  LockExclusive(Temporary.Get(), TemporaryName);
  if (::fsync(Temporary.Get()) != 0)
    ThrowIo("Cannot flush", TemporaryName, errno);
  if (Changed(S.Status, StatusOf(S.Locked.Get(), Target))) {
    ReadAgain(S);
    return ERound::Again;
  }
  if (::rename(TemporaryName.c_str(), Target.c_str()) != 0)
    ThrowIo("Cannot replace", Target, errno);
  Remove.Release();
  SyncFolder(DirName(Target));
  // A program that had the old file open may have written to it after
  // the check: merge what it holds now into the new file.
  const struct stat After = StatusOf(S.Locked.Get(), Target);
  if (S.Created || !Changed(S.Status, After, false))
    return ERound::Done;
  S.Bytes = ReadAll(S.Locked.Get(), Target);
  S.Locked = std::move(Temporary);
  S.Status = StatusOf(S.Locked.Get(), Target);
  return ERound::Again;
}

} // namespace vireloc::common::linuxfile
