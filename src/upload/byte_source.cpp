#include "upload/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/descriptor.h"
#include "upload/sentences.h"

namespace tirnel::upload {

namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(runtime::Descriptor descriptor, std::uint64_t size) : descriptor_(std::move(descriptor)), size_(size) {}

  std::optional<std::size_t> read(std::span<std::byte> buffer) override {
    for (;;) {
      const ssize_t count = ::read(descriptor_.get(), buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::nullopt;
      // A file cut shorter while it is read would otherwise pass for a shorter recording.
      if (count == 0 && !buffer.empty() && position_ < size_) return std::nullopt;
      position_ += static_cast<std::uint64_t>(count);
      return static_cast<std::size_t>(count);
    }
  }

  bool seek(std::uint64_t position) override {
    if (::lseek(descriptor_.get(), static_cast<off_t>(position), SEEK_SET) < 0) return false;
    position_ = position;
    return true;
  }

  std::uint64_t size() const override { return size_; }

 private:
  runtime::Descriptor descriptor_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace

runtime::Result<std::unique_ptr<ByteSource>> open_file_source(const std::filesystem::path& path) {
  // Opening a named pipe or a device waits for the other side or does something to it, so the
  // kind is checked first; opening without blocking covers a file swapped in between.
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return runtime::fail(std::string(open_failure));
  runtime::Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!descriptor) return runtime::fail(std::string(open_failure));
  if (::fstat(descriptor.get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
      ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return runtime::fail(std::string(open_failure));
  }
  return std::unique_ptr<ByteSource>(
      std::make_unique<FileSource>(std::move(descriptor), static_cast<std::uint64_t>(facts.st_size)));
}

}  // namespace tirnel::upload
