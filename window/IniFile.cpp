/*
 * Changes single keys of an INI file and keeps the other lines as they were, comments and blank
 * lines included. TIniText holds the lines in order, with an index from folded section and key
 * names to them. TIniFile loads the file at the first WriteString, changes the text in memory, and
 * writes to disk only in UpdateFile, by putting a complete new file in the old one's place. The
 * two Read functions work on bytes alone with the same line parser, so reading and writing agree
 * on what a line means.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// C0 controls, DEL and the C1 controls of Latin-1 (NEL among them): bytes that
// some reader or other may take as a line break or that no name should hold.
bool IsControl(char C)
{
  const auto B = static_cast<unsigned char>(C);
  return B < 0x20 || B == 0x7F || (B >= 0x80 && B <= 0x9F);
}

// Cuts spaces and tabs only. The result is a view into Text, so it lives no longer than those
// bytes.
std::string_view Trim(std::string_view Text)
{
  std::size_t First = 0;
  std::size_t Last = Text.size();
  while (First < Last && IsBlank(Text[First]))
    ++First;
  while (Last > First && IsBlank(Text[Last - 1]))
    --Last;
  return Text.substr(First, Last - First);
}

// In Latin-1 a capital and its small letter lie 0x20 apart: 0xC9 becomes 0xE9. 0xD7 is left out
// because it is the multiplication sign, not a letter.
char FoldByte(char C)
{
  const auto B = static_cast<unsigned char>(C);
  if ((B >= 'A' && B <= 'Z') || (B >= 0xC0 && B <= 0xDE && B != 0xD7))
    return static_cast<char>(B + 0x20);
  return C;
}

// Gives the form used as key in the section and key maps. It must fold as IniNamesEqual does, or
// writing would find other lines than reading.
std::string Fold(std::string_view Text)
{
  std::string Folded(Text);
  for (char& C : Folded)
    C = FoldByte(C);
  return Folded;
}

enum class TLineKind { Blank, Comment, Header, Key };

// The views point into the line that was parsed. Value is nullopt for a line without '=', and an
// empty text for "key=".
struct TParsedLine {
  TLineKind Kind = TLineKind::Blank;
  std::string_view Name; // section name or key
  std::optional<std::string_view> Value;
};

TParsedLine ParseLine(std::string_view Text)
{
  std::size_t First = 0;
  while (First < Text.size() && IsBlank(Text[First]))
    ++First;
  if (First == Text.size())
    return {TLineKind::Blank, {}, {}};
  if (Text[First] == ';')
    return {TLineKind::Comment, {}, {}};
  if (Text[First] == '[') {
    // The last ']' closes the name, so "[a]b] x" is the section "a]b" and the rest is ignored.
    // With no ']' at all the line is read as a key.
    const std::size_t Close = Text.rfind(']');
    if (Close != std::string_view::npos && Close > First)
      return {TLineKind::Header, Trim(Text.substr(First + 1, Close - First - 1)), {}};
  }
  // The first '=' ends the key, and the value keeps its blanks: "Nom = x=y" gives "Nom" and "
  // x=y".
  const std::size_t Equal = Text.find('=');
  if (Equal == std::string_view::npos)
    return {TLineKind::Key, Trim(Text), {}};
  return {TLineKind::Key, Trim(Text.substr(0, Equal)), Text.substr(Equal + 1)};
}

// Calls Visit(Text, Break) for every line of Bytes.
template <typename TVisit>
void ForEachLine(std::string_view Bytes, TVisit Visit)
{
  // "a\r\nb" gives ("a", "\r\n") and then ("b", ""). Texts and breaks joined again are exactly
  // Bytes, which keeps untouched lines unchanged.
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    const std::size_t Feed = Bytes.find('\n', Pos);
    if (Feed == std::string_view::npos) {
      Visit(Bytes.substr(Pos), std::string_view());
      return;
    }
    std::size_t End = Feed;
    // The first test keeps the look back inside this line; for a line feed at position 0 it would
    // otherwise read before the start.
    if (End > Pos && Bytes[End - 1] == '\r')
      --End;
    Visit(Bytes.substr(Pos, End - Pos), Bytes.substr(End, Feed + 1 - End));
    Pos = Feed + 1;
  }
}

bool HasControl(std::string_view Text)
{
  for (char C : Text)
    if (IsControl(C))
      return true;
  return false;
}

} // namespace

bool IniNamesEqual(std::string_view A, std::string_view B)
{
  if (A.size() != B.size())
    return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (FoldByte(A[I]) != FoldByte(B[I]))
      return false;
  return true;
}

// These files cannot be edited line by line as single bytes. A UTF-8 mark, for one, would stand
// before the '[' of a first header and turn it into a key line.
std::optional<std::string> IniUnmergeableReason(std::string_view Bytes)
{
  if (Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF"))
    return "the file starts with a UTF-16 byte-order mark";
  if (Bytes.starts_with("\xEF\xBB\xBF"))
    return "the file starts with a UTF-8 byte-order mark";
  if (Bytes.find('\0') != std::string_view::npos)
    return "the file holds NUL bytes";
  return std::nullopt;
}

// Returns nullopt for a name that can be written. ParseLine trims names, so one with a blank at an
// end would not be found after the next load and would be added again.
std::optional<std::string> IniBadSectionReason(std::string_view Section)
{
  if (Section.empty())
    return "empty section name";
  if (HasControl(Section))
    return "control character in section name";
  if (Section.find(']') != std::string_view::npos)
    return "']' in section name";
  if (Trim(Section).size() != Section.size())
    return "blank at an end of section name";
  return std::nullopt;
}

// Refuses keys that would read back as something else: "a=b" with the value "c" would come back as
// key "a" with value "b=c", and a leading '[' or ';' could make the line a header or a comment.
std::optional<std::string> IniBadKeyReason(std::string_view Key)
{
  if (Key.empty())
    return "empty key";
  if (HasControl(Key))
    return "control character in key";
  if (Key.find('=') != std::string_view::npos)
    return "'=' in key";
  if (Key.front() == '[' || Key.front() == ';')
    return "key begins with '[' or ';'";
  if (Trim(Key).size() != Key.size())
    return "blank at an end of key";
  return std::nullopt;
}

// A line feed in a value would start a new line of the file. A tab counts as a control character
// here too, while spaces and '=' are allowed.
std::optional<std::string> IniBadValueReason(std::string_view Value)
{
  if (HasControl(Value))
    return "control character in value";
  return std::nullopt;
}

TIniText::TIniText(std::string_view Bytes)
{
  if (auto Reason = IniUnmergeableReason(Bytes))
    throw TIniError(TIniError::TKind::Unmergeable, *Reason);

  TSection* Current = nullptr; // the section being read, when it is the first of its name
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view Break) {
    // The maps keep references to lines, so these must stay valid while other lines are inserted.
    const TLineRef Line = Lines.insert(Lines.end(), TLine{std::string(Text), std::string(Break)});
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == TLineKind::Header) {
      const auto [Found, Added] = Sections.try_emplace(Fold(Parsed.Name), TSection{Line, {}});
      // Keys under a repeated header are kept as lines but not indexed, so a write goes to the
      // first section of that name, where ReadIniString looks.
      Current = Added ? &Found->second : nullptr;
    } else if (Parsed.Kind == TLineKind::Key && Current) {
      // The anchor ends on the section's last key line. A new key thus lands after "x=1" and
      // before the blank lines or comments that separate it from the next header.
      Current->Anchor = Line;
      // try_emplace keeps the first of two equal keys, the one ReadIniString returns.
      Current->Keys.try_emplace(Fold(Parsed.Name), Line);
    }
  });
}

// Without this, a line added after a last line "x=1" that has no break would run on from it.
void TIniText::EndLastLine()
{
  if (!Lines.empty() && Lines.back().Break.empty())
    Lines.back().Break = "\r\n";
}

void TIniText::WriteString(std::string_view Section, std::string_view Key, std::string_view Value)
{
  // The three names and texts are checked before the first change, so a refused write leaves the
  // lines as they were.
  for (const auto& Reason : {IniBadSectionReason(Section), IniBadKeyReason(Key), IniBadValueReason(Value)})
    if (Reason)
      throw TIniError(TIniError::TKind::BadText, *Reason);
  // A written file always ends with a line break, whatever line changes.
  EndLastLine();

  std::string Entry = std::string(Key) + '=' + std::string(Value);
  const std::string FoldedKey = Fold(Key);
  const auto FoundSection = Sections.find(Fold(Section));
  if (FoundSection == Sections.end()) {
    // A new section goes at the end of the file, and its first key line is its anchor.
    Lines.push_back(TLine{'[' + std::string(Section) + ']', "\r\n"});
    const TLineRef Line = Lines.insert(Lines.end(), TLine{std::move(Entry), "\r\n"});
    Sections.emplace(Fold(Section), TSection{Line, {{FoldedKey, Line}}});
    return;
  }

  TSection& Target = FoundSection->second;
  const auto FoundKey = Target.Keys.find(FoldedKey);
  if (FoundKey != Target.Keys.end()) {
    TLine& Line = *FoundKey->second;
    // Keeps the key as the file spells it and drops the blanks around it: writing "b" to "NOM"
    // turns " nom = a" into "nom=b". The name is a view into Line.Text, so it is copied before
    // that text is replaced.
    Line.Text = std::string(ParseLine(Line.Text).Name) + '=' + std::string(Value);
    return;
  }
  const TLineRef Line = Lines.insert(std::next(Target.Anchor), TLine{std::move(Entry), "\r\n"});
  // Moving the anchor keeps several new keys in the order they were written.
  Target.Anchor = Line;
  Target.Keys.emplace(FoldedKey, Line);
}

std::string TIniText::Bytes() const
{
  std::string Out;
  for (const TLine& Line : Lines) {
    Out += Line.Text;
    Out += Line.Break;
  }
  return Out;
}

// Unlike ReadIniString it returns repeated sections and keys as well, in file order. Keys before
// the first header are left out.
std::vector<TIniEntry> ReadIniEntries(std::string_view Bytes)
{
  std::vector<TIniEntry> Entries;
  std::optional<std::string> Section;
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view) {
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == TLineKind::Header) {
      Section = std::string(Parsed.Name);
    } else if (Parsed.Kind == TLineKind::Key && Section) {
      std::optional<std::string> Value;
      if (Parsed.Value)
        Value = std::string(*Parsed.Value);
      Entries.push_back({*Section, std::string(Parsed.Name), std::move(Value)});
    }
  });
  return Entries;
}

std::optional<std::string> ReadIniString(std::string_view Bytes, std::string_view Section, std::string_view Key)
{
  // ForEachLine cannot be stopped, so Done skips the remaining lines. The next header after the
  // matching one ends the search, even if it has the same name.
  enum class TState { Before, Inside, Done } State = TState::Before;
  std::optional<std::string> Result;
  ForEachLine(Bytes, [&](std::string_view Text, std::string_view) {
    if (State == TState::Done)
      return;
    const TParsedLine Parsed = ParseLine(Text);
    if (Parsed.Kind == TLineKind::Header) {
      if (State == TState::Inside)
        State = TState::Done;
      else if (IniNamesEqual(Parsed.Name, Section))
        State = TState::Inside;
    } else if (Parsed.Kind == TLineKind::Key && State == TState::Inside && IniNamesEqual(Parsed.Name, Key)) {
      // A key without '=' still ends the search and gives nullopt, the same result as a missing
      // key.
      if (Parsed.Value)
        Result = std::string(*Parsed.Value);
      State = TState::Done;
    }
  });
  return Result;
}

// ---------------------------------------------------------------------------
// The file on disk.

namespace {

[[noreturn]] void ThrowIo(const std::string& What, const std::string& Path, int Error)
{
  throw TIniError(TIniError::TKind::Io, What + " " + Path + ": " + std::strerror(Error));
}

// Owns one descriptor, with -1 for none. Copying is ruled out because two owners would close the
// same number twice.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int F = -1) : Fd(F) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor()
  {
    if (Fd >= 0)
      ::close(Fd);
  }
  int Get() const { return Fd; }
  void Reset(int F)
  {
    if (Fd >= 0)
      ::close(Fd);
    Fd = F;
  }
  // Closes now, reporting the error a deferred write may only show here.
  int Close()
  {
    const int Result = ::close(Fd);
    // Cleared even when close failed, so the destructor does not close the number a second time.
    Fd = -1;
    return Result;
  }

private:
  int Fd;
};

std::string DirName(const std::string& Path)
{
  // "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".", so the result can be opened as
  // a folder in each case.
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
  // The limit ends a loop of links that point at each other.
  for (int Hop = 0; Hop < 40; ++Hop) {
    struct stat Status {};
    if (::lstat(Current.c_str(), &Status) != 0) {
      // A missing path is a valid end: it is where the new file will be created.
      if (errno == ENOENT)
        return Current;
      ThrowIo("Cannot inspect", Current, errno);
    }
    if (!S_ISLNK(Status.st_mode))
      return Current;
    // One byte more than the link's length, so a full buffer shows that the link grew after lstat.
    // Where the size is reported as 0, room for 255 is assumed.
    std::string Link(static_cast<std::size_t>(Status.st_size > 0 ? Status.st_size : 255) + 1, '\0');
    const ssize_t Length = ::readlink(Current.c_str(), Link.data(), Link.size());
    if (Length < 0)
      ThrowIo("Cannot read the link", Current, errno);
    if (static_cast<std::size_t>(Length) >= Link.size())
      ThrowIo("Link changed while read:", Current, EAGAIN);
    Link.resize(static_cast<std::size_t>(Length));
    // A relative link counts from the folder that holds it: "/a/l" pointing to "../b/f" becomes
    // "/a/../b/f".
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
    // write may take only part of the bytes, so the loop goes on with the rest.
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

// Mode, Uid and Gid count only when Existed is true.
struct TOriginal {
  bool Existed = false;
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// Writes Bytes to a new file beside Target and renames it over Target; on any
// failure the temporary file is removed and Target is untouched.
void ReplaceFile(const std::string& Target, std::string_view Bytes, const TOriginal& Original)
{
  // The temporary file lies in the target's own folder, since rename cannot cross file systems.
  const std::string Folder = DirName(Target);
  // Cut so that the added dots, 12 digits and ".tmp" still fit: at most 1 + 200 + 1 + 12 + 4 = 218
  // bytes, below the usual limit of 255.
  std::string Base = BaseName(Target).substr(0, 200);
  std::string TemporaryName;
  TFileDescriptor Temporary;
  for (int Attempt = 0; Temporary.Get() < 0; ++Attempt) {
    TemporaryName = Folder + "/." + Base + "." + RandomSuffix() + ".tmp";
    // O_EXCL makes a name already taken fail with EEXIST, and the loop then tries another. A
    // replacement stays private to its owner until the old mode is set; a new file gets the usual
    // mode under the umask.
    const int Fd = ::open(TemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          Original.Existed ? 0600 : 0666);
    if (Fd >= 0) {
      Temporary.Reset(Fd);
      break;
    }
    if (errno != EEXIST || Attempt >= 100)
      ThrowIo("Cannot create a file in", Folder, errno);
  }

  try {
    WriteAll(Temporary.Get(), Bytes, TemporaryName);
    if (Original.Existed) {
      // Keep the owner where allowed (root saving someone's file), then the mode.
      if (Original.Uid != ::geteuid() || Original.Gid != ::getegid())
        (void)::fchown(Temporary.Get(), Original.Uid, Original.Gid);
      // Has to follow fchown, which may clear the set-user-ID and set-group-ID bits.
      if (::fchmod(Temporary.Get(), Original.Mode) != 0)
        ThrowIo("Cannot set the mode of", TemporaryName, errno);
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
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
  const int FolderFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FolderFd >= 0) {
    (void)::fsync(FolderFd);
    ::close(FolderFd);
  }
}

} // namespace

TIniFile::TIniFile(std::string Name) : FileName(std::move(Name)) {}

void TIniFile::Load()
{
  // UpdateFile replaces this resolved path, so a symlink stays a link and the file behind it
  // changes.
  Target = FollowSymlinks(FileName);
  // Opened for writing too: a file that may be read but not written is a
  // failure now, as it would be for a write in place.
  const int Fd = ::open(Target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) {
    if (errno != ENOENT)
      ThrowIo("Cannot open", Target, errno);
    // A missing file counts as empty text and is first created by UpdateFile.
    Existed = false;
    Text.emplace(std::string_view());
    return;
  }
  TFileDescriptor File(Fd);
  struct stat Status {};
  if (::fstat(Fd, &Status) != 0)
    ThrowIo("Cannot inspect", Target, errno);
  if (!S_ISREG(Status.st_mode))
    ThrowIo("Not a regular file:", Target, EINVAL);

  std::string Bytes;
  char Buffer[65536];
  for (;;) {
    const ssize_t Read = ::read(Fd, Buffer, sizeof Buffer);
    if (Read < 0) {
      if (errno == EINTR)
        continue;
      ThrowIo("Cannot read", Target, errno);
    }
    if (Read == 0)
      break;
    Bytes.append(Buffer, static_cast<std::size_t>(Read));
  }
  // Parsed before Bytes is moved away. If the text is refused, Text stays empty and the next
  // WriteString loads again.
  Text.emplace(Bytes);
  Original = std::move(Bytes);
  Existed = true;
  // Keeps the permission, set-ID and sticky bits and drops the file type.
  OriginalMode = Status.st_mode & 07777;
  OriginalUid = Status.st_uid;
  OriginalGid = Status.st_gid;
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value)
{
  if (!Text)
    Load();
  Text->WriteString(Section, Key, Value);
}

void TIniFile::UpdateFile()
{
  if (!Text)
    return;
  const std::string Bytes = Text->Bytes();
  // Unchanged bytes leave the file alone, and a missing file is not created just to be empty.
  if (Existed ? Bytes == Original : Bytes.empty())
    return;
  ReplaceFile(Target, Bytes, TOriginal{Existed, static_cast<mode_t>(OriginalMode), OriginalUid, OriginalGid});
}
