#include "store/watch_claim.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace delist {

WatchClaim::WatchClaim(const std::filesystem::path& store_path, WatchId id, WatchWork work) {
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

WatchClaim::~WatchClaim() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace delist
