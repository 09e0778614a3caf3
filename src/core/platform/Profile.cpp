/*
 * Reads and writes single settings in a per-user INI file through QSettings. Every call builds its
 * own short-lived store and addresses the value as "section/key", so no state is held here between
 * calls.
 */
#include "Profile.h"

#include <QSettings>
#include <QString>

namespace platform {
namespace {

QString KeyOf(std::string_view section, std::string_view key)
{
    // The slash makes the first part an INI section: "Drives" and "C" name the entry C under
    // [Drives]. Lengths are passed because a string_view need not end in a null character.
    return QString::fromUtf8(section.data(), qsizetype(section.size())) + QLatin1Char('/') +
           QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// QSettings instances share one cached file per path, so a short-lived one per call is cheap
// and always sees the latest writes.
class Store : public QSettings {
public:
    Store()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tallymap"),
                    QStringLiteral("Tallymap"))
    {
    }
};

} // namespace

int GetProfileInt(std::string_view section, std::string_view key, int nDefault)
{
    const QVariant value = Store().value(KeyOf(section, key));
    if (!value.isValid())
        return nDefault;
    bool ok = false;
    // Parsed from text, so " 12 " reads as 12, while "12x" or a number too large for int falls
    // back to nDefault.
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : nDefault;
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view strDefault)
{
    const QVariant value = Store().value(KeyOf(section, key));
    if (!value.isValid())
        return std::string(strDefault);
    return value.toString().toStdString();
}

bool WriteProfileInt(std::string_view section, std::string_view key, int nValue)
{
    Store store;
    store.setValue(KeyOf(section, key), nValue);
    // setValue changes only the copy in memory; sync writes the file, so the status tells of a
    // failed write only after it.
    store.sync();
    return store.status() == QSettings::NoError;
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value)
{
    Store store;
    store.setValue(KeyOf(section, key), QString::fromUtf8(value.data(), qsizetype(value.size())));
    store.sync();
    return store.status() == QSettings::NoError;
}

std::string ProfileFilePath()
{
    return Store().fileName().toStdString();
}

} // namespace platform
