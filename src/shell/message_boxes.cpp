/*
 * Shows the window's message boxes with Qt. Each call builds a QMessageBox on the stack, sets it
 * to plain text and application-modal, runs it with exec() and turns the button pressed into the
 * interface's answer. Icon::None maps to Qt's NoIcon, and so does any value the switch has no case
 * for.
 */
#include "shell/message_boxes.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace delist {

namespace {

QMessageBox::Icon qt_icon(MessageBoxes::Icon icon) {
    switch (icon) {
        case MessageBoxes::Icon::Information:
            return QMessageBox::Information;
        case MessageBoxes::Icon::Question:
            return QMessageBox::Question;
        case MessageBoxes::Icon::Warning:
            return QMessageBox::Warning;
        case MessageBoxes::Icon::Error:
            return QMessageBox::Critical;
        case MessageBoxes::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Application-modal blocks input to every window of the program until the box is answered, even
// though the box has no owner window.
void prepare_box(QMessageBox& box) {
    // The notice comes from the web: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
}

// Returns exec()'s result, which for these boxes is the standard button pressed.
int run_box(const QString& text, const QString& title, MessageBoxes::Icon icon,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(qt_icon(icon), title, text, buttons);
    prepare_box(box);
    return box.exec();
}

}  // namespace

void QtMessageBoxes::show_message(const QString& text, const QString& title, Icon icon) {
    run_box(text, title, icon, QMessageBox::Ok);
}

bool QtMessageBoxes::ask_yes_no(const QString& text, const QString& title, Icon icon) {
    // Any result other than Yes is false, including No and a box dismissed without a click.
    return run_box(text, title, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

int QtMessageBoxes::ask_choice(const QString& text, const QString& title, Icon icon,
                               const QStringList& choices) {
    QMessageBox box(qt_icon(icon), title, text);
    prepare_box(box);
    std::vector<QPushButton*> buttons;
    for (const QString& choice : choices)
        buttons.push_back(box.addButton(choice, QMessageBox::ActionRole));
    // Escape presses the last choice, so an Escape is answered like a click on it.
    if (!buttons.empty()) box.setEscapeButton(buttons.back());
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    // When no added button was clicked, the last choice's index is returned. With choices
    // {"A","B","C"} that gives 2; with an empty list it gives -1.
    return static_cast<int>(choices.size()) - 1;
}

void QtMessageBoxes::show_failure(const QString& text, const QString& title,
                                  const QString& details) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    prepare_box(box);
    // The details appear only behind Qt's details button, keeping the visible text short.
    box.setDetailedText(details);
    box.exec();
}

}  // namespace delist
