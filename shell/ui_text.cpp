/*
 * Converts between the program's GBK byte strings and Qt's QString, going through UTF-8 with the
 * base/encoding helpers each way.
 */
#include "shell/ui_text.h"

#include "base/encoding.h"

QString ui_text(std::string_view gbk) {
    std::string utf8 = gbk_to_utf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string gbk_text(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    // A nullopt from utf8_to_gbk gives an empty string, not part of the text.
    return utf8_to_gbk(std::string_view(utf8.constData(), utf8.size())).value_or(std::string());
}

std::optional<std::string> gbk_exact(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return utf8_to_gbk_exact(std::string_view(utf8.constData(), utf8.size()));
}
