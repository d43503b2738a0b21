/*
 * Asks for and turns on the systemd user timer by running `systemctl --user`. The helper finds
 * systemctl on the PATH, runs it with stdout and stderr merged, and waits at most kWaitMs for it
 * to start and again for it to finish; a run that does not finish in time is killed. state() turns
 * what systemctl printed and its exit status into a TimerState, and enable() turns them into true
 * or a reason. Both block while systemctl runs.
 */
#include "shell/schedule_timer.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace delist {

namespace {

// systemctl answers at once; one that does not is not waited for long, so that closing the
// window never waits on it.
constexpr int kWaitMs = 5000;

// started stays false when systemctl is missing or did not start; exit_code stays -1 unless the
// process exited normally.
struct Ran {
    bool started = false;
    int exit_code = -1;
    QString output;
};

Ran systemctl(const QStringList& arguments) {
    Ran ran;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty()) return ran;
    QProcess process;
    // Merged so that error text such as "Failed to connect to bus" reaches output, where state()
    // looks for it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, QStringList{QStringLiteral("--user")} + arguments);
    if (!process.waitForStarted(kWaitMs)) return ran;
    ran.started = true;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        // Waits again so that the killed process has ended before the result is returned.
        process.waitForFinished(kWaitMs);
        ran.output = QStringLiteral("systemctl 没有及时应答");
        return ran;
    }
    // A crash counts as -1, so enable() reports it as a failure and state() never reads it as
    // enabled.
    ran.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return ran;
}

}  // namespace

TimerState SystemdScheduleTimer::state() {
    TimerState state;
    const Ran ran = systemctl({QStringLiteral("is-enabled"), QString::fromLatin1(kUnit)});
    if (!ran.started) {
        state.detail = QStringLiteral("这台电脑没有 systemd 的用户服务");
        return state;
    }
    // Without a user bus, known stays false and the page shows only the detail.
    if (ran.output.contains(QStringLiteral("Failed to connect to bus"))) {
        state.detail = QStringLiteral("没有 systemd 的用户会话");
        return state;
    }
    // is-enabled answers "enabled" with status 0; "disabled" or "not-found" otherwise.
    state.known = true;
    // "enabled" with status 0 gives true; "disabled" with status 1 gives false.
    state.enabled = ran.exit_code == 0 && ran.output.startsWith(QStringLiteral("enabled"));
    // A missing unit still counts as known, but installed turns false so the page can say why
    // enabling would fail.
    if (ran.output.contains(QStringLiteral("not-found")) ||
        ran.output.contains(QStringLiteral("No such file"))) {
        state.installed = false;
        state.detail = QStringLiteral("定时器没有安装 (用 make install 或安装包安装)");
    }
    return state;
}

bool SystemdScheduleTimer::enable(QString& why) {
    const Ran ran =
        systemctl({QStringLiteral("enable"), QStringLiteral("--now"), QString::fromLatin1(kUnit)});
    if (!ran.started) {
        why = QStringLiteral("这台电脑没有 systemd 的用户服务");
        return false;
    }
    if (ran.exit_code != 0) {
        // Empty output falls back to a generic reason, so the seller always sees some words.
        why = ran.output.isEmpty() ? QStringLiteral("systemctl 失败") : ran.output;
        return false;
    }
    return true;
}

}  // namespace delist
