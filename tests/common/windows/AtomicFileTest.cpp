#include "AtomicFile.h"
#include "windows/AtomicFileSeam.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace vireloc::common;

namespace {

// A fresh folder under the temporary folder, removed with what it holds; the
// system's ReplaceFileW again after each test.
class AtomicFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    wchar_t Temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, Temp), 0u);
    Folder = std::wstring(Temp) + L"vireloc-atomic-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
  }
  void TearDown() override
  {
    SetReplaceFileFunction({});
    for (const std::wstring& Name : Names()) {
      SetFileAttributesW(PathOf(Name).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(PathOf(Name).c_str()))
        RemoveDirectoryW(PathOf(Name).c_str());
    }
    RemoveDirectoryW(Folder.c_str());
  }
  // The folder's entries.
  std::set<std::wstring> Names() const
  {
    std::set<std::wstring> Result;
    WIN32_FIND_DATAW Data;
    const HANDLE Find = FindFirstFileW((Folder + L"\\*").c_str(), &Data);
    if (Find == INVALID_HANDLE_VALUE)
      return Result;
    do {
      if (std::wstring_view(Data.cFileName) != L"." && std::wstring_view(Data.cFileName) != L"..")
        Result.insert(Data.cFileName);
    } while (FindNextFileW(Find, &Data));
    FindClose(Find);
    return Result;
  }
  std::wstring PathOf(const std::wstring& Name) const { return Folder + L"\\" + Name; }
  // Folder + name as the UTF-8 text callers give.
  std::string Utf8PathOf(const std::wstring& Name) const
  {
    const std::wstring W = PathOf(Name);
    std::string Result(W.size() * 3, '\0');
    const int N = WideCharToMultiByte(CP_UTF8, 0, W.c_str(), static_cast<int>(W.size()), Result.data(),
                                      static_cast<int>(Result.size()), nullptr, nullptr);
    Result.resize(static_cast<std::size_t>(N));
    return Result;
  }
  void Write(const std::wstring& Name, const std::string& Bytes)
  {
    // Shared as a program that takes no save lock would share it.
    const HANDLE F =
        CreateFileW(PathOf(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(F, INVALID_HANDLE_VALUE);
    DWORD Written = 0;
    WriteFile(F, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr);
    CloseHandle(F);
  }
  std::string Read(const std::wstring& Name) const
  {
    const HANDLE F =
        CreateFileW(PathOf(Name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (F == INVALID_HANDLE_VALUE)
      return "<missing>";
    std::string Bytes(65536, '\0');
    DWORD Read = 0;
    ReadFile(F, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Read, nullptr);
    CloseHandle(F);
    Bytes.resize(Read);
    return Bytes;
  }

  std::wstring Folder;
};

TEST_F(AtomicFileTest, NewAndExistingFilesGetTheBytesAndNothingIsLeftBeside)
{
  const std::wstring Name = L"Adresses \u00e9t\u00e9 \u4e2d.ini"; // no ANSI code page spells all of it
  {
    TAtomicFile File(Utf8PathOf(Name));
    EXPECT_EQ(File.Read(), std::nullopt);
    File.Replace("[MAC]\r\nA=1\r\n");
  }
  EXPECT_EQ(Read(Name), "[MAC]\r\nA=1\r\n");
  {
    TAtomicFile File(Utf8PathOf(Name));
    EXPECT_EQ(File.Read(), "[MAC]\r\nA=1\r\n");
    File.Replace("[MAC]\r\nA=2\r\n");
  }
  EXPECT_EQ(Read(Name), "[MAC]\r\nA=2\r\n");
  TAtomicFile(Utf8PathOf(Name)).Replace(""); // reads first by itself
  EXPECT_EQ(Read(Name), "");
  EXPECT_EQ(Names(), std::set<std::wstring>{Name});
  // (ReplaceFileW keeps the file's attributes and security on Windows;
  // Wine's does not, so that is not checked here.)
}

TEST_F(AtomicFileTest, FailuresLeaveTheFileAsItWas)
{
  Write(L"kept.ini", "old\r\n");
  ASSERT_TRUE(CreateDirectoryW(PathOf(L"folder.ini").c_str(), nullptr));
  const struct {
    const char* Name;
    std::string Path;
  } Cases[] = {
      {"folder missing", Utf8PathOf(L"missing\\x.ini")},
      {"not UTF-8", Utf8PathOf(L"") + "\xC3(.ini"},
      {"empty name", ""},
      {"a folder", Utf8PathOf(L"folder.ini")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_THROW(TAtomicFile(C.Path).Replace("new"), TFileError);
  }
  // A read-only file is refused when read, as a write in place would be.
  ASSERT_TRUE(SetFileAttributesW(PathOf(L"kept.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  TAtomicFile ReadOnly(Utf8PathOf(L"kept.ini"));
  EXPECT_THROW(ReadOnly.Read(), TFileError);
  EXPECT_THROW(ReadOnly.Replace("new"), TFileError);
  EXPECT_EQ(Names(), (std::set<std::wstring>{L"folder.ini", L"kept.ini"}));
  EXPECT_EQ(Read(L"kept.ini"), "old\r\n");
}

// Two saves that each add their line to what they read: the second waits
// for the first's lock, reads its bytes and keeps them. (The lock belongs to
// the handle, so two threads show what two processes do.)
TEST_F(AtomicFileTest, SavesAreSerialisedByTheLock)
{
  const std::string Path = Utf8PathOf(L"list.ini");
  TAtomicFile First(Path);
  EXPECT_EQ(First.Read(), std::nullopt);
  // The locked byte lies past the end: the file's bytes stay readable meanwhile.
  const HANDLE Reader =
      CreateFileW(PathOf(L"list.ini").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Reader, INVALID_HANDLE_VALUE);
  char Byte = 0;
  DWORD Count = 1;
  EXPECT_TRUE(ReadFile(Reader, &Byte, 1, &Count, nullptr));
  EXPECT_EQ(Count, 0u); // the empty file made to hold the lock
  CloseHandle(Reader);

  std::optional<std::string> SecondSaw = "<not read>";
  std::thread Second([&] {
    TAtomicFile File(Path);
    SecondSaw = File.Read();
    File.Replace(SecondSaw.value_or("") + "B\r\n");
  });
  Sleep(300); // the second save would read the empty file now, without the lock
  First.Replace("A\r\n");
  Second.join();
  EXPECT_EQ(SecondSaw, "A\r\n");
  EXPECT_EQ(Read(L"list.ini"), "A\r\nB\r\n");
  EXPECT_EQ(Names(), std::set<std::wstring>{L"list.ini"});
}

// A change written without the lock between Read and Replace is merged again;
// a file made only to hold the lock goes when nothing was saved.
TEST_F(AtomicFileTest, UnlockedChangesAreMergedAndLockFilesRemoved)
{
  Write(L"list.ini", "old\r\n");
  TAtomicFile File(Utf8PathOf(L"list.ini"));
  EXPECT_EQ(File.Read(), "old\r\n");
  Write(L"list.ini", "other program\r\n");
  int Merges = 0;
  File.Replace([&](const std::optional<std::string>& Current) {
    ++Merges;
    return Current.value_or("") + "mine\r\n";
  });
  EXPECT_EQ(Merges, 2);
  EXPECT_EQ(Read(L"list.ini"), "other program\r\nmine\r\n");

  {
    TAtomicFile Unsaved(Utf8PathOf(L"new.ini"));
    EXPECT_EQ(Unsaved.Read(), std::nullopt);
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"list.ini", L"new.ini"}));
  }
  EXPECT_EQ(Names(), std::set<std::wstring>{L"list.ini"});
}

// ReplaceFileW's documented failures, acted out on the disk by a fake: with a
// backup name, the old file ends under its own name or the backup's, and goes
// back under its own.
TEST_F(AtomicFileTest, ReplaceFailuresKeepTheOldContents)
{
  const struct {
    const char* Name;
    DWORD Error;
    bool OldMovedToBackup; // what ReplaceFileW left behind before failing
    bool OldCopiedToBackup;
  } Cases[] = {
      {"replaced file not removable", ERROR_UNABLE_TO_REMOVE_REPLACED, false, false},
      {"replacement not renamed, backup made", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false, true},
      {"replacement not moved, old file under the backup name", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true, false},
      {"access denied", ERROR_ACCESS_DENIED, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Write(L"list.ini", "old\r\n");
    int Calls = 0;
    SetReplaceFileFunction([&](LPCWSTR Replaced, LPCWSTR, LPCWSTR Backup, DWORD, LPVOID, LPVOID) {
      ++Calls;
      EXPECT_NE(Backup, nullptr);
      if (C.OldMovedToBackup) {
        EXPECT_TRUE(MoveFileW(Replaced, Backup));
      }
      if (C.OldCopiedToBackup) {
        EXPECT_TRUE(CopyFileW(Replaced, Backup, TRUE));
      }
      SetLastError(C.Error);
      return FALSE;
    });
    TAtomicFile File(Utf8PathOf(L"list.ini"));
    try {
      File.Replace("new\r\n");
      ADD_FAILURE() << "no error";
    } catch (const TFileError& E) {
      EXPECT_NE(std::string(E.what()).find("list.ini"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Read(L"list.ini"), "old\r\n");
    EXPECT_EQ(Names(), std::set<std::wstring>{L"list.ini"});
  }
}

} // namespace
