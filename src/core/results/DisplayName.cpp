#include "DisplayName.h"

#include <QString>

namespace {

bool IsValidUtf8(std::string_view name, QString& decoded)
{
    decoded = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const QByteArray back = decoded.toUtf8();
    return std::string_view(back.constData(), std::size_t(back.size())) == name;
}

}  // namespace

std::string DisplayName(std::string_view name)
{
    if (name.empty())
        return std::string(kEmptyNameShown);  // a row of no text could be neither seen nor hit
    QString text;
    if (IsValidUtf8(name, text)) {
        if (text.toUpper() != text)
            return std::string(name);
        // The first character stays as found, whatever its length in bytes.
        const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
        return (text.left(first) + text.mid(first).toLower()).toStdString();
    }
    // Not UTF-8: only ASCII letters have a case we can be sure of.
    for (char c : name)
        if (c >= 'a' && c <= 'z')
            return std::string(name);
    std::string shown(name);
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i] >= 'A' && shown[i] <= 'Z')
            shown[i] = char(shown[i] - 'A' + 'a');
    return shown;
}

std::string SingleLineName(std::string_view name)
{
    std::string line(name);
    for (char& c : line)
        if (c == '\t' || c == '\r' || c == '\n')
            c = '?';
    return line;
}
