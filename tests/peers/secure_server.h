#pragma once
// A local HTTPS server on 127.0.0.1 (port 0) in this process, with a certificate for
// 127.0.0.1 and localhost made at start, answering GET requests with what was set per path.

#include <map>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "peers/local_server.h"

namespace tirnel::peers {

class SecureServer {
 public:
  SecureServer();
  ~SecureServer();
  SecureServer(const SecureServer&) = delete;
  SecureServer& operator=(const SecureServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string base_address() const;
  // The server's certificate in PEM, for a client to trust.
  const std::string& certificate() const { return certificate_; }

  void serve(const std::string& path, std::string body);
  // Answers `path` with 302 and this Location.
  void redirect(const std::string& path, std::string location);

 private:
  struct Answer {
    unsigned status;
    std::string body;
    std::string location;
  };
  void serve_connection(boost::asio::ip::tcp::socket& socket);

  std::string certificate_;
  boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  LocalServer server_;  // last: stopped before what it serves goes
};

}  // namespace tirnel::peers
