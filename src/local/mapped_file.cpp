#include "local/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "runtime/descriptor.h"

namespace tirnel::local {

namespace {

runtime::Failure<std::string> system_failure(const char* what) {
  return runtime::fail(fmt::format("could not be {}: {}", what, std::strerror(errno)));
}

}  // namespace

runtime::Result<std::shared_ptr<const MappedFile>> MappedFile::open(const std::filesystem::path& path) {
  const runtime::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return system_failure("opened");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return system_failure("read");
  // Owned before it is mapped, so that a mapping is never left behind.
  std::shared_ptr<MappedFile> mapped(new MappedFile(nullptr, 0));
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of 0; an empty file is still a valid (if useless) mapping.
  if (size > 0) {
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (address == MAP_FAILED) return system_failure("mapped into memory");
    mapped->data_ = static_cast<const std::byte*>(address);
    mapped->size_ = size;
  }
  return std::shared_ptr<const MappedFile>(std::move(mapped));
}

void MappedFile::release(std::span<const std::byte> range) const {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(range.data()) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(range.data()) + range.size()) / page * page;
  // Advice only: where it fails the pages stay, and nothing else changes.
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

MappedFile::~MappedFile() {
  if (size_ > 0) ::munmap(const_cast<std::byte*>(data_), size_);
}

}  // namespace tirnel::local
