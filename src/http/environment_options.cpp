#include "http/environment_options.h"

#include <cstdlib>

#include <fmt/format.h>

#include "runtime/files.h"
#include "runtime/log.h"

namespace tirnel::http {
namespace {

constexpr std::size_t kMaxCertificateFile = 16 << 20;

}  // namespace

Options environment_options() {
  Options options;
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file == nullptr || *file == '\0') return options;
  auto certificates = runtime::read_file(file, kMaxCertificateFile);
  if (!certificates) {
    runtime::log(fmt::format("SSL_CERT_FILE can't be read, the system's certificates are trusted: {}",
                             certificates.error().sentence));
    return options;
  }
  options.trusted_certificates = std::move(*certificates);
  return options;
}

}  // namespace tirnel::http
