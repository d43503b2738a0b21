#include "store/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace delist {

namespace fs = std::filesystem;

FileDescriptorBuffer::FileDescriptorBuffer() : buffer_(std::size_t{1} << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FileDescriptorBuffer::int_type FileDescriptorBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileDescriptorBuffer::sync() {
    return drain() ? 0 : -1;
}

bool FileDescriptorBuffer::drain() {
    if (error_ != 0) return false;
    for (const char* next = pbase(); next < pptr();) {
        const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    std::error_code ec;
    // A link stays a link: the file it names is the one replaced.
    if (fs::is_symlink(fs::symlink_status(target_, ec))) {
        const fs::path resolved = fs::canonical(target_, ec);
        if (!ec) target_ = resolved;
    }
    struct stat status {};
    const bool exists = ::stat(target_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        write_path_ = target_;
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) fail(errno);
        buffer_.attach(fd_);
        return;
    }
    if (target_.filename().empty()) {
        fail(EISDIR);
        return;
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "." + name at -O2.
    std::string prefix = ".";
    prefix += target_.filename().string();
    prefix += '.';
    prefix += std::to_string(getpid());
    static std::atomic<unsigned> counter{0};
    // One left by a killed process with the same id is skipped, not reused.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const fs::path candidate =
            folder / (prefix + "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            write_path_ = candidate;
        } else if (errno != EEXIST) {
            fail(errno);
            return;
        }
    }
    if (fd_ < 0) {
        fail(EEXIST);
        return;
    }
    replaces_ = true;
    // The replacement keeps the old file's permissions; a new file gets the umask's.
    if (exists) ::fchmod(fd_, status.st_mode & 07777);
    buffer_.attach(fd_);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (replaces_ && !committed_) ::unlink(write_path_.c_str());
}

bool AtomicFile::commit() {
    if (!ok()) return false;
    stream_.flush();
    if (buffer_.error() != 0 || !stream_) {
        fail(buffer_.error());
        return false;
    }
    if (replaces_ && ::fsync(fd_) != 0) {
        fail(errno);
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        fail(errno);
        return false;
    }
    if (!replaces_) {
        committed_ = true;
        return true;
    }
    if (::rename(write_path_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        return false;
    }
    committed_ = true;
    // The new name itself lasts a crash only once the folder is synced too.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return true;
}

void AtomicFile::fail(int error_number) {
    if (!error_.empty()) return;
    // A stream may fail without an errno of its own.
    error_ = "cannot write " + target_.string() + ": " +
             std::generic_category().message(error_number != 0 ? error_number : EIO);
}

}  // namespace delist
