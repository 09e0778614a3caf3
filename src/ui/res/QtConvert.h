#pragma once

#include "document/TallymapDoc.h"  // COLORREF

#include <QColor>
#include <QString>

#include <string_view>

// The core's names are bytes and its colours COLORREFs; the widgets take them from here.

// The bytes as UTF-8 as far as they go: a name that is not valid UTF-8 still shows, with
// replacement characters.
inline QString FromBytes(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

inline QColor ToQColor(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
