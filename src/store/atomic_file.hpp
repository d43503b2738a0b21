#pragma once
// A file written whole or not at all. The content goes to a temporary file beside the target,
// which is synced and renamed over the target only by commit(): an error half-way, a full disk or
// a kill leaves the old file as it was. A target that is no regular file (a terminal, a pipe,
// /dev/null) cannot be replaced and is written directly.

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace delist {

// A stream buffer over a file descriptor that keeps the reason of its first failed write (later
// calls, such as a database's, would overwrite errno).
class FileDescriptorBuffer : public std::streambuf {
  public:
    FileDescriptorBuffer();
    void attach(int fd) { fd_ = fd; }
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool drain();

    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
};

class AtomicFile {
  public:
    // Creates the temporary file; ok() tells whether that worked.
    explicit AtomicFile(const std::filesystem::path& target);
    // Without a commit the temporary file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return error_.empty(); }
    // "cannot write TARGET: reason".
    const std::string& error() const { return error_; }

    // Where the content goes, for writers that open files by name.
    const std::filesystem::path& write_path() const { return write_path_; }
    // The content as a stream.
    std::ostream& stream() { return stream_; }

    // Flushes, syncs and puts the file in place. False with error() set; the target is then
    // untouched.
    bool commit();

  private:
    void fail(int error_number);

    std::filesystem::path target_;
    std::filesystem::path write_path_;
    bool replaces_ = false;  // written beside the target and renamed over it
    bool committed_ = false;
    int fd_ = -1;
    FileDescriptorBuffer buffer_;
    std::ostream stream_{&buffer_};
    std::string error_;
};

}  // namespace delist
