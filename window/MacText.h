// The MAC text of the window ("00-0C-29-3E-5A-7F") and host names as the
// window shows them.
#pragma once

#include "AddressText.h"

#include <QString>

#include <optional>
#include <string_view>

// The bytes of a MAC text: six pairs of hex digits (either case) joined by '-'
// or ':'; none for any other text (the empty text included).
std::optional<vireloc::TMacBytes> ParseMacText(std::string_view Text);
std::optional<vireloc::TMacBytes> ParseMacText(QStringView Text);

// Capital hex digits joined by '-', as the engine writes it (MacBytesToString).
QString MacText(const vireloc::TMacBytes& Bytes);

// A host name as the platform gives it: UTF-8 bytes (the names contract of
// platform/NetServices.h). Bytes that are not UTF-8 show as U+FFFD.
QString HostNameText(std::string_view Name);
