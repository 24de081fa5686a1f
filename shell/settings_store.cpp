/*
 * Each call opens a QSettings on the stored path and format, reads or writes one key and lets it
 * go, so only the path and format fixed at construction persist between calls. A key is the value
 * name, prefixed by the sub key and a slash when the sub key is non-empty. Reads turn texts into
 * GBK and numbers into unsigned 32-bit values. Writes go through write_value, which syncs and
 * reports the result as 1 or 0.
 */
#include "shell/settings_store.h"

#include <QSettings>
#include <QString>

#include "shell/ui_text.h"
#include "shell/user_places.h"

namespace {

// An empty sub key (kProgramKey) keeps the name at the top level, while kShellKey with
// kValueBrowseWidth gives "Explorer/Browse For Folder Width"; both parts are read as Latin-1.
QString key_of(std::string_view sub_key, std::string_view name) {
    QString key = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (sub_key.empty()) return key;
    return QString::fromLatin1(sub_key.data(), static_cast<qsizetype>(sub_key.size())) + u'/' + key;
}

// Writes one value and makes sure it reached the disk.
int write_value(const std::string& file, QSettings::Format format, const QString& key,
                const QVariant& value) {
    QSettings settings(QString::fromStdString(file), format);
    // A store that cannot be written fails before anything is set.
    if (!settings.isWritable()) return 0;
    settings.setValue(key, value);
    // sync() flushes now rather than at destruction, so status() below tells whether the write
    // actually got through.
    settings.sync();
    return settings.status() == QSettings::NoError ? 1 : 0;
}

}  // namespace

SettingsStore::SettingsStore() {
    SettingsPlace place = user_settings_place();
    file_ = place.location.toStdString();
    format_ = place.format;
}

// format_ keeps its IniFormat default here, so a given file is read as INI on every platform.
SettingsStore::SettingsStore(std::string utf8_file) : file_(std::move(utf8_file)) {}

int SettingsStore::reg_read_string(std::string_view sub_key, std::string_view name,
                                   std::string* out, std::size_t capacity) const {
    QSettings settings(QString::fromStdString(file_), format_);
    QVariant value = settings.value(key_of(sub_key, name));
    // A value edited by hand into a list (an unquoted comma) is no text of ours.
    if (settings.status() != QSettings::NoError || value.userType() != QMetaType::QString) {
        return 0;
    }
    std::optional<std::string> gbk = gbk_exact(value.toString());
    // The capacity counts the terminating zero: with kFolderCapacity 260, a 259-byte text fits
    // (259 + 1 ≤ 260) but a 260-byte one fails.
    if (!gbk || gbk->size() + 1 > capacity) return 0;
    *out = std::move(*gbk);
    return 1;
}

int SettingsStore::reg_write_string(std::string_view sub_key, std::string_view name,
                                    std::string_view gbk) {
    return write_value(file_, format_, key_of(sub_key, name), ui_text(gbk));
}

int SettingsStore::reg_read_dword(std::string_view sub_key, std::string_view name,
                                  std::uint32_t* out) const {
    QSettings settings(QString::fromStdString(file_), format_);
    QVariant value = settings.value(key_of(sub_key, name));
    if (settings.status() != QSettings::NoError || !value.isValid()) return 0;
    std::uint32_t number = 0;
    if (value.userType() == QMetaType::Int) {
        // A registry DWORD comes back as a signed int: 4294967295 reads as -1.
        number = static_cast<std::uint32_t>(value.toInt());
    } else {
        // An INI file hands numbers back as text, which is trimmed and parsed: " 42 " reads as 42,
        // while "abc" fails and leaves *out as it was.
        bool ok = false;
        number = value.toString().trimmed().toUInt(&ok);
        if (!ok) return 0;
    }
    *out = number;
    return 1;
}

int SettingsStore::reg_write_dword(std::string_view sub_key, std::string_view name,
                                   std::uint32_t value) {
    // Stored as unsigned, so values above 2147483647 keep their number.
    return write_value(file_, format_, key_of(sub_key, name), QVariant::fromValue<uint>(value));
}
