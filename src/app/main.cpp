#include <QApplication>

#include "act/core_dumps.hpp"
#include "shell/main_window.hpp"
#include "shell/qt_translations.hpp"
#include "shell/skin.hpp"

int main(int argc, char** argv) {
    delist::forbid_core_dumps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("delist"));
    // Ties the window to its installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.delistplanner.Delist"));
    delist::load_qt_translations(app);
    // Before the first widget, so every control is made and measured in the program's look.
    delist::apply_skin();
    delist::MainWindow window;
    window.show();
    window.start();
    return QApplication::exec();
}
