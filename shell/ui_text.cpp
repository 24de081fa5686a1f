#include "shell/ui_text.h"

#include <cstdarg>
#include <cstdio>

#include "base/encoding.h"

QString ui_text(std::string_view gbk) {
    std::string utf8 = gbk_to_utf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string gbk_text(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return utf8_to_gbk(std::string_view(utf8.constData(), utf8.size())).value_or(std::string());
}

std::optional<std::string> gbk_exact(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::optional<std::string> gbk = utf8_to_gbk(std::string_view(utf8.constData(), utf8.size()));
    if (!gbk || gbk_to_utf8(*gbk) != std::string_view(utf8.constData(), utf8.size())) {
        return std::nullopt;
    }
    return gbk;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    return text;
}
