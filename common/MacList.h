// The save of MAC-to-name pairs into an ini file (section "mac", key the MAC
// text, value the name), merged into what the file holds. Texts come in as
// UTF-8 and are written as Latin-1, the file's encoding. No Qt: the window and
// a terminal program make the same call and get the same checks and messages.
#pragma once

#include "IniText.h"
#include "MacListText.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireloc::common {

// One row to save; both texts UTF-8.
struct TMacPair {
  std::string Mac;
  std::string Name;
};

// A save that could not be carried out, the file left as it was. what() is
// the window's UTF-8 message, in French or "Unable to write to <name>";
// TerminalText() the same in French throughout, for the terminal command.
// Control characters in both are escaped (MessageText).
class TMacListError : public std::runtime_error {
public:
  explicit TMacListError(const std::string& Message) : std::runtime_error(Message), Terminal(Message) {}
  TMacListError(const std::string& Message, std::string TerminalMessage)
      : std::runtime_error(Message), Terminal(std::move(TerminalMessage))
  {}
  const std::string& TerminalText() const noexcept { return Terminal; }

private:
  std::string Terminal;
};

// A row that a save left out, and why.
struct TLeftOutRow {
  std::size_t Index; // in the rows given
  std::string Reason; // French, one sentence ending with '.', texts as MessageText shows them
};

// What a save did.
struct TMacListSaved {
  std::size_t Written = 0; // rows merged into the file
  std::vector<TLeftOutRow> LeftOut; // in list order
  // Empty when no row was left out; else one French message that names the
  // file, says whether the other rows were saved, and gives the row left out
  // and its reason, or lists them one a line (the first ten, then how many
  // more): the window's, which ends with what to do, and the terminal's.
  std::string Message;
  std::string TerminalMessage;
};

// The save into FileNameUtf8, used as given. Rows with an empty MAC or name
// are skipped. A row whose MAC text is not valid, or whose name is not UTF-8,
// holds a character Latin-1 cannot hold or a control character (a line break
// among them), is left out, so that no entry can be added or corrupted
// through such texts; every other row is merged in list order in one save of
// the file (TIniFile: locked against other saves, merged again if another
// program changed it meanwhile, its owners kept; no file is created when
// nothing is to be written). An entry of a row left out stays in the file as
// it was. A file that the merge cannot keep intact (a Unicode byte-order
// mark, NUL bytes) is refused with its own message; any other failure gives
// "Unable to write to <name>". In every failure the file is left byte for
// byte as it was, but for one: an in-place rewrite whose old bytes could not
// be put back either, whose message adds, in French, the complete copy left
// beside the file. Only C0 controls and DEL count as control characters
// (Latin1Text.h). Throws TMacListError.
// Named: what the save does with a MAC that the file names when it is saved
// (looked up under the save's lock, so a name another program saved after
// the caller read the file is seen too).
TMacListSaved WriteMacList(const std::string& FileNameUtf8, const std::vector<TMacPair>& Rows,
                           EIniExisting Named = EIniExisting::Replace);

} // namespace vireloc::common
