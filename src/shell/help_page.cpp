/*
 * Builds the help tab's text browser and, on each show_help_page call, writes the help page out
 * and shows the written copy, decoded from GBK.
 */
#include "shell/help_page.hpp"

#include <QFile>
#include <QTextBrowser>

#include "shell/design_controls.hpp"
#include "shell/design_tabs.hpp"
#include "shell/help_document.hpp"
#include "shell/page_context.hpp"

namespace delist {

HelpPage::HelpPage(DesignTabs& tabs, PageContext& context) : context_(context) {
    help_view_ = named(new QTextBrowser, QStringLiteral("超文本浏览框1"));
    help_view_->setOpenLinks(false);
    tabs.place(this, help_view_, {5, 29, 720, 566});
}

void HelpPage::show_help_page() {
    const QString path = write_help_page(context_.paths().run_dir, context_.paths().fallback_dir);
    QByteArray page;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) page = file.readAll();
    // An empty path or an unreadable file leaves page empty, so the built-in bytes are shown
    // instead.
    if (page.isEmpty()) page = help_page();
    help_view_->setSearchPaths({help_picture_dir()});
    help_view_->setHtml(gbk_document(page));
}

}  // namespace delist
