#pragma once
// Qt's own texts (standard buttons, file dialogs, edit menus) in Chinese, from the system's Qt
// translations (Debian's qt6-translations-l10n). Without them those texts stay English.

class QCoreApplication;

namespace delist {

// Installs the translations on the application; false when none could be read.
bool load_qt_translations(QCoreApplication& app);

}  // namespace delist
