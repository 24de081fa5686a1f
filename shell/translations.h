#pragma once
// Qt's own texts (the buttons and labels of its file dialogs and standard buttons) in the
// program's language, so that a Chinese program shows no English dialog. Window thread,
// once, after the application object exists.
#include <QLocale>

class QCoreApplication;

// The locale whose Qt translation to load: the system's when it is a Chinese locale,
// else Simplified Chinese (zh_CN).
QLocale interface_locale(const QLocale& system);

// Loads and installs Qt's translation for interface_locale(system), falling back to
// zh_CN where the system's variant has none, and makes that locale the default (dates and
// numbers in the dialogs). Returns the locale taken, or C when no translation was found.
QLocale install_qt_translations(QCoreApplication& app, const QLocale& system = QLocale::system());
