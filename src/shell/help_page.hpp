#pragma once
// The page "说明": the HTML view that shows the help document, written anew on every visit.

#include <QWidget>

class QTextBrowser;

namespace delist {

class DesignTabs;
class PageContext;

class HelpPage : public QWidget {
    Q_OBJECT
  public:
    HelpPage(DesignTabs& tabs, PageContext& context);

    // Writes the help document into the run directory (or the fallback) and shows it.
    void show_help_page();

  private:
    PageContext& context_;
    QTextBrowser* help_view_ = nullptr;
};

}  // namespace delist
