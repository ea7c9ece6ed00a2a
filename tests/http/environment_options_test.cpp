// The certificates the environment names for the program's client.

#include "http/environment_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "peers/secure_server.h"
#include "support/temp_dir.h"

namespace tirnel::http {
namespace {

// Sets SSL_CERT_FILE (none: unsets it) for the life of the object.
class CertificateFileVariable {
 public:
  explicit CertificateFileVariable(const char* value) {
    if (const char* before = std::getenv("SSL_CERT_FILE")) before_ = before;
    if (value != nullptr) {
      setenv("SSL_CERT_FILE", value, 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }
  ~CertificateFileVariable() {
    if (before_) {
      setenv("SSL_CERT_FILE", before_->c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }
  }

 private:
  std::optional<std::string> before_;
};

bool reaches(const peers::SecureServer& server) {
  auto client = Client::create(environment_options());
  EXPECT_TRUE(client.ok());
  auto answer = (*client)->send({"GET", server.base_address() + "/hello"});
  return answer.ok() && answer->body == "hi";
}

TEST(EnvironmentOptions, TrustsTheCertificatesOfTheFileSslCertFileNames) {
  peers::SecureServer server;
  server.serve("/hello", "hi");
  testing::TempDir folder;
  testing::write_file(folder / "peer.pem", server.certificate());
  struct Case {
    const char* what;
    std::optional<std::string> value;
    bool reached;
  };
  const Case cases[] = {
      {"the peer's certificate", (folder / "peer.pem").string(), true},
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"a file that isn't there", (folder / "missing.pem").string(), false},
      {"a folder", folder.path().string(), false},
  };
  for (const Case& c : cases) {
    CertificateFileVariable variable(c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(reaches(server), c.reached) << c.what;
  }
}

}  // namespace
}  // namespace tirnel::http
