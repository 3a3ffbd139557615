// The MAC list read back: exactly the entries a save would merge into.
#include "KnownMacs.h"

#include <gtest/gtest.h>

using namespace vireloc::common;

TEST(KnownMacs, ReadsTheEntriesASaveWouldFind)
{
  const std::string Bytes = "[autre]\n"
                            "00-00-00-00-00-01=autre section\n"
                            "\f[ Mac ]\r\n" // the first [mac], any case, blanks (a form feed too) around it
                            "; commentaire\r\n"
                            "\r\n"
                            "  00-0c-29-3a-4b-5c  = serveur \x1a\r\n" // key and value trimmed (Ctrl-Z a blank)
                            "00-0C-29-3A-4B-5C=doublon\r\n" // the first equal key wins
                            "00-0C-29-11-22-33=caf\xe9 \x80\r\n" // Latin-1, 0x80 a character of its own
                            "00-0C-29-44-55-66=\r\n" // listed, with no name
                            "00-0C-29-DD-EE-FF=\"entre guillemets\"\r" // quotes off; a lone CR ends a line
                            "00-0C-29-DD-EE-00='\r" // one quote is no pair
                            "00-0C-29-77-88-99\r\n" // no "=": skipped
                            "00:0C:29:77:88:99=deux-points\r\n" // no MAC text: skipped
                            "[mac]\r\n" // a second [mac]: a save never merges into it
                            "00-0C-29-AA-BB-CC=ignor\xe9\r\n";
  const TKnownMacs Known = ParseKnownMacs(Bytes, "mac.ini");
  const std::map<std::string, std::string> Want{
      {"00-0C-29-3A-4B-5C", "serveur"}, {"00-0C-29-11-22-33", "caf\u00e9 \u0080"},
      {"00-0C-29-44-55-66", ""},        {"00-0C-29-DD-EE-FF", "entre guillemets"},
      {"00-0C-29-DD-EE-00", "'"},
  };
  EXPECT_EQ(Known.Names, Want);
  EXPECT_EQ(Known.Skipped, 2U);
  ASSERT_NE(Known.NameOf("00-0c-29-11-22-33"), nullptr);
  EXPECT_EQ(*Known.NameOf("00-0c-29-11-22-33"), "caf\u00e9 \u0080");
  EXPECT_EQ(Known.NameOf("00-0C-29-AA-BB-CC"), nullptr);
  EXPECT_TRUE(ParseKnownMacs("[mac]", "mac.ini").Names.empty()); // an empty list
}

TEST(KnownMacs, BytesThatAreNoMacListAreRefusedNamingTheFile)
{
  const std::pair<std::string, const char*> Cases[] = {
      {"", "il n'a pas de section [mac]"},
      {"mac=1\r\n[mac2]\r\n", "il n'a pas de section [mac]"},
      {"\xEF\xBB\xBF[mac]\r\n", "marque d'ordre des octets UTF-8"},
      {std::string("[mac]\r\n\0", 8), "octets nuls"},
  };
  for (const auto& [Bytes, Want] : Cases) {
    try {
      ParseKnownMacs(Bytes, "liste\n.ini");
      ADD_FAILURE() << Want;
    } catch (const TMacListError& Error) {
      const std::string Message = Error.what();
      EXPECT_EQ(Message.rfind("le fichier \u00ab liste\\n.ini \u00bb n'est pas une liste MAC : ", 0), 0U) << Message;
      EXPECT_NE(Message.find(Want), std::string::npos) << Message;
    }
  }
}
