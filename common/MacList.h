// The save of MAC-to-name pairs into an ini file (section "mac", key the MAC
// text, value the name), merged into what the file holds. Texts come in as
// UTF-8 and are written as Latin-1, the file's encoding. No Qt: the window and
// a terminal program make the same call and get the same checks and messages.
#pragma once

#include "IniText.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireloc::common {

// One row to save; both texts UTF-8.
struct TMacPair {
  std::string Mac;
  std::string Name;
};

// A save that could not be carried out; what() is a UTF-8 message in French
// (or "Unable to write to <name>"), fit to be shown as it is: control
// characters in it are escaped.
class TMacListError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// True when Text has exactly the form of a MAC text: 17 characters, hex digits
// (either case) at the twelve digit positions and '-' at the five separators.
bool IsMacText(std::string_view Text);

// Text fit to be shown in a one-line message: control characters escaped as C
// writes them ("\n", "\x1b"), bytes that are not UTF-8 as "\x" and two hex
// digits, everything else as it is.
std::string MessageText(std::string_view Utf8);

// The save into FileNameUtf8, used as given. Rows with an empty MAC or name
// are skipped. Before anything is read or written, every other row is
// checked: a MAC text that is not valid, or a name that is not UTF-8, holds a
// character Latin-1 cannot hold or a control character (a line break among
// them), refuses the whole save with a message naming the row, so that no
// entry can be added or corrupted through such texts. The rest is merged in
// list order in one save of the file (TIniFile: locked against other saves,
// merged again if another program changed it meanwhile, its owners kept; no
// file is created when nothing is to be written). A file that the merge cannot
// keep intact (a Unicode byte-order mark, NUL bytes) is refused with its own
// message; any other failure gives "Unable to write to <name>". In every
// failure the file is left byte for byte as it was, but for one: an in-place
// rewrite whose old bytes could not be put back either, whose message adds,
// in French, the complete copy left beside the file. Only C0 controls and DEL
// count as control characters (Latin1Text.h). Throws TMacListError.
// Named: what the save does with a MAC that the file names when it is saved
// (looked up under the save's lock, so a name another program saved after
// the caller read the file is seen too).
void WriteMacList(const std::string& FileNameUtf8, const std::vector<TMacPair>& Rows,
                  EIniExisting Named = EIniExisting::Replace);

} // namespace vireloc::common
