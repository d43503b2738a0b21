#pragma once
// The list of every failure of a read: what sort it was, what it concerned and why.

#include <QDialog>

#include <vector>

#include "market/failure.hpp"

class QTableWidget;

namespace delist {

class ReadFailuresDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ReadFailuresDialog(QWidget* parent = nullptr);

    // Shows these failures in place of the ones shown before.
    void show_failures(const std::vector<Failure>& failures);

  private:
    QTableWidget* list_ = nullptr;
};

}  // namespace delist
