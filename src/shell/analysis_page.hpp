#pragma once
// The pages "数据处理1" to "数据处理3", built alike: one analysis list over its own Grid and colour
// table, the fills by sales, level and price, the caption line, and the precise analysis of the
// user's own item with its two result lines.

#include <QWidget>
#include <array>
#include <functional>

#include "analysis/grid.hpp"
#include "shell/background_work.hpp"
#include "shell/cell_colours.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace delist {

class DesignTabs;
class FileExporter;
class GridModel;
class PageContext;
struct OwnItem;
class SettingsPage;

// How a fill shows the winning item of a cell.
enum class GridView { Sales, Level, Price };

class AnalysisPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPages = 3;

    // Page `list` (0..2) of the design: zedi分析列表框1..3 and their controls; Ctrl+E on the list
    // writes the grid through the exporter.
    AnalysisPage(int list, DesignTabs& tabs, PageContext& context, const SettingsPage& settings,
                 FileExporter& exporter);
    ~AnalysisPage() override;

    const Grid& grid() const;
    // Changes the grid and redraws what changed.
    void update_grid(const std::function<void(Grid&)>& change);
    const CellColourTable& cell_colours() const;
    void set_cell_colour(int row, int column, ColourValue text_colour, ColourValue background,
                         bool use_background);
    // Registers the grey frame cells.
    void prepare_analysis_list();
    // Back to the design state: labelled rows, columns titled "1" to "7".
    void reset_analysis_list();

    // Fills the grid from the data list; the sales view ends with its completion message. A fill
    // never runs inside another, on any page: false when one already runs.
    bool run_view(GridView view);
    // The fill of the menu "数据处理": by sales, then the caption line from the search entry and
    // the read's caption. False when another fill runs.
    bool run_menu_fill(const Text& search_entry);

    // "精准分析": the own item's details off the window's thread, then the result lines and the
    // danger marks.
    void start_precise_analysis();

  signals:
    // A precise analysis has written its result lines and marks.
    void precise_analysis_finished();

  private:
    void finish_precise_analysis(const Text& item_id, const OwnItem& item);

    PageContext& context_;
    const SettingsPage& settings_;
    GridModel* model_ = nullptr;
    QLineEdit* own_link_ = nullptr;
    QPushButton* analyse_button_ = nullptr;
    std::array<QLabel*, 2> result_lines_{};
    QLabel* failure_line_ = nullptr;  // what went wrong in the last precise analysis
    QLabel* caption_line_ = nullptr;
    BackgroundJob precise_job_;
};

}  // namespace delist
