#pragma once
// The systemd user timer that runs `delist-cli schedule run` every minute, so relisting jobs run
// while the window is closed. The page "上下架计划" asks it on the window's pool (its calls wait
// on systemctl); tests give the page a timer of their own.

#include <QString>

namespace delist {

struct TimerState {
    bool known = false;     // systemctl could answer
    bool installed = true;  // its unit is there to enable
    bool enabled = false;   // the timer is enabled for this user
    QString detail;         // why it cannot be enabled, in the window's words
};

class ScheduleTimer {
  public:
    virtual ~ScheduleTimer() = default;
    // Blocking; called off the GUI thread.
    virtual TimerState state() = 0;
    // Enables and starts the timer; false with the reason.
    virtual bool enable(QString& why) = 0;
};

// `systemctl --user` on delist-schedule.timer.
class SystemdScheduleTimer : public ScheduleTimer {
  public:
    static constexpr const char* kUnit = "delist-schedule.timer";

    TimerState state() override;
    bool enable(QString& why) override;
};

}  // namespace delist
