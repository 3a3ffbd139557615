#include "IniFile.h"

namespace vireloc::common {

TIniFile::TIniFile(std::string FileName) : File(std::move(FileName)) {}

void TIniFile::Load()
{
  std::optional<std::string> Bytes;
  try {
    Bytes = File.Read();
  } catch (const TFileError& Error) {
    throw TIniError(TIniError::EKind::Io, Error.what());
  }
  Text.emplace(Bytes ? std::string_view(*Bytes) : std::string_view());
  Original = std::move(Bytes);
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
  if (Original ? Bytes == *Original : Bytes.empty())
    return;
  try {
    File.Replace(Bytes);
  } catch (const TFileError& Error) {
    throw TIniError(TIniError::EKind::Io, Error.what());
  }
}

} // namespace vireloc::common
