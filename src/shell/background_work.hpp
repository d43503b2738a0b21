#pragma once
// Blocking work of the window's pages (the notice, the precise analysis, look-ups, the saved
// reads' database), on a pool of the window's own rather than Qt's global CPU pool, so a dead
// server or a database held by another program holds up only the jobs that wait on it.
//
// A page runs a job and gets its result back on the window's thread:
//
//     job_ = background.run(this, [id] { return lookup_own_item(id, false); },
//                           [this](const OwnItem& item) { show(item); });
//
// The work runs with its requests bound to the job's own cancel flag (web/request_abort.hpp):
// job_.cancel() ends them at once, and the result is then dropped; so is a result whose receiver
// is gone. The work must capture values only, never the page. Destroying the BackgroundWork
// cancels every job and waits for them.

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "web/request_abort.hpp"

namespace delist {

// One job's handle; copies share the job. A default handle is no job.
class BackgroundJob {
  public:
    BackgroundJob() = default;
    // Ends the job's requests and drops its result.
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool cancelled() const { return flag_ && flag_->load(); }

  private:
    friend class BackgroundWork;
    explicit BackgroundJob(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

class BackgroundWork : public QObject {
    Q_OBJECT
  public:
    static constexpr int kThreads = 4;

    explicit BackgroundWork(QObject* parent = nullptr);
    ~BackgroundWork() override;

    // Runs work() on the pool, then done(result) on this object's thread unless the job was
    // cancelled or receiver is gone by then.
    template <typename Work, typename Done>
    BackgroundJob run(QObject* receiver, Work work, Done done) {
        auto flag = track();
        pool_.start([this, flag, guard = QPointer<QObject>(receiver), work = std::move(work),
                     done = std::move(done)]() mutable {
            const RequestCancelScope scope(flag.get());
            auto result = work();
            if (flag->load()) return;
            QMetaObject::invokeMethod(
                this,
                [flag, guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard && !flag->load()) done(std::move(result));
                },
                Qt::QueuedConnection);
        });
        return BackgroundJob(std::move(flag));
    }

    // Cancels every job.
    void cancel_all();

  private:
    std::shared_ptr<std::atomic<bool>> track();

    QThreadPool pool_;
    std::vector<std::weak_ptr<std::atomic<bool>>> jobs_;
};

}  // namespace delist
