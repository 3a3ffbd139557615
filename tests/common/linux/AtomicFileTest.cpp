// The ini file on disk under real processes: concurrent saves, appends by a
// program that takes no lock, owners and links kept, and a stop mid-save.
#include "IniFile.h"
#include "linux/AtomicFileStages.h"

#include "FileFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace vireloc::common;
using namespace vireloc::testsupport;

namespace {

bool Holds(const std::string& Bytes, const std::string& Line)
{
  return Bytes.find("\r\n" + Line + "\r\n") != std::string::npos;
}

void SaveOne(const fs::path& File, const std::string& Key, const std::string& Value)
{
  TIniFile Ini(File.string());
  Ini.WriteString("mac", Key, Value);
  Ini.UpdateFile();
}

// Runs Body in a child process once Go is released; gives the child's id.
// The child's exit code is 0 when Body returned, 1 when it threw.
pid_t Child(const int (&Go)[2], const std::function<void()>& Body)
{
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Go[1]);
    const int GoFd = Go[0];
    char Byte;
    (void)!::read(GoFd, &Byte, 1);
    try {
      Body();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  return Pid;
}

int ExitCode(pid_t Pid)
{
  int Status = 0;
  if (::waitpid(Pid, &Status, 0) != Pid)
    return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// A pipe whose write end, closed, releases every child waiting on it at once.
struct TStartLine {
  int Fds[2] = {-1, -1};
  TStartLine() { EXPECT_EQ(::pipe(Fds), 0); }
  ~TStartLine()
  {
    Release();
    ::close(Fds[0]);
  }
  void Release()
  {
    if (Fds[1] >= 0)
      ::close(std::exchange(Fds[1], -1));
  }
};

class AtomicFile : public TTempFolderTest {
protected:
  void SetUp() override
  {
    TTempFolderTest::SetUp();
    File = Dir / "mac.ini";
  }
  fs::path File;
};

} // namespace

// Two processes save a different entry into one file at the same instant,
// 200 times over: both entries are always there.
TEST_F(AtomicFile, SimultaneousSavesOfTwoProcessesLoseNothing)
{
  WriteBytes(File, "[mac]\r\n00-00-00-00-00-01=a\r\n");
  int Lost = 0;
  for (int Pair = 0; Pair < 200; ++Pair) {
    TStartLine Go;
    const std::string KeyA = "aa-" + std::to_string(Pair), KeyB = "bb-" + std::to_string(Pair);
    const pid_t A = Child(Go.Fds, [&] { SaveOne(File, KeyA, "un"); });
    const pid_t B = Child(Go.Fds, [&] { SaveOne(File, KeyB, "deux"); });
    Go.Release();
    ASSERT_EQ(ExitCode(A), 0);
    ASSERT_EQ(ExitCode(B), 0);
    const std::string Bytes = ReadBytes(File);
    Lost += !Holds(Bytes, KeyA + "=un") + !Holds(Bytes, KeyB + "=deux");
  }
  EXPECT_EQ(Lost, 0);
  EXPECT_TRUE(Holds(ReadBytes(File), "00-00-00-00-00-01=a"));
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}

// Another program appends to the file without a lock while a save of a large
// file is under way: the save merges the appended line in.
TEST_F(AtomicFile, AnAppendDuringASaveIsKept)
{
  std::string Large = "[mac]\r\n";
  for (int I = 0; I < 65536; ++I)
    Large += "k" + std::to_string(I) + "=v\r\n";
  WriteBytes(File, Large);
  const auto Started = std::chrono::steady_clock::now();
  SaveOne(File, "mesure", "x");
  const auto SaveTime = std::chrono::steady_clock::now() - Started;

  std::mt19937 Random(12);
  int Lost = 0;
  for (int Run = 0; Run < 20; ++Run) {
    const auto Delay = std::chrono::duration_cast<std::chrono::microseconds>(SaveTime) *
                       std::uniform_int_distribution<int>(0, 100)(Random) / 100;
    const std::string Saved = "save" + std::to_string(Run) + "=s", Appended = "ajout" + std::to_string(Run) + "=a";
    TStartLine Go;
    const pid_t Saver = Child(Go.Fds, [&] { SaveOne(File, "save" + std::to_string(Run), "s"); });
    const pid_t Appender = Child(Go.Fds, [&] {
      std::this_thread::sleep_for(Delay);
      const int Fd = ::open(File.c_str(), O_WRONLY | O_APPEND);
      const std::string Line = Appended + "\r\n";
      if (Fd < 0 || ::write(Fd, Line.data(), Line.size()) != static_cast<ssize_t>(Line.size()))
        throw std::runtime_error("append");
      ::close(Fd);
    });
    Go.Release();
    ASSERT_EQ(ExitCode(Saver), 0);
    ASSERT_EQ(ExitCode(Appender), 0);
    const std::string Bytes = ReadBytes(File);
    Lost += !Holds(Bytes, Saved) + !Holds(Bytes, Appended);
  }
  EXPECT_EQ(Lost, 0);
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}

// A file with another hard link is rewritten in place: both names stay one
// file with the new content.
TEST_F(AtomicFile, AHardLinkedFileStaysOneFile)
{
  WriteBytes(File, "[mac]\r\nk=v\r\n");
  const fs::path Other = Dir / "lien.ini";
  ASSERT_EQ(::link(File.c_str(), Other.c_str()), 0);
  SaveOne(File, "n", "w");
  struct stat A {
  }, B{};
  ASSERT_EQ(::stat(File.c_str(), &A), 0);
  ASSERT_EQ(::stat(Other.c_str(), &B), 0);
  EXPECT_EQ(A.st_ino, B.st_ino);
  EXPECT_EQ(A.st_nlink, 2u);
  EXPECT_EQ(ReadBytes(Other), "[mac]\r\nk=v\r\nn=w\r\n");
  EXPECT_EQ(Listing(Dir), (std::set<std::string>{"lien.ini", "mac.ini"}));
}

// Extended attributes (ACLs are stored as one) go over to the new file.
TEST_F(AtomicFile, ExtendedAttributesAreKept)
{
  WriteBytes(File, "[mac]\r\nk=v\r\n");
  if (::setxattr(File.c_str(), "user.vireloc", "gardé", 6, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on this file system";
  if (std::system(("setfacl -m u:65534:r " + File.string() + " 2>/dev/null").c_str()) != 0)
    std::cerr << "setfacl missing: the ACL is not checked\n";
  const ssize_t AclSize = ::getxattr(File.c_str(), "system.posix_acl_access", nullptr, 0);
  std::string Acl(AclSize > 0 ? static_cast<std::size_t>(AclSize) : 0, '\0');
  if (AclSize > 0) {
    ASSERT_EQ(::getxattr(File.c_str(), "system.posix_acl_access", Acl.data(), Acl.size()), AclSize);
  }
  struct stat Before {};
  ASSERT_EQ(::stat(File.c_str(), &Before), 0);

  SaveOne(File, "n", "w");
  char Value[16] = {};
  EXPECT_EQ(::getxattr(File.c_str(), "user.vireloc", Value, sizeof Value), 6);
  EXPECT_STREQ(Value, "gardé");
  if (AclSize > 0) {
    std::string After(Acl.size(), '\0');
    EXPECT_EQ(::getxattr(File.c_str(), "system.posix_acl_access", After.data(), After.size()), AclSize);
    EXPECT_EQ(After, Acl);
  }
  struct stat Now {};
  ASSERT_EQ(::stat(File.c_str(), &Now), 0);
  EXPECT_EQ(Now.st_mode, Before.st_mode);
  EXPECT_EQ(ReadBytes(File), "[mac]\r\nk=v\r\nn=w\r\n");
}

// A member of the file's group saves a file someone else owns: owner, group
// and mode stay, and nothing is left beside it.
TEST_F(AtomicFile, AGroupMembersSaveKeepsOwnerGroupAndMode)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  const uid_t Owner = 4242, Saver = 65534;
  const gid_t Group = 4343;
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  WriteBytes(File, "[mac]\r\nk=v\r\n");
  ASSERT_EQ(::chown(File.c_str(), Owner, Group), 0);
  ASSERT_EQ(::chmod(File.c_str(), 0664), 0);

  TStartLine Go;
  const pid_t Pid = Child(Go.Fds, [&] {
    if (::setgroups(1, &Group) != 0 || ::setgid(Saver) != 0 || ::setuid(Saver) != 0)
      throw std::runtime_error("cannot become the saver");
    SaveOne(File, "n", "w");
  });
  Go.Release();
  ASSERT_EQ(ExitCode(Pid), 0);
  struct stat Now {};
  ASSERT_EQ(::stat(File.c_str(), &Now), 0);
  EXPECT_EQ(Now.st_uid, Owner);
  EXPECT_EQ(Now.st_gid, Group);
  EXPECT_EQ(Now.st_mode & 07777, 0664u);
  EXPECT_EQ(ReadBytes(File), "[mac]\r\nk=v\r\nn=w\r\n");
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}

namespace {
EAtomicFileStage StopAt;
void KillSelfAt(EAtomicFileStage Stage)
{
  if (Stage == StopAt)
    ::raise(SIGKILL);
}
} // namespace

// A save in place killed after its copy was flushed, or half-way through the
// rewrite: the old file is whole, or the complete new bytes lie beside it.
TEST_F(AtomicFile, AStopMidSaveLeavesACompleteFile)
{
  const std::string Old = "[mac]\r\nk=v\r\n", New = "[mac]\r\nk=v\r\nn=w\r\n";
  for (const EAtomicFileStage Stage : {EAtomicFileStage::CopyFlushed, EAtomicFileStage::InPlaceWritten}) {
    SCOPED_TRACE(static_cast<int>(Stage));
    for (const auto& Entry : fs::directory_iterator(Dir))
      fs::remove(Entry.path());
    WriteBytes(File, Old);
    ASSERT_EQ(::link(File.c_str(), (Dir / "lien.ini").c_str()), 0); // forces the save in place
    StopAt = Stage;
    TStartLine Go;
    const pid_t Pid = Child(Go.Fds, [&] {
      AtomicFileStageHook = KillSelfAt;
      SaveOne(File, "n", "w");
    });
    Go.Release();
    ASSERT_EQ(ExitCode(Pid), 128 + SIGKILL);

    std::set<std::string> Names = Listing(Dir);
    Names.erase("mac.ini");
    Names.erase("lien.ini");
    ASSERT_EQ(Names.size(), 1u);
    const std::string Copy = *Names.begin();
    EXPECT_TRUE(Copy.starts_with(".mac.ini.") && Copy.ends_with(".copy")) << Copy;
    EXPECT_EQ(ReadBytes(Dir / Copy), New);
    if (Stage == EAtomicFileStage::CopyFlushed) {
      EXPECT_EQ(ReadBytes(File), Old);
    }
    // The user's recovery: the copy's bytes into the file (cp keeps the
    // file's owners), the copy removed. The lock went with the killed
    // process, so the next save goes through.
    WriteBytes(File, ReadBytes(Dir / Copy));
    fs::remove(Dir / Copy);
    SaveOne(File, "m", "x");
    EXPECT_EQ(ReadBytes(Dir / "lien.ini"), New + "m=x\r\n");
  }
}
