// The MAC text of the window ("00-0C-29-3E-5A-7F", wire's MAC text) and host
// names as the window shows them.
#pragma once

#include "AddressText.h"

#include <QString>

#include <string_view>

// The MAC text of Bytes (MacChars), as a QString.
QString MacText(const vireloc::TMacBytes& Bytes);

// A host name as the platform gives it: UTF-8 bytes (the names contract of
// platform/NetServices.h). Bytes that are not UTF-8 show as U+FFFD.
QString HostNameText(std::string_view Name);
