/*
 * Each write goes both into the parsed text and into a list of writes. UpdateFile normally saves
 * the parsed text, and replays the list over the current bytes when they differ from those first
 * read.
 */
#include "IniFile.h"

namespace vireloc::common {

TIniFile::TIniFile(std::string FileName) : File(std::move(FileName)) {}

void TIniFile::Load()
{
  std::optional<std::string> Bytes;
  try {
    Bytes = File.Read();
  } catch (const TFileError& Error) {
    throw TIniError(TIniError::EKind::Io, Error.what(), Error.RecoveryCopy());
  }
  // If parsing throws, Text stays empty, so the next write loads again.
  Text.emplace(Bytes ? std::string_view(*Bytes) : std::string_view());
  Original = std::move(Bytes);
}

void TIniFile::WriteString(std::string_view Section, std::string_view Key, std::string_view Value,
                           EIniExisting Existing)
{
  if (!Text)
    Load();
  // Merged first: an entry that throws here is never listed for replay.
  Text->WriteString(Section, Key, Value, Existing);
  Writes.push_back({std::string(Section), std::string(Key), std::string(Value), Existing});
}

void TIniFile::UpdateFile()
{
  if (!Text)
    return;
  const std::string Bytes = Text->Bytes();
  // A missing file counts as empty, so it is not created for an empty result.
  if (Original ? Bytes == *Original : Bytes.empty())
    return;
  try {
    File.Replace([&](const std::optional<std::string>& Current) {
      if (Current == Original)
        return Bytes;
      // Changed under the lock by a program that takes none: the same writes
      // over what the file holds now.
      TIniText Again(Current ? std::string_view(*Current) : std::string_view());
      for (const TWrite& Write : Writes)
        Again.WriteString(Write.Section, Write.Key, Write.Value, Write.Existing);
      return Again.Bytes();
    });
  } catch (const TFileError& Error) {
    throw TIniError(TIniError::EKind::Io, Error.what(), Error.RecoveryCopy());
  }
}

} // namespace vireloc::common
