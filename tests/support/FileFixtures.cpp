/*
 * Moves whole files between disk and strings in binary mode, so tests can compare exact bytes such
 * as \r\n, and gives each test a scratch folder. SetUp stores the folder in Dir only once it was
 * created, and TearDown deletes what Dir names.
 */
#include "FileFixtures.h"

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace vireloc::testsupport {

std::string ReadBytes(const fs::path& Path)
{
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

void WriteBytes(const fs::path& Path, const std::string& Bytes)
{
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Bytes;
}

std::set<std::string> Listing(const fs::path& Folder)
{
  std::set<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder))
    Names.insert(Entry.path().filename().string());
  return Names;
}

void TTempFolderTest::SetUp()
{
  std::random_device Seed;
  std::mt19937_64 Random(Seed());
  // A name nobody holds: create_directory fails on one that exists.
  for (int Tries = 0; Tries < 100; ++Tries) {
    const fs::path Candidate = fs::temp_directory_path() / ("vireloc-test-" + std::to_string(Random()));
    if (fs::create_directory(Candidate)) {
      Dir = Candidate;
      return;
    }
  }
  FAIL() << "no temporary folder could be made";
}

void TTempFolderTest::TearDown()
{
  // Dir stays empty when SetUp found no free name.
  if (Dir.empty())
    return;
  std::error_code Ignored;
  // Entries of a folder without write permission could not be deleted. A failed cleanup is ignored
  // and does not fail the test.
  fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, Ignored);
  fs::remove_all(Dir, Ignored);
}

} // namespace vireloc::testsupport
