#include "peers/radicale_server.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "peers/test_certificate.h"
#include "support/eventually.h"

extern char** environ;

namespace tirnel::peers {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Radicale takes no port 0: a port the system just handed out and gave back is free.
unsigned short free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

std::string basic(const CalDavAccount& account) {
  const std::string pair = account.user + ":" + account.password;
  std::string encoded(4 * ((pair.size() + 2) / 3), '\0');
  encoded.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                                          reinterpret_cast<const unsigned char*>(pair.data()),
                                                          static_cast<int>(pair.size()))));
  return "Basic " + encoded;
}

}  // namespace

RadicaleServer::RadicaleServer(std::vector<CalDavAccount> accounts) {
  const TestCertificate certificate = make_test_certificate();
  testing::write_file(folder_ / "cert.pem", certificate.certificate);
  testing::write_file(folder_ / "key.pem", certificate.key);
  std::string users;
  for (const CalDavAccount& account : accounts) users += account.user + ":" + account.password + "\n";
  testing::write_file(folder_ / "users", users);
  auto client = http::Client::create({.trusted_certificates = certificate.certificate});
  if (!client) {
    problem_ = client.error();
    return;
  }
  client_ = *client;
  // Another program may take the port between the probe and radicale's start.
  for (int attempt = 0; attempt < 3 && !running(); ++attempt) start(free_port());
}

RadicaleServer::~RadicaleServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool RadicaleServer::start(unsigned short port) {
  const std::string config = fmt::format(
      "[server]\nhosts = 127.0.0.1:{}\nssl = True\ncertificate = {}\nkey = {}\n"
      "[auth]\ntype = htpasswd\nhtpasswd_filename = {}\nhtpasswd_encryption = plain\ndelay = 0\n"
      "[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = {}\n[web]\ntype = none\n"
      "[logging]\nlevel = warning\n",
      port, (folder_ / "cert.pem").string(), (folder_ / "key.pem").string(), (folder_ / "users").string(),
      (folder_ / "collections").string());
  testing::write_file(folder_ / "config", config);
  const std::string config_path = (folder_ / "config").string();
  const std::string log_path = (folder_ / "radicale.log").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args{"/usr/bin/python3", "-m", "radicale", "--config", config_path};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    problem_ = fmt::format("radicale could not be started: {}", std::strerror(spawned));
    return false;
  }
  // Up once it answers over TLS with this folder's certificate: a port that merely takes
  // connections may be a listener it has not yet begun to serve, or another program's that
  // took the port first while this radicale fails to bind it. Radicale starts in well under a
  // second; the deadline only stops a broken run.
  const auto answers = [&] {
    http::Request probe;
    probe.method = "OPTIONS";
    probe.url = fmt::format("https://127.0.0.1:{}/", port);
    probe.total_timeout = std::chrono::seconds(2);
    return static_cast<bool>(client_->send(probe));
  };
  const bool up = testing::eventually([&] { return waitpid(pid, nullptr, WNOHANG) == 0 && answers(); },
                                      std::chrono::seconds(20), std::chrono::milliseconds(20));
  if (!up) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    problem_ = "radicale did not come up: " + testing::read_file(folder_ / "radicale.log");
    return false;
  }
  pid_ = pid;
  port_ = port;
  return true;
}

std::string RadicaleServer::base_address() const { return fmt::format("https://127.0.0.1:{}", port_); }

runtime::Status RadicaleServer::make_calendar(const CalDavAccount& account, const std::string& name,
                                              const std::vector<std::string>& components) {
  std::string component_set;
  if (!components.empty()) {
    component_set = "<C:supported-calendar-component-set>";
    for (const std::string& component : components) component_set += fmt::format(R"(<C:comp name="{}"/>)", component);
    component_set += "</C:supported-calendar-component-set>";
  }
  http::Request request;
  request.method = "MKCALENDAR";
  request.url = fmt::format("{}/{}/{}/", base_address(), account.user, name);
  request.headers = {{"Authorization", basic(account)}, {"Content-Type", "application/xml; charset=utf-8"}};
  request.body = fmt::format(
      R"(<?xml version="1.0" encoding="utf-8"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">)"
      R"(<D:set><D:prop><D:displayname>{}</D:displayname>{}</D:prop></D:set></C:mkcalendar>)",
      name, component_set);
  auto sent = client_->send(request);
  if (!sent) return runtime::fail(sent.take_error());
  if (sent->status != 201) return runtime::fail(fmt::format("MKCALENDAR answered {}: {}", sent->status, sent->body));
  return {};
}

runtime::Result<std::string> RadicaleServer::calendar_text(const CalDavAccount& account, const std::string& name) const {
  http::Request request;
  request.url = fmt::format("{}/{}/{}/", base_address(), account.user, name);
  request.headers = {{"Authorization", basic(account)}};
  auto sent = client_->send(request);
  if (!sent) return runtime::fail(sent.take_error());
  if (sent->status != 200) return runtime::fail(fmt::format("GET answered {}: {}", sent->status, sent->body));
  return std::move(sent->body);
}

runtime::Status RadicaleServer::put_event(const CalDavAccount& account, const std::string& calendar,
                                          const std::string& file, const std::string& ics) {
  http::Request request;
  request.method = "PUT";
  request.url = fmt::format("{}/{}/{}/{}", base_address(), account.user, calendar, file);
  request.headers = {{"Authorization", basic(account)}, {"Content-Type", "text/calendar; charset=utf-8"}};
  request.body = ics;
  auto sent = client_->send(request);
  if (!sent) return runtime::fail(sent.take_error());
  if (sent->status != 201 && sent->status != 204) {
    return runtime::fail(fmt::format("PUT answered {}: {}", sent->status, sent->body));
  }
  return {};
}

}  // namespace tirnel::peers
