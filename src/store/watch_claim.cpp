#include "store/watch_claim.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/database.hpp"

namespace delist {

namespace {

// Any numbers, the same in every program: the classes of the database's locks that claim watches'
// reads and their rank reads.
constexpr int kWatchLockClass = 0x77617463;
constexpr int kRankWatchLockClass = 0x77617464;

}  // namespace

WatchClaim::WatchClaim(const std::filesystem::path& store_path, WatchId id, WatchWork work) {
    const StoreLocation where = store_location(store_path);
    if (!where.url.empty()) {
        std::string error;
        db_ = Database::open(where, Database::Mode::write, error);
        if (db_ == nullptr) {
            error_ = "cannot claim the watch: " + error;
            return;
        }
        try {
            const int watch = static_cast<int>(id);
            const int lock_class = work == WatchWork::read ? kWatchLockClass : kRankWatchLockClass;
            int taken = 0;
            db_->sql() << "SELECT CAST(pg_try_advisory_lock(:class, :watch) AS INTEGER)",
                soci::use(lock_class), soci::use(watch), soci::into(taken);
            held_ = taken == 1;
        } catch (const std::exception& e) {
            error_ = "cannot claim the watch: " + db_->words(e);
        }
        return;
    }
    const std::string path =
        store_path.string() + (work == WatchWork::read ? "-watches.lock" : "-rank-watches.lock");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = "cannot claim the watch (" + path + "): " + std::strerror(errno);
        return;
    }
    // A lock of the open file itself, not of the process: two claims in one process exclude
    // each other as two processes' do.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(id);
    lock.l_len = 1;
    if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
        held_ = true;
    } else if (errno != EAGAIN && errno != EACCES) {
        error_ = "cannot claim the watch (" + path + "): " + std::strerror(errno);
    }
}

// The database's lock goes with the claim's connection.
WatchClaim::~WatchClaim() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace delist
