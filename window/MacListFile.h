// Saving the MAC-to-name pairs of the result list into an ini file (section
// "mac", key the MAC text, value the name), merged into what the file holds.
#pragma once

#include "MacList.h"

#include <QString>

#include <vector>

class TPrompts;

// One row of the result list as the MAC list sees it.
struct TMacEntry {
  QString Mac;
  QString Name;
};

// A save that could not be carried out; what() is UTF-8, e.g.
// "Unable to write to /home/u/mac.ini" (on Windows "C:\x\mac.ini", with the
// platform's separators). The file is left as it was.
using TMacListError = vireloc::common::TMacListError;

// The whole save: asks the file name through Prompts (cancel: nothing happens,
// false), appends ".ini" to a name without extension, skips rows without MAC
// text or name, and merges the rest in list order in one save of the file
// (TIniFile: locked against other saves, merged again if another program
// changed it meanwhile, its owners kept; no file is created when nothing is to
// be written). Rows that the file cannot hold are left out and, once the save
// is done, named with their reasons in one message through Prompts.Notice.
// Throws TMacListError on failure.
bool SaveMacListAs(TPrompts& Prompts, const std::vector<TMacEntry>& Rows);

// The save into a chosen file name, used as given: common::WriteMacList with
// the texts in UTF-8 (its row checks, messages and failures). Returns the
// message naming the rows left out, empty when none was.
QString WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows);
