/*
 * Picks the locale for Qt's own texts and installs the matching qtbase translation from Qt's
 * translations folder, trying the system's Chinese locale (or zh_CN) first and zh_CN second.
 */
#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

const QLocale kSimplifiedChinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);

}  // namespace

QLocale interface_locale(const QLocale& system) {
    return system.language() == QLocale::Chinese ? system : kSimplifiedChinese;
}

QLocale install_qt_translations(QCoreApplication& app, const QLocale& system) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The second try covers a Chinese system locale whose qtbase file is not installed.
    for (const QLocale& locale : {interface_locale(system), kSimplifiedChinese}) {
        // Parented to app so that an installed translator lives as long as the application; one
        // that failed to load is deleted at once.
        auto* translator = new QTranslator(&app);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            QLocale::setDefault(locale);
            return locale;
        }
        delete translator;
    }
    return QLocale::c();
}
