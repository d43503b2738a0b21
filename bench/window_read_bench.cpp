// The window's responsiveness during a 6-page keyword read against market-sim at 50 ms latency:
// a 10 ms timer on the window's thread records how late it fires while rows arrive.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "market_sim.hpp"
#include "shell/main_window.hpp"
#include "shell/message_boxes.hpp"
#include "shell/search_page.hpp"

namespace {

// The completion message is answered at once.
class SilentBoxes : public delist::MessageBoxes {
  public:
    void show_message(const QString&, const QString&, Icon) override {}
    bool ask_yes_no(const QString&, const QString&, Icon) override { return false; }
    int ask_choice(const QString&, const QString&, Icon, const QStringList& choices) override {
        return static_cast<int>(choices.size()) - 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    delist::sim::MarketSimOptions options;
    options.latency_ms = 50;
    delist::sim::MarketSim sim(options);
    sim.export_environment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    delist::MainWindow window;
    window.set_message_boxes(std::make_unique<SilentBoxes>());
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("zedi链接编辑框"))
        ->setText(QStringLiteral("连衣裙"));
    window.findChild<QComboBox*>(QStringLiteral("组合框1"))->setCurrentIndex(4);

    constexpr int kTickMs = 10;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    long ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last - kTickMs);
        last = now;
        ++ticks;
    });
    // exit(), not quit(): quit() asks the window to close, and the window asks the user.
    QObject::connect(&window.search_page(), &delist::SearchPage::search_read_finished, &app,
                     [] { QCoreApplication::exit(0); });

    clock.start();
    timer.start(kTickMs);
    window.findChild<QPushButton*>(QStringLiteral("zedi读取数据按钮"))->click();
    QApplication::exec();
    const qint64 took = clock.elapsed();

    std::printf("rows read:                      %zu\n", window.rows().size());
    std::printf("read time through the window:   %.2f s\n", took / 1000.0);
    std::printf("timer ticks on the GUI thread:  %ld (every %d ms)\n", ticks, kTickMs);
    std::printf("worst timer lateness:           %lld ms (target under 100)\n",
                static_cast<long long>(worst));
    return 0;
}
