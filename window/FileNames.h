// File name helpers of the MAC list save.
#pragma once

#include <QString>

// The extension of FileName: from its last '.' to the end, when that '.' lies
// after the last '/' (the only separator on this platform); otherwise empty.
// "liste.txt" gives ".txt", "liste." gives ".", "mes.listes/liste" gives "".
QString ExtractFileExt(const QString& FileName);
