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

// Names arrive as UTF-8 (a host name from the system's resolver, decoded):
// what Latin-1 holds is saved as Latin-1, U+0080 to U+009F among it (no
// control characters: they break no line); what it cannot hold, or a real
// control character, refuses the save with its message.
TEST_F(MacList, Utf8NamesSaveAsLatin1OrAreRefused)
{
  const struct {
    const char* Name;
    const char* Saved; // nullptr: refused
    const char* Says;
  } Cases[] = {
      {"caf\xC3\xA9", "caf\xE9", ""},
      {"\xC3\x89"
       "cole",
       "\xC9"
       "cole",
       ""},
      {"pour mille \xC2\x89", "pour mille \x89", ""},
      {"\xC3\x83\xC2\x89", "\xC3\x89", ""}, // "É" once read byte by byte: two Latin-1 characters
      {"nel\xC2\x85", "nel\x85", ""},
      {"\xC5\x82\xC3\xB3"
       "d\xC5\xBA",
       nullptr, "hors Latin-1"}, // łódź
      {"euro \xE2\x82\xAC", nullptr, "hors Latin-1"},
      {"a\xED\xA0\xBD", nullptr, "hors Latin-1"}, // a lone UTF-16 surrogate, as the window hands it over
      {"tab\tulation", nullptr, "caract\xC3\xA8re de contr\xC3\xB4le"},
      {"del\x7F", nullptr, "caract\xC3\xA8re de contr\xC3\xB4le"},
  };
  int Index = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const fs::path File = Dir / ("cas" + std::to_string(Index++) + ".ini");
    const std::string Message = Save(File, {{"00-0C-29-AA-BB-CC", C.Name}});
    if (C.Saved) {
      EXPECT_EQ(Message, "");
      EXPECT_EQ(ReadIniString(ReadBytes(File), "mac", "00-0C-29-AA-BB-CC"), C.Saved);
    } else {
      EXPECT_NE(Message.find(C.Says), std::string::npos) << Message;
      EXPECT_FALSE(fs::exists(File));
    }
  }
}
