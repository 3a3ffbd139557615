// The one place where the window turns the program's text forms into QString
// and back: address texts, MAC texts (wire's forms) and UTF-8 texts (host
// names, makers, messages).
#pragma once

#include "AddressText.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The dotted quad of Address ("192.168.0.1", ShortIPToString).
QString AddressText(vireloc::TIPv4 Address);
// The address a dotted quad gives (ParseIPv4); none for any other text.
std::optional<vireloc::TIPv4> ParseAddressText(const QString& Text);

// The MAC text of Bytes ("00-0C-29-3E-5A-7F", MacChars).
QString MacText(const vireloc::TMacBytes& Bytes);
// The bytes of a MAC text in either case (ParseMac); none for any other text.
std::optional<vireloc::TMacBytes> ParseMacText(const QString& Text);
// Text is a MAC text (IsMacValid).
bool IsMacText(const QString& Text);

// UTF-8 bytes as text: host names as the platform gives them (the names
// contract of platform/NetServices.h), makers, the engine's messages and the
// errors' what(). Bytes that are not UTF-8 show as U+FFFD.
QString Utf8Text(std::string_view Utf8);
// Text's UTF-8, for a message the window throws.
std::string Utf8Bytes(const QString& Text);
