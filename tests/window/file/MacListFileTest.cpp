/*
 * Saves MAC lists through SaveMacListAs into real files and compares the bytes, the folder's
 * content and the messages shown. A scripted prompt stands in for the user, and the fixture's Save
 * turns the outcome into one string: empty, a notice or an error. Several tests start from the
 * Existing text, save over it and check that what surrounds the new entry has survived. The
 * failure tests use missing, read-only or full folders, the full one on a tmpfs that only root can
 * mount, and skip where the mount is refused.
 */
#include "IniText.h"
#include "MacListFile.h"
#include "Prompts.h"

#include "FileFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vireloc::common;
using namespace vireloc::testsupport;

namespace {

// The save dialog answers with a scripted name (or a cancel).
class TScriptedPrompts final : public TPrompts {
public:
  explicit TScriptedPrompts(QString Answer, bool Accept = true) : Name(std::move(Answer)), Accepts(Accept) {}
  QString InputBox(const QString&, const QString&, const QString& Default) override { return Default; }
  // A cancel leaves FileName untouched and returns false, as the caller must then write nothing.
  bool ExecuteSaveDialog(QString& FileName) override
  {
    if (!Accepts)
      return false;
    FileName = Name;
    return true;
  }
  void Notice(const QString& Message) override { Notices.push_back(Message.toStdString()); }
  std::vector<std::string> Notices;

private:
  QString Name;
  bool Accepts;
};

QString Q(const fs::path& Path) { return QString::fromStdString(Path.string()); }

TMacEntry Row(const char* Mac, const char* Name) { return {QString::fromUtf8(Mac), QString::fromUtf8(Name)}; }

// A tmpfs mounted on a folder for the life of the object (root only).
class TTmpfs {
public:
  // A refused mount is kept in Mounted rather than thrown, so the test can skip itself.
  TTmpfs(const fs::path& Where, const char* Options) : Folder(Where)
  {
    fs::create_directories(Folder);
    Mounted = ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, Options) == 0;
  }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;
  // Runs when the test's body ends, before TearDown removes the folder. Detaching works even if a
  // file on the mount is still open.
  ~TTmpfs()
  {
    if (Mounted)
      ::umount2(Folder.c_str(), MNT_DETACH);
  }
  bool IsMounted() const { return Mounted; }
  // A remount keeps the files already there, so the test can write its file first and then take
  // the write access away.
  bool MakeReadOnly() { return ::mount(nullptr, Folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
  fs::path Folder;
  bool Mounted = false;
};

class MacListFile : public TTempFolderTest {
protected:
  // Saves through the whole path (dialog answer, ".ini" rule, merge) and
  // returns what the user is shown: the error message, or the one notice of
  // the rows left out; empty when every row was saved.
  std::string Save(const fs::path& Chosen, const std::vector<TMacEntry>& Rows)
  {
    TScriptedPrompts Prompts(Q(Chosen));
    try {
      // True is expected even when no row could be written: it says that the dialog was accepted.
      EXPECT_TRUE(SaveMacListAs(Prompts, Rows));
    } catch (const TMacListError& Error) {
      // An error and a notice exclude each other, so the one string returned loses nothing.
      EXPECT_TRUE(Prompts.Notices.empty());
      return Error.what();
    }
    EXPECT_LE(Prompts.Notices.size(), 1U);
    return Prompts.Notices.empty() ? std::string() : Prompts.Notices.front();
  }
};

// The [mac] section sits between a comment and another section, so a merge that disturbs either
// side shows in the bytes.
const std::string Existing = "; ma liste\r\n[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n[autre]\r\nx=y\r\n";
const std::vector<TMacEntry> OneNewRow = {Row("00-0C-29-AA-BB-CC", "portable")};

} // namespace

// A dot counts as an extension in the file's own name alone: "mes.listes/liste" still gets ".ini",
// while "fin." keeps its bare final dot.
TEST_F(MacListFile, ChosenNameGetsIniOnlyWithoutExtension)
{
  fs::create_directory(Dir / "mes.listes");
  const struct {
    const char* Chosen;
    const char* Written;
  } Cases[] = {
      {"liste", "liste.ini"}, {"liste.txt", "liste.txt"},
      {"mac.ini", "mac.ini"}, {"mes.listes/liste", "mes.listes/liste.ini"},
      {"fin.", "fin."},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Save(Dir / Case.Chosen, OneNewRow), "");
    EXPECT_TRUE(fs::exists(Dir / Case.Written)) << Case.Chosen;
  }
  EXPECT_FALSE(fs::exists(Dir / "liste.txt.ini"));
  EXPECT_FALSE(fs::exists(Dir / "fin..ini"));
}

TEST_F(MacListFile, CancelledDialogTouchesNothing)
{
  TScriptedPrompts Prompts(Q(Dir / "mac.ini"), false);
  EXPECT_FALSE(SaveMacListAs(Prompts, OneNewRow));
  EXPECT_TRUE(Listing(Dir).empty());
}

// Rows without a MAC or without a name are skipped with no notice, and the MAC keeps the letter
// case it was given.
TEST_F(MacListFile, WritesRowsWithBothTextsInListOrder)
{
  const std::vector<TMacEntry> Rows = {
      Row("00-0C-29-3A-4B-5C", "serveur"),
      Row("", "sans-mac"),
      Row("00-0C-29-99-99-99", ""),
      Row("00-0c-29-11-22-33", "imprimante"),
  };
  ASSERT_EQ(Save(Dir / "mac.ini", Rows), "");
  EXPECT_EQ(ReadBytes(Dir / "mac.ini"), "[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n00-0c-29-11-22-33=imprimante\r\n");
}

TEST_F(MacListFile, NothingToWriteCreatesAndTouchesNothing)
{
  const std::vector<TMacEntry> Skipped = {Row("", "nom"), Row("00-0C-29-99-99-99", "")};
  for (const auto& Rows : {std::vector<TMacEntry>{}, Skipped}) {
    EXPECT_EQ(Save(Dir / "neuf.ini", Rows), "");
    // The folder is missing, which is an error when there is a row to write; here the save must
    // end before it tries to open anything.
    EXPECT_EQ(Save(Dir / "absent" / "neuf.ini", Rows), "");
  }
  EXPECT_TRUE(Listing(Dir).empty());
}

TEST_F(MacListFile, RepeatedSavesMergeWithoutLosingEntries)
{
  const fs::path File = Dir / "mac.ini";
  WriteBytes(File, Existing);
  std::vector<TMacEntry> Rows = {Row("00-0C-29-AA-BB-CC", "portable"), Row("00-0C-29-DD-EE-FF", "tablette")};
  ASSERT_EQ(Save(File, Rows), "");
  const std::string First = ReadBytes(File);
  // New entries go at the end of [mac], before [autre], in the order of the list.
  EXPECT_EQ(First, "; ma liste\r\n[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n00-0C-29-AA-BB-CC=portable\r\n"
                   "00-0C-29-DD-EE-FF=tablette\r\n[autre]\r\nx=y\r\n");

  // The same list again: byte-identical.
  ASSERT_EQ(Save(File, Rows), "");
  EXPECT_EQ(ReadBytes(File), First);

  // A row deleted from the list keeps its entry; a renamed host gets no second one.
  Rows.erase(Rows.begin());
  // After the erase, row 0 is the former second row: same MAC, new name, so its line changes in
  // place while "portable" stays.
  Rows[0].Name = QStringLiteral("tablette-2");
  ASSERT_EQ(Save(File, Rows), "");
  EXPECT_EQ(ReadBytes(File), "; ma liste\r\n[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n00-0C-29-AA-BB-CC=portable\r\n"
                             "00-0C-29-DD-EE-FF=tablette-2\r\n[autre]\r\nx=y\r\n");
}

// MACs are matched without regard to case. The first spelling stays as the key and the last name
// wins, so swapping the two rows swaps both.
TEST_F(MacListFile, SameMacInBothCasesGivesOneEntryWithTheLaterName)
{
  const struct {
    std::vector<TMacEntry> Rows;
    const char* Expected;
  } Cases[] = {
      {{Row("00-0C-29-3A-4B-5C", "sonde"), Row("00-0c-29-3a-4b-5c", "main")}, "[mac]\r\n00-0C-29-3A-4B-5C=main\r\n"},
      {{Row("00-0c-29-3a-4b-5c", "main"), Row("00-0C-29-3A-4B-5C", "sonde")}, "[mac]\r\n00-0c-29-3a-4b-5c=sonde\r\n"},
  };
  int Index = 0;
  for (const auto& Case : Cases) {
    // A file for each case, or the second would merge into the entry left by the first.
    const fs::path File = Dir / ("cas" + std::to_string(Index++) + ".ini");
    ASSERT_EQ(Save(File, Case.Rows), "");
    EXPECT_EQ(ReadBytes(File), Case.Expected);
  }
}

TEST_F(MacListFile, OddButHarmlessNamesAreWrittenAsTheyAre)
{
  // After the "=" these characters are part of the value: "[mac]" opens no section there and ";"
  // starts no comment.
  const char* Names[] = {"=;[mac]", "[mac]", ";pas un commentaire", " entouré ", "a=b", "Hélène Çà"};
  std::vector<TMacEntry> Rows;
  int Index = 0;
  for (const char* Name : Names)
    Rows.push_back(
        {QStringLiteral("00-0C-29-00-00-%1").arg(Index++, 2, 10, QLatin1Char('0')), QString::fromUtf8(Name)});
  const fs::path File = Dir / "mac.ini";
  ASSERT_EQ(Save(File, Rows), "");
  const std::string Bytes = ReadBytes(File);
  EXPECT_EQ(ReadIniEntries(Bytes).size(), Rows.size());
  for (const TMacEntry& R : Rows) {
    // The file holds Latin-1, one byte per character: "Hélène Çà" takes 9 bytes there and 13 in
    // UTF-8.
    const std::string Line = R.Mac.toStdString() + "=" + R.Name.toLatin1().toStdString() + "\r\n";
    EXPECT_NE(Bytes.find(Line), std::string::npos) << Line;
    // Read as Windows does: blanks at the ends of a value are not kept.
    EXPECT_EQ(ReadIniString(Bytes, "mac", R.Mac.toStdString()), IniValueAsRead(R.Name.toLatin1().toStdString()));
  }
}

TEST_F(MacListFile, KeepsTheFilesPermissions)
{
  const fs::path File = Dir / "mac.ini";
  WriteBytes(File, Existing);
  // Group gets nothing and others may read, a mode that a newly created file would hardly get by
  // default, so a lost mode shows.
  ASSERT_EQ(::chmod(File.c_str(), 0604), 0);
  ASSERT_EQ(Save(File, OneNewRow), "");
  struct stat Status {};
  ASSERT_EQ(::stat(File.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0604u);
  // No temporary or backup file may stay beside the list.
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}

TEST_F(MacListFile, WritesThroughASymlinkToItsTarget)
{
  fs::create_directories(Dir / "liens");
  fs::create_directories(Dir / "cibles");
  const fs::path Target = Dir / "cibles" / "mac.ini";
  WriteBytes(Target, Existing);
  ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
  // A relative target counts from the link's own folder, liens, and not from the process's current
  // one.
  fs::create_symlink("../cibles/mac.ini", Dir / "liens" / "relatif.ini");
  fs::create_symlink(Dir / "liens" / "relatif.ini", Dir / "liens" / "absolu.ini"); // a chain of two

  ASSERT_EQ(Save(Dir / "liens" / "absolu.ini", OneNewRow), "");
  // Replacing the file at the chosen path would have turned the link into a plain file and left
  // the target with its old content.
  EXPECT_TRUE(fs::is_symlink(Dir / "liens" / "absolu.ini"));
  EXPECT_TRUE(fs::is_symlink(Dir / "liens" / "relatif.ini"));
  EXPECT_EQ(fs::read_symlink(Dir / "liens" / "relatif.ini"), "../cibles/mac.ini");
  EXPECT_EQ(ReadIniString(ReadBytes(Target), "mac", "00-0C-29-AA-BB-CC"), "portable");
  struct stat Status {};
  ASSERT_EQ(::stat(Target.c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(Dir / "cibles"), std::set<std::string>{"mac.ini"});

  // A dangling link gets its target created.
  fs::create_symlink("../cibles/nouveau.ini", Dir / "liens" / "pendant.ini");
  ASSERT_EQ(Save(Dir / "liens" / "pendant.ini", OneNewRow), "");
  EXPECT_TRUE(fs::is_symlink(Dir / "liens" / "pendant.ini"));
  EXPECT_EQ(ReadBytes(Dir / "cibles" / "nouveau.ini"), "[mac]\r\n00-0C-29-AA-BB-CC=portable\r\n");
}

TEST_F(MacListFile, MissingFolderFailsWithTheFullName)
{
  const fs::path Chosen = Dir / "absent" / "liste";
  // The extension is added before the write is tried, so the message names "liste.ini" and not the
  // name typed.
  EXPECT_EQ(Save(Chosen, OneNewRow), "Unable to write to " + Chosen.string() + ".ini");
  // The missing folder is not created on the user's behalf.
  EXPECT_TRUE(Listing(Dir).empty());
}

TEST_F(MacListFile, NotAFileFails)
{
  fs::create_directory(Dir / "mac.ini");
  // A folder bears the chosen name, so there is no file to read or replace.
  EXPECT_EQ(Save(Dir / "mac.ini", OneNewRow), "Unable to write to " + (Dir / "mac.ini").string());
}

TEST_F(MacListFile, ReadOnlyFolderLeavesTheFileAsItWas)
{
  const fs::path Folder = Dir / "lecture-seule";
  // Filled for root alone; it also tells the later steps which way of removing write access
  // applies.
  std::optional<TTmpfs> Mount;
  if (::geteuid() == 0) {
    // Root writes through permission bits: use a read-only mount instead.
    Mount.emplace(Folder, "size=1m,mode=0755");
    if (!Mount->IsMounted())
      GTEST_SKIP() << "cannot mount a tmpfs here";
  } else {
    fs::create_directory(Folder);
  }
  const fs::path File = Folder / "mac.ini";
  // Written while the folder still accepts it; the folder is locked afterwards.
  WriteBytes(File, Existing);
  if (Mount) {
    ASSERT_TRUE(Mount->MakeReadOnly());
  } else {
    // Only the folder loses its write bits. The file itself stays writable, yet the save is
    // expected to fail and to leave it whole.
    ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);
  }

  EXPECT_EQ(Save(File, OneNewRow), "Unable to write to " + File.string());
  EXPECT_EQ(ReadBytes(File), Existing);
  EXPECT_EQ(Listing(Folder), std::set<std::string>{"mac.ini"});
  // Given back so that the folder's content can be removed after the test. The checks above are
  // EXPECT, which do not end the test, so a failed one still reaches this line.
  if (!Mount)
    ::chmod(Folder.c_str(), 0755);
}

TEST_F(MacListFile, FullDiskLeavesTheFileAsItWas)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path Folder = Dir / "plein";
  TTmpfs Mount(Folder, "size=64k,mode=0755");
  if (!Mount.IsMounted())
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const fs::path File = Folder / "mac.ini";
  WriteBytes(File, Existing);

  // Fill the disk to the last byte.
  const int Filler = ::open((Folder / "remplissage").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(Filler, 0);
  const std::string Block(4096, 'x');
  // Whole blocks until one is refused, then single bytes to fill any rest smaller than a block.
  for (std::size_t Chunk : {Block.size(), std::size_t{1}})
    while (::write(Filler, Block.data(), Chunk) > 0) {
    }
  // Shows that the last write failed for lack of space and not for another reason; read before
  // close, which may change errno.
  EXPECT_EQ(errno, ENOSPC);
  ::close(Filler);

  EXPECT_EQ(Save(File, OneNewRow), "Unable to write to " + File.string());
  // Truncating the file and writing it anew would have lost the old content here, as there is no
  // room for the new.
  EXPECT_EQ(ReadBytes(File), Existing);
  // A partly written temporary file must not stay behind either.
  EXPECT_EQ(Listing(Folder), (std::set<std::string>{"mac.ini", "remplissage"}));
}

// A row whose texts would add or corrupt entries is left out and named after
// the save; the other row is saved, and nothing else in the file changes.
TEST_F(MacListFile, HostileRowsAreLeftOutAndTheOthersSaved)
{
  // Written raw, the first case would give two lines, the second being "00-0C-29-3A-4B-5C=vol", an
  // entry that competes with "serveur". Says is the part of the message that gives the reason: a
  // line break, a control character, a character outside Latin-1 or a malformed MAC.
  const struct {
    TMacEntry Hostile;
    const char* Says;
  } Cases[] = {
      {Row("00-0C-29-AA-BB-CC", "nom\r\n00-0C-29-3A-4B-5C=vol"), "saut de ligne"},
      {Row("00-0C-29-AA-BB-CC", "nom\n[mac]"), "saut de ligne"},
      {Row("00-0C-29-AA-BB-CC", "nom\rsuite"), "saut de ligne"},
      {Row("00-0C-29-AA-BB-CC", "tab\tulation"), "caractère de contrôle"},
      {Row("00-0C-29-AA-BB-CC", "euro €"), "hors Latin-1"},
      {Row("00-0C-29-AA-BB-CC", "łódź"), "hors Latin-1"},
      // A lone surrogate, high or low, which a plain UTF-8 conversion turns into '?'.
      {{QStringLiteral("00-0C-29-AA-BB-CC"), QStringLiteral("a") + QChar(0xD83D)},
       "« a\uFFFD » de l'adresse Mac 00-0C-29-AA-BB-CC contient des caractères que le fichier ne peut pas "
       "contenir (hors Latin-1)"},
      {{QStringLiteral("00-0C-29-AA-BB-CC"), QChar(0xDE00) + QStringLiteral("b\u00e9")}, "hors Latin-1"},
      {Row("00-0C-29-AA-BB-CC\r\n[x]", "nom"), "format"},
      {Row("[mac]", "nom"), "format"},
      {Row("00-0C-29-AA-BB-C=", "nom"), "format"},
      {Row(" 00-0C-29-AA-BB-CC", "nom"), "format"},
      {Row("00-0C-29-AA-BB-ČC", "nom"), "format"},
  };
  const fs::path File = Dir / "mac.ini";
  const std::string Saved = "; ma liste\r\n[mac]\r\n00-0C-29-3A-4B-5C=serveur\r\n00-0C-29-DD-EE-FF=sain\r\n"
                            "[autre]\r\nx=y\r\n";
  for (const auto& Case : Cases) {
    // Starts again from the same content in each turn, so a case can't pass or fail on what an
    // earlier one left.
    WriteBytes(File, Existing);
    const std::string Message = Save(File, {Row("00-0C-29-DD-EE-FF", "sain"), Case.Hostile});
    // rfind from position 0 matches at the start alone: this tests the prefix, and the reason is
    // searched for separately below.
    EXPECT_EQ(Message.rfind("La liste a été enregistrée dans " + File.string() + ", sauf une ligne : ", 0), 0U)
        << Message;
    EXPECT_NE(Message.find(Case.Says), std::string::npos) << Message;
    // The message quotes the rejected text, so its line breaks and tabs must not come through raw.
    EXPECT_EQ(Message.find_first_of("\r\n\t"), std::string::npos) << "message shows control characters";
    EXPECT_EQ(ReadBytes(File), Saved) << Message;
    // Alone, it leaves the file as it was.
    WriteBytes(File, Existing);
    // With no row left to save, the message opens differently: it says that the list was not
    // saved.
    EXPECT_EQ(Save(File, {Case.Hostile}).rfind("La liste n'a pas été enregistrée", 0), 0U);
    EXPECT_EQ(ReadBytes(File), Existing);
  }
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}

// Names reach the message box with their control characters escaped: a line
// break in a file name or a name never shows raw, and the reader sees where it was.
TEST_F(MacListFile, MessagesShowControlCharactersEscaped)
{
  // The folder does not exist, so the save fails and its message has to show the path. The line
  // break appears as "\n" and the byte 1, which has no short form here, as "\x01".
  const fs::path Folder = Dir / "dossier\nperdu\x01";
  EXPECT_EQ(Save(Folder / "mac.ini", OneNewRow),
            "Unable to write to " + Dir.string() + "/dossier\\nperdu\\x01/mac.ini");

  // A line break in a file name is legal on Linux: this save succeeds and the notice about the row
  // left out carries the name.
  const fs::path File = Dir / "mac\r\n.ini";
  WriteBytes(File, Existing);
  // Ends in a real backslash followed by x, which must come out unchanged next to the escaped
  // characters.
  const std::string Message = Save(File, {Row("00-0C-29-AA-BB-CC", "nom\r\n[mac]\tfin\\x")});
  EXPECT_NE(Message.find("« nom\\r\\n[mac]\\tfin\\x »"), std::string::npos) << Message;
  EXPECT_NE(Message.find("mac\\r\\n.ini"), std::string::npos) << Message;
  EXPECT_EQ(Message.find_first_of("\r\n\t"), std::string::npos) << Message;
}

// Only control characters are escaped: a backslash in a file name shows as
// it is, so that the name shown is the real one.
TEST_F(MacListFile, MessagesShowBackslashesAsTheyAre)
{
  // On Linux a backslash is an ordinary character, so "absent\dossier" is one folder name, and it
  // is missing.
  const fs::path Chosen = Dir / "absent\\dossier" / "mac.ini";
  EXPECT_EQ(Save(Chosen, OneNewRow), "Unable to write to " + Chosen.string());
}

TEST_F(MacListFile, UnmergeableFileIsLeftUntouched)
{
  const fs::path File = Dir / "mac.ini";
  // UTF-16 with its byte order mark. The length is given because the text holds zero bytes:
  // without it the string would end after 3 bytes, at the first zero, instead of 16.
  const std::string Utf16 = std::string("\xFF\xFE[\0m\0a\0c\0]\0\r\0\n\0", 16);
  WriteBytes(File, Utf16);
  const std::string Message = Save(File, OneNewRow);
  EXPECT_NE(Message.find("n'est pas un fichier ini en Latin-1"), std::string::npos) << Message;
  EXPECT_NE(Message.find(File.string()), std::string::npos) << Message;
  // Adding Latin-1 lines to UTF-16 text would spoil it, so the refusal must come before anything
  // is written.
  EXPECT_EQ(ReadBytes(File), Utf16);
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"mac.ini"});
}
