// Text order of the "Mac" and "Nom" columns of the result list.
#pragma once

#include <QStringView>

// Compares two Latin-1 texts position by position: the ASCII letters a-z are
// folded to A-Z, every other character compares by its code (so accented
// letters, digits and signs keep their order, and "_" sorts after every
// letter). At the first difference the result is the difference of the two
// codes; if one text is the beginning of the other, the difference of the
// lengths (the shorter first). 0 for equal texts.
int CompareText(QStringView S1, QStringView S2);
