/*
 * Builds the shared context's defaults: Qt message boxes, the desktop's handler for addresses, the
 * marketplace clock, and paths from the program's folder and the standard data locations. Each
 * setter replaces that part for every page that reaches it through this object.
 */
#include "shell/page_context.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace delist {

// applicationDirPath needs the QCoreApplication to exist already, so the context is only built
// after it.
ShellPaths default_shell_paths() {
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

PageContext::PageContext()
    : message_boxes_(std::make_unique<QtMessageBoxes>()),
      url_opener_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      clock_([] { return marketplace_now(); }),
      paths_(default_shell_paths()) {}

void PageContext::set_message_boxes(std::unique_ptr<MessageBoxes> boxes) {
    message_boxes_ = std::move(boxes);
}

void PageContext::open_url(const QUrl& url) const {
    url_opener_(url);
}

void PageContext::set_url_opener(std::function<void(const QUrl&)> opener) {
    url_opener_ = std::move(opener);
}

void PageContext::set_clock(std::function<DateTime()> clock) {
    clock_ = std::move(clock);
}

}  // namespace delist
