#include "Settings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

QString keyPath(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

} // namespace

std::string Settings::read(const std::string& section, const std::string& key) const {
    QSettings settings(file_, QSettings::IniFormat);
    const QVariant value = settings.value(keyPath(section, key));
    // A value written by hand with unquoted commas reads back as a list;
    // the program's values are single texts.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(',').toStdString();
    return value.toString().toStdString();
}

void Settings::write(const std::string& section, const std::string& key, const std::string* value) {
    QSettings settings(file_, QSettings::IniFormat);
    if (value)
        settings.setValue(keyPath(section, key), QString::fromStdString(*value));
    else
        settings.remove(keyPath(section, key));
    settings.sync();
}
