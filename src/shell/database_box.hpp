#pragma once
// "共享数据库" on "账户": where saved reads, jobs, watches and rank samples live. Empty is the
// local file; a PostgreSQL address is tried first (on the window's pool) and kept only when it
// answers, so the seller never ends up pointing at a database that is not there. What is in force
// is checked when the page opens: a database that cannot be reached is a red line with its
// reason, never a quiet change to the local file.

#include <QGroupBox>
#include <filesystem>
#include <string>

#include "shell/background_work.hpp"

class QLabel;
class QLineEdit;

namespace delist {

class DatabaseBox : public QGroupBox {
    Q_OBJECT
  public:
    DatabaseBox(BackgroundWork& background, const std::filesystem::path& store_file);
    ~DatabaseBox() override;

    // "使用此数据库": tries the address in the field, then keeps it (empty: the local file).
    void use_address();
    // Checks the database in force and says so.
    void check();

  signals:
    // A check or a change has ended (the status line says how).
    void checked();

  private:
    void show_status(bool ok, const QString& text, const std::string& detail = {});

    BackgroundWork& background_;
    std::filesystem::path store_file_;
    QLineEdit* address_ = nullptr;
    QLabel* status_ = nullptr;
    BackgroundJob job_;
};

}  // namespace delist
