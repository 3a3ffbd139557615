/*
 * Checks ExtractFileExt against a table of names: the extension starts at the last dot after the
 * last '/', includes that dot, and is empty when no such dot exists.
 */
#include "FileNames.h"

#include <gtest/gtest.h>

TEST(ExtractFileExt, TakesTheLastDotAfterTheLastSeparator)
{
  const struct {
    const char* Name;
    const char* Ext;
  } Cases[] = {
      {"liste", ""},
      {"/home/u/liste.txt", ".txt"},
      {"/home/u/mac.ini", ".ini"},
      {"/home/u/archive.tar.gz", ".gz"},
      {"/home/u/liste.", "."},
      {"/home/u/mes.listes/liste", ""},
      {"/home/u/mes.listes/", ""},
      {"C:\\mes.listes\\liste", ".listes\\liste"}, // '\' is an ordinary character here
      {"/home/u/mes.listes:liste", ".listes:liste"}, // and so is ':'
      {"", ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ExtractFileExt(QString::fromUtf8(Case.Name)), QString::fromUtf8(Case.Ext)) << Case.Name;
}
