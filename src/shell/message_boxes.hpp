#pragma once
// Every message box of the window goes through this interface, so tests can read and answer them.

#include <QString>
#include <QStringList>

namespace delist {

class MessageBoxes {
  public:
    enum class Icon { None, Information, Question, Warning, Error };

    virtual ~MessageBoxes() = default;
    // A box with an OK button.
    virtual void show_message(const QString& text, const QString& title, Icon icon) = 0;
    // A box with Yes and No; true only for Yes.
    virtual bool ask_yes_no(const QString& text, const QString& title, Icon icon) = 0;
    // A box with one button per choice, the last one also taken by Escape; the index of the
    // button pressed.
    virtual int ask_choice(const QString& text, const QString& title, Icon icon,
                           const QStringList& choices) = 0;
    // A failure: text says what failed and what to do; details (technical, possibly English) are
    // shown only on request, where the box has room for them.
    virtual void show_failure(const QString& text, const QString& title, const QString& details) {
        (void)details;
        show_message(text, title, Icon::Warning);
    }
};

// Application-modal boxes without an owner window.
class QtMessageBoxes : public MessageBoxes {
  public:
    void show_message(const QString& text, const QString& title, Icon icon) override;
    bool ask_yes_no(const QString& text, const QString& title, Icon icon) override;
    int ask_choice(const QString& text, const QString& title, Icon icon,
                   const QStringList& choices) override;
    void show_failure(const QString& text, const QString& title, const QString& details) override;
};

}  // namespace delist
