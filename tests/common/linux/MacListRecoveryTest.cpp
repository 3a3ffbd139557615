// What a save leaves beside the file when it fails or was killed: the
// complete copy of a failed in-place rewrite, named in the message; and the
// replacements of killed saves, which the next save removes.
#include "linux/AtomicFileStages.h"
#include "MacList.h"

#include "FileFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace vireloc::common;
using namespace vireloc::testsupport;

namespace {

class MacListRecovery : public TTempFolderTest {};

const std::string Existing = "; ma liste\r\n[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n";

// The file size limit, set half-way through an in-place rewrite to what was
// written so far: the rest of the rewrite fails, and so does putting the old
// (longer) bytes back.
rlim_t Limit;
void LimitFileSize(EAtomicFileStage Stage)
{
  if (Stage != EAtomicFileStage::InPlaceWritten)
    return;
  rlimit L{};
  ::getrlimit(RLIMIT_FSIZE, &L);
  L.rlim_cur = Limit;
  ::setrlimit(RLIMIT_FSIZE, &L);
}

} // namespace

TEST_F(MacListRecovery, AFailedRestoreNamesTheCompleteCopyInItsMessage)
{
  const fs::path File = Dir / "mac.ini";
  WriteBytes(File, Existing);
  ASSERT_EQ(::link(File.c_str(), (Dir / "lien.ini").c_str()), 0); // other hard links: rewritten in place
  const std::string New = Existing + "00-0C-29-AA-BB-CC=portable\r\n";
  Limit = New.size() / 2;
  ASSERT_LT(Limit, Existing.size());

  rlimit Before{};
  ::getrlimit(RLIMIT_FSIZE, &Before);
  const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
  AtomicFileStageHook = LimitFileSize;
  std::string Message;
  try {
    WriteMacList(File.string(), {{"00-0C-29-AA-BB-CC", "portable"}});
  } catch (const TMacListError& Error) {
    Message = Error.what();
  }
  AtomicFileStageHook = nullptr;
  ::setrlimit(RLIMIT_FSIZE, &Before);
  ::signal(SIGXFSZ, OldHandler);

  std::set<std::string> Left = Listing(Dir);
  Left.erase("mac.ini");
  Left.erase("lien.ini");
  ASSERT_EQ(Left.size(), 1u) << Message;
  const fs::path Copy = Dir / *Left.begin();
  EXPECT_EQ(ReadBytes(Copy), New);
  EXPECT_TRUE(Message.starts_with("Unable to write to " + File.string() + ". ")) << Message;
  EXPECT_NE(Message.find("La liste compl\xC3\xA8te est enregistr\xC3\xA9"
                         "e dans la copie " +
                         Copy.string()),
            std::string::npos)
      << Message;
}

// A killed save's replacement is removed by the next save; what is not of its
// naming, the recovery copy, and one that a process holds locked stay.
TEST_F(MacListRecovery, ASaveRemovesTheReplacementsThatKilledSavesLeft)
{
  const fs::path File = Dir / "mac.ini";
  WriteBytes(File, Existing);
  const std::set<std::string> Stale = {".mac.ini.0123456789ab.tmp", ".mac.ini.fedcba987654.tmp"};
  const std::set<std::string> Kept = {".mac.ini.0123456789ab.copy", ".mac.ini.held00000000.tmp",
                                      ".mac.ini.1234.tmp",          ".autre.ini.0123456789ab.tmp",
                                      "mac.ini.0123456789ab.tmp",   ".mac.ini.00000000000a.tmp"};
  for (const auto& Name : Stale)
    WriteBytes(Dir / Name, "[mac]\r\n");
  for (const auto& Name : Kept)
    WriteBytes(Dir / Name, "[mac]\r\n");
  // ".held…" is not of the naming (hex digits only); a well-named one held locked by a process stays.
  const int Held = ::open((Dir / ".mac.ini.00000000000a.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);

  WriteMacList(File.string(), {{"00-0C-29-AA-BB-CC", "portable"}});
  ::close(Held);
  std::set<std::string> Expected = Kept;
  Expected.insert("mac.ini");
  EXPECT_EQ(Listing(Dir), Expected);
}
