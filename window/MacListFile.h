// Saving the MAC-to-name pairs of the result list into an ini file (section
// "mac", key the MAC text, value the name), merged into what the file holds.
#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

class TPrompts;

// One row of the result list as the MAC list sees it.
struct TMacEntry {
  QString Mac;
  QString Name;
};

// A save that could not be carried out; what() is UTF-8, e.g.
// "Unable to write to /home/u/mac.ini". The file is left as it was.
class TMacListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The whole save: asks the file name through Prompts (cancel: nothing happens,
// false), appends ".ini" to a name without extension, skips rows without MAC
// text or name, and merges the rest in list order in one save of the file
// (TIniFile: locked against other saves, merged again if another program
// changed it meanwhile, its owners kept; no file is created when nothing is to
// be written). Throws TMacListError on failure.
bool SaveMacListAs(TPrompts& Prompts, const std::vector<TMacEntry>& Rows);

// The save into a chosen file name, used as given. Before anything is read or
// written, every row to save is checked: a MAC text that is not valid, or a
// name holding a character Latin-1 cannot hold or a control character (a line
// break among them), refuses the whole save with a message naming the row, so
// that no entry can be added or corrupted through such texts. A file that the
// merge cannot keep intact (a Unicode byte-order mark, NUL bytes) is refused
// with its own message. Any other failure gives "Unable to write to <name>".
// In every failure the file is left byte for byte as it was.
void WriteMacList(const QString& FileName, const std::vector<TMacEntry>& Rows);
