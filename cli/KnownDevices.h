// The hosts compared with a MAC list (--known): each row gets the name the
// list holds for its MAC, or is new when the list lacks it; --new keeps only
// the new ones. Pure.
#pragma once

#include "KnownMacs.h"
#include "ScanReport.h"

#include <string>
#include <vector>

namespace vireloc::cli {

// Sets KnownName and New on every row. A row without MAC (--all) is never new.
void MarkKnown(std::vector<THostRow>& Rows, const common::TKnownMacs& Known);

// The rows marked new, in their order.
std::vector<THostRow> NewRows(const std::vector<THostRow>& Rows);

// The line said on a terminal's standard error: how many MACs File lists and
// how many lines of its [mac] section were skipped (not MAC=name). Ends with '\n'.
std::string KnownListText(const std::string& File, const common::TKnownMacs& Known);

} // namespace vireloc::cli
