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
  // The message of the save (its failure, or the rows it left out), empty
  // when it saved every row.
  static std::string Save(const fs::path& File, const std::vector<TMacPair>& Rows)
  {
    try {
      return WriteMacList(File.string(), Rows).Message;
    } catch (const TMacListError& Error) {
      return Error.what();
    }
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

// Rows the file cannot hold are left out and named in one message; every
// other row is saved, and what the file held stays as it was, the entry of a
// row left out among it.
TEST_F(MacList, SavesEveryOtherRowAndNamesTheRowsLeftOut)
{
  const fs::path File = Dir / "mac.ini";
  const std::string Before = "; liste\r\n[mac]\r\n00-0C-29-00-00-02=ancien\r\n[autre]\r\nk=v\r\n";
  WriteBytes(File, Before);
  const std::vector<TMacPair> Rows = {
      {"00-0C-29-00-00-01", "serveur"},    {"00-0C-29-00-00-02", "\xE6\x9D\xB1\xE4\xBA\xAC"}, // 東京
      {"00-0C-29-00-00-03", "imprimante"}, {"00-0C-29-00-00-04", "nom\r\n00-0C-29-00-00-01=vol"},
      {"00-0C-29-00-00-05", ""}, // no name: skipped, not left out
      {"00-0C-29-00-00-6", "court"},
  };
  const TMacListSaved Saved = WriteMacList(File.string(), Rows);
  EXPECT_EQ(ReadBytes(File), "; liste\r\n[mac]\r\n00-0C-29-00-00-02=ancien\r\n00-0C-29-00-00-01=serveur\r\n"
                             "00-0C-29-00-00-03=imprimante\r\n[autre]\r\nk=v\r\n");
  EXPECT_EQ(Saved.Written, 2U);
  ASSERT_EQ(Saved.LeftOut.size(), 3U);
  EXPECT_EQ(Saved.LeftOut[0].Index, 1U);
  EXPECT_EQ(Saved.LeftOut[1].Index, 3U);
  EXPECT_EQ(Saved.LeftOut[2].Index, 5U);
  const std::string Window = Saved.Message;
  EXPECT_EQ(Window.rfind("La liste a été enregistrée dans " + File.string() + ", sauf 3 lignes :\n- ", 0), 0U)
      << Window;
  for (const char* Says : {"« 東京 » de l'adresse Mac 00-0C-29-00-00-02 contient des caractères que le fichier ne "
                           "peut pas contenir (hors Latin-1).",
                           "« nom\\r\\n00-0C-29-00-00-01=vol » de l'adresse Mac 00-0C-29-00-00-04 contient un saut",
                           "l'adresse Mac « 00-0C-29-00-00-6 » n'est pas au format"})
    EXPECT_NE(Window.find(Says), std::string::npos) << Says << "\n" << Window;
  EXPECT_TRUE(Window.ends_with("\nCorrigez ces lignes puis enregistrez à nouveau.")) << Window;
  // The terminal's says the same without the window's advice.
  EXPECT_EQ(Window.rfind(Saved.TerminalMessage, 0), 0U) << Saved.TerminalMessage;
  EXPECT_EQ(Saved.TerminalMessage.find("Corrigez"), std::string::npos) << Saved.TerminalMessage;

  // One row left out: one line. None saved: the file is left as it was, and
  // not created when missing.
  const std::string One = WriteMacList(File.string(), {Rows[0], Rows[1]}).Message;
  EXPECT_EQ(One, "La liste a été enregistrée dans " + File.string() +
                     ", sauf une ligne : le nom « 東京 » de "
                     "l'adresse Mac 00-0C-29-00-00-02 contient des caractères que le fichier ne peut pas contenir "
                     "(hors Latin-1). Corrigez cette ligne puis enregistrez à nouveau.");
  const fs::path Missing = Dir / "absent.ini";
  const std::string None = WriteMacList(Missing.string(), {Rows[1]}).Message;
  EXPECT_EQ(None.rfind("La liste n'a pas été enregistrée, le fichier " + Missing.string() +
                           " n'a pas été modifié : le nom « 東京 »",
                       0),
            0U)
      << None;
  EXPECT_FALSE(fs::exists(Missing));
}

// A long list of rows left out names the first ten and counts the others.
TEST_F(MacList, AMessageListsTenRowsLeftOutAndCountsTheRest)
{
  std::vector<TMacPair> Rows;
  for (int I = 0; I < 13; ++I)
    Rows.push_back({"00-0C-29-00-00-" + std::to_string(10 + I), "€" + std::to_string(I)});
  const TMacListSaved Saved = WriteMacList((Dir / "mac.ini").string(), Rows);
  EXPECT_EQ(Saved.LeftOut.size(), 13U);
  const std::string& Text = Saved.TerminalMessage;
  EXPECT_NE(Text.find("aucune de ses 13 lignes ne peut y être écrite :\n- "), std::string::npos) << Text;
  EXPECT_NE(Text.find("« €9 »"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("« €10 »"), std::string::npos) << Text;
  EXPECT_TRUE(Text.ends_with("\n- et 3 autres lignes.")) << Text;
}

// The terminal command says a failed write in French; the window keeps
// "Unable to write to".
TEST_F(MacList, AFailedWriteIsSaidInFrenchForTheTerminal)
{
  const fs::path File = Dir / "absent" / "mac.ini";
  try {
    WriteMacList(File.string(), {{"00-0C-29-AA-BB-CC", "portable"}});
    ADD_FAILURE() << "no failure";
  } catch (const TMacListError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Unable to write to " + File.string());
    EXPECT_EQ(Error.TerminalText(),
              "La liste n'a pas pu être enregistrée dans le fichier " + File.string() + " ; il n'a pas été modifié.");
  }
}
