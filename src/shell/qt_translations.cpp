/*
 * Loads Qt's own translations for a fixed Chinese (China) locale, whatever the desktop's locale,
 * and installs them on the application. A translator that fails to load is deleted and false
 * returned.
 */
#include "shell/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace delist {

bool load_qt_translations(QCoreApplication& app) {
    // The window speaks Chinese whatever the desktop's language.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    auto* translator = new QTranslator(&app);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace delist
