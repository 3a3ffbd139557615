#include "IniText.h"
#include "MacList.h"

#include "FileFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace vireloc::common;
using namespace vireloc::testsupport;

namespace {

class MacList : public TTempFolderTest {
protected:
  // The message of the save, empty on success.
  static std::string Save(const fs::path& File, const std::vector<TMacPair>& Rows)
  {
    try {
      WriteMacList(File.string(), Rows);
    } catch (const TMacListError& Error) {
      return Error.what();
    }
    return {};
  }
};

} // namespace

// The terminal's call: UTF-8 in, Latin-1 in the file; what is not UTF-8 is
// refused like a name beyond Latin-1, and shown byte by byte.
TEST_F(MacList, TakesUtf8AndWritesLatin1)
{
  const fs::path File = Dir / "mac.ini";
  ASSERT_EQ(Save(File, {{"00-0C-29-AA-BB-CC", "Hélène"}}), "");
  EXPECT_EQ(ReadBytes(File), "[mac]\r\n00-0C-29-AA-BB-CC=H\xE9l\xE8ne\r\n");

  const std::string Message = Save(File, {{"00-0C-29-AA-BB-DD", "H\xE9l\xE8ne"}});
  EXPECT_NE(Message.find("« H\\xe9l\\xe8ne »"), std::string::npos) << Message;
  EXPECT_NE(Message.find("hors Latin-1"), std::string::npos) << Message;
  EXPECT_EQ(ReadBytes(File), "[mac]\r\n00-0C-29-AA-BB-CC=H\xE9l\xE8ne\r\n");
}
