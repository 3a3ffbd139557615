#include "PlatformPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vireloc::common;

// Only the separators change, and only on Windows: the rest of the text
// (letters beyond ASCII, spaces, a drive) stays byte for byte.
TEST(PlatformPaths, NativePathText)
{
  struct TCase {
    const char* Given;
    const char* Windows;
  };
  const TCase Cases[] = {
      {"Z:/tmp/dossier en lecture seule/mac.ini", "Z:\\tmp\\dossier en lecture seule\\mac.ini"},
      {"C:\\Users/Hélène/mac.ini", "C:\\Users\\Hélène\\mac.ini"},
      {"//serveur/partage/mac.ini", "\\\\serveur\\partage\\mac.ini"},
      {"mac.ini", "mac.ini"},
      {"", ""},
  };
  for (const TCase& Case : Cases) {
#ifdef _WIN32
    EXPECT_EQ(NativePathText(Case.Given), Case.Windows) << Case.Given;
#else
    EXPECT_EQ(NativePathText(Case.Given), Case.Given) << Case.Given;
#endif
  }
}

// The registries are found where this platform keeps them: on Windows beside
// the running program (the build copies them beside the test, as the installer
// does beside vireloc.exe), whatever the working folder.
TEST(PlatformPaths, RegistryFolder)
{
  const std::filesystem::path Folder = RegistryFolder();
  ASSERT_FALSE(Folder.empty());
  EXPECT_TRUE(Folder.is_absolute()) << Folder;
#ifdef _WIN32
  EXPECT_EQ(Folder.filename(), "ieee-data");
  EXPECT_TRUE(std::filesystem::exists(Folder / "oui.csv")) << Folder;
#else
  EXPECT_EQ(Folder, "/usr/share/ieee-data");
#endif
}
