// Random file bytes and up to three random writes. For every write the merged
// file must read back as the same entries plus the written one (as a reader
// finds it), writing the
// same entry again must change nothing, and the merge kept in memory must give
// the same bytes as a merge started afresh from the written file.
#include "IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vireloc::common;

namespace {

void Check(bool Condition, const char* What)
{
  if (!Condition) {
    std::fprintf(stderr, "ini merge property broken: %s\n", What);
    std::abort();
  }
}

std::string Name(FuzzedDataProvider& Data, const char* Usual)
{
  switch (Data.ConsumeIntegralInRange<int>(0, 3)) {
  case 0:
    return Usual;
  case 1: {
    std::string Upper = Usual;
    for (char& C : Upper)
      if (C >= 'a' && C <= 'z')
        C = static_cast<char>(C - 'a' + 'A');
    return Upper;
  }
  default:
    return Data.ConsumeRandomLengthString(16);
  }
}

// The entries after one write: those before with one value replaced in place,
// or those before with one entry inserted.
void CheckEntries(const std::vector<TIniEntry>& Before, const std::vector<TIniEntry>& After, const std::string& Section,
                  const std::string& Key, const std::string& Value)
{
  const auto IsWritten = [&](const TIniEntry& E) {
    return IniNamesEqual(E.Section, Section) && IniNamesEqual(E.Key, Key) && E.Value == IniValueAsRead(Value);
  };
  if (After.size() == Before.size()) {
    std::size_t Changed = 0;
    for (std::size_t I = 0; I < Before.size(); ++I) {
      if (After[I] == Before[I])
        continue;
      ++Changed;
      Check(After[I].Section == Before[I].Section && After[I].Key == Before[I].Key, "replaced entry keeps its names");
      Check(IsWritten(After[I]), "replaced entry holds the written value");
    }
    Check(Changed <= 1, "at most one entry replaced");
    return;
  }
  Check(After.size() == Before.size() + 1, "at most one entry added");
  std::size_t I = 0;
  while (I < Before.size() && After[I] == Before[I])
    ++I;
  Check(IsWritten(After[I]), "added entry is the written one");
  for (; I < Before.size(); ++I)
    Check(After[I + 1] == Before[I], "entries after the added one unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Bytes, std::size_t Size)
{
  FuzzedDataProvider Data(Bytes, Size);
  struct TWrite {
    std::string Section, Key, Value;
  };
  std::vector<TWrite> Writes(Data.ConsumeIntegralInRange<std::size_t>(1, 3));
  for (TWrite& W : Writes) {
    W.Section = Name(Data, "mac");
    W.Key = Name(Data, "00-0c-29-3a-4b-5c");
    W.Value = Data.ConsumeRandomLengthString(16);
  }
  const std::string File = Data.ConsumeRemainingBytesAsString();

  const bool Mergeable = !IniUnmergeableReason(File);
  try {
    TIniText Probe(File);
    Check(Mergeable, "merged a file it calls unmergeable");
  } catch (const TIniError& E) {
    Check(!Mergeable && E.Kind() == TIniError::EKind::Unmergeable, "refused a mergeable file");
    return 0;
  }

  TIniText Text(File);
  std::string Current = File;
  for (const TWrite& W : Writes) {
    const bool Valid = !IniBadSectionReason(W.Section) && !IniBadKeyReason(W.Key) && !IniBadValueReason(W.Value);
    TIniText Restarted(Current); // a merge started afresh from the file so far
    try {
      Text.WriteString(W.Section, W.Key, W.Value);
      Check(Valid, "wrote a text it should refuse");
      Restarted.WriteString(W.Section, W.Key, W.Value);
    } catch (const TIniError& E) {
      Check(!Valid && E.Kind() == TIniError::EKind::BadText, "refused a valid text");
      Check(Text.Bytes() == Current, "a refused write changed the bytes");
      continue;
    }
    const std::string Merged = Text.Bytes();
    Check(Restarted.Bytes() == Merged, "merge kept in memory differs from a fresh one");

    // Same entries plus the written one; a reader finds the new value.
    CheckEntries(ReadIniEntries(Current), ReadIniEntries(Merged), W.Section, W.Key, W.Value);
    Check(ReadIniString(Merged, W.Section, W.Key) == IniValueAsRead(W.Value), "reader finds the written value");
    Check(Merged.ends_with("\r\n") ||
              (!Current.empty() && Merged.ends_with(Current.substr(Current.find_last_of("\r\n") + 1))),
          "a merged file ends with CRLF unless its untouched last line had no break");

    // Writing the same entry again is a no-op.
    TIniText Fresh(Merged);
    Fresh.WriteString(W.Section, W.Key, W.Value);
    Check(Fresh.Bytes() == Merged, "writing the same entry again changed the file");
    Current = Merged;
  }
  return 0;
}
