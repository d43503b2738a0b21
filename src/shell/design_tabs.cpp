/*
 * Keeps controls at design rectangles given in tab-control coordinates. place() stores each
 * rectangle as a property and shifts it by the page area's offset. The event filter re-applies
 * every stored rectangle when the page area moves.
 */
#include "shell/design_tabs.hpp"

#include <QEvent>
#include <QStackedWidget>

namespace delist {

namespace {

const char* const kDesignRect = "designRect";

}  // namespace

DesignTabs::DesignTabs(QWidget* parent)
    : QTabWidget(parent), page_area_(findChild<QStackedWidget*>()) {
    page_area_->installEventFilter(this);
}

void DesignTabs::add_page(QWidget* page, const QString& title) {
    addTab(page, title);
}

void DesignTabs::place(QWidget* page, QWidget* w, const QRect& design) {
    w->setParent(page);
    w->setProperty(kDesignRect, design);
    // Example: a design rectangle at (10, 40) with the page area at (2, 24) lands at (8, 16) on
    // the page.
    w->setGeometry(design.translated(-page_area_->pos()));
}

bool DesignTabs::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_area_ && event->type() == QEvent::Move) place_all();
    return QTabWidget::eventFilter(watched, event);
}

void DesignTabs::place_all() {
    const QPoint offset = page_area_->pos();
    for (int i = 0; i < count(); ++i) {
        for (QObject* child : widget(i)->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Only widgets that went through place() carry the property; other children stay where
            // their own layout puts them.
            if (!w) continue;
            const QVariant design = w->property(kDesignRect);
            if (design.isValid()) w->setGeometry(design.toRect().translated(-offset));
        }
    }
}

}  // namespace delist
