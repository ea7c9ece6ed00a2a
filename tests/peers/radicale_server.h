#pragma once
// A real CalDAV server for the tests: Debian's radicale started on 127.0.0.1 with TLS (a
// certificate made at start, for the client to trust) and basic authentication from an
// htpasswd file, storing its collections in a folder of its own; stopped with the object.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/client.h"
#include "runtime/error.h"
#include "support/temp_dir.h"

namespace tirnel::peers {

struct CalDavAccount {
  std::string user;
  std::string password;
};

class RadicaleServer {
 public:
  explicit RadicaleServer(std::vector<CalDavAccount> accounts);
  ~RadicaleServer();
  RadicaleServer(const RadicaleServer&) = delete;
  RadicaleServer& operator=(const RadicaleServer&) = delete;

  // Whether the server came up; the reason when it did not.
  bool running() const { return pid_ > 0; }
  const std::string& problem() const { return problem_; }

  // "https://127.0.0.1:<port>"
  std::string base_address() const;
  // The server's certificate in PEM, for another program to trust.
  std::filesystem::path certificate_file() const { return folder_ / "cert.pem"; }
  // A client that trusts the server's certificate.
  std::shared_ptr<const http::Client> client() const { return client_; }

  // Makes the collection "/<user>/<name>/" as that user, holding the given components
  // ("VEVENT", "VTODO"); with none, the collection states no component set.
  runtime::Status make_calendar(const CalDavAccount& account, const std::string& name,
                                const std::vector<std::string>& components);

  // Stores `ics` (one calendar object) as "<file>" in that user's collection `calendar`.
  runtime::Status put_event(const CalDavAccount& account, const std::string& calendar, const std::string& file,
                            const std::string& ics);

 private:
  bool start(unsigned short port);

  testing::TempDir folder_;
  std::shared_ptr<const http::Client> client_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
  std::string problem_;
};

}  // namespace tirnel::peers
