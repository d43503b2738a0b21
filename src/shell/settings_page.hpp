#pragma once
// The page "配置": the danger percentage of the precise analysis, the choice of compressed page
// reading and the usage tip.

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace delist {

class DesignTabs;

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsPage(DesignTabs& tabs);

    // 相差配额 as it reads now.
    QString danger_percentage() const;
    // GZIP: read pages compressed.
    bool gzip() const;

  private:
    QLineEdit* danger_percentage_ = nullptr;
    QCheckBox* gzip_box_ = nullptr;
};

}  // namespace delist
