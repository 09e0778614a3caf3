#pragma once

#include "results/Compat.h"  // COLORREF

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

// A tooltip that shows text exactly as it is. Qt takes a tooltip that looks like markup for
// rich text (a folder named "<img src=...>" would be loaded as an image), and a tooltip has
// no plain-text mode: so the text is escaped into markup that shows it literally. Labels and
// message boxes carrying such names are set to Qt::PlainText where they are made.
inline QString PlainToolTip(const QString& text)
{
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

inline QColor ToQColor(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
