// Files for tests: whole files as bytes, a folder's names, and a fresh
// temporary folder per test. Portable (Linux and Windows).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace vireloc::testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& Path);
// Replaces the file's content with Bytes, exactly.
void WriteBytes(const std::filesystem::path& Path, const std::string& Bytes);
// The names of the entries of Folder.
std::set<std::string> Listing(const std::filesystem::path& Folder);

// A test with a new, empty folder of its own (Dir) under the system's
// temporary folder, removed with all it holds afterwards (a test that took
// its write permission away gets it back first).
class TTempFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Dir;
};

} // namespace vireloc::testsupport
