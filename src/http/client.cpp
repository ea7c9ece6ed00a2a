#include "http/client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "http/url_parts.h"

namespace tirnel::http {
namespace {

using runtime::fail;
using runtime::Result;
using runtime::Status;

std::atomic<bool> stopping{false};
constexpr const char* stopped_text = "The transfer was stopped: the program is quitting";

// One transfer's bookkeeping, shared with libcurl's callbacks.
struct Transfer {
  const StreamHandler& handler;
  CURL* curl;
  runtime::Duration idle_timeout;
  runtime::Duration total_timeout;
  std::size_t body_limit;
  std::size_t body_received = 0;
  std::string origin_host;  // the host the caller named, the only one its redirects may reach
  const char* origin_kind = "";  // "plain http" or "https", for the refusal
  bool status_reported = false;
  std::optional<std::string> refusal;
  bool stalled = false;
  bool overran = false;
  bool stopped = false;
  runtime::SteadyTime started = runtime::clock().steady_now();
  runtime::SteadyTime last_activity = started;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;

  // Whether the transfer goes on: asked after each step of it and at least once a second
  // while nothing moves. The time-outs are measured on the process clock rather than by
  // libcurl's own timer.
  bool keep_going() {
    if (stopping.load()) {
      stopped = true;
      return false;
    }
    if (handler.on_progress) {
      Status going_on = handler.on_progress();
      if (!going_on) {
        refusal = going_on.take_error();
        return false;
      }
    }
    const auto now = runtime::clock().steady_now();
    if (total_timeout.count() > 0 && now - started >= total_timeout) {
      overran = true;
      return false;
    }
    curl_off_t down = 0, up = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
    if (down != last_down || up != last_up) {
      last_down = down;
      last_up = up;
      last_activity = now;
      return true;
    }
    if (idle_timeout.count() > 0 && now - last_activity >= idle_timeout) {
      stalled = true;
      return false;
    }
    return true;
  }

  bool report_status() {
    status_reported = true;
    if (handler.on_header) {
      curl_header* previous = nullptr;
      while (curl_header* header = curl_easy_nextheader(curl, CURLH_HEADER, -1, previous)) {
        handler.on_header(header->name, header->value);
        previous = header;
      }
    }
    if (!handler.on_status) return true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Status accepted = handler.on_status(status);
    if (!accepted) refusal = accepted.take_error();
    return accepted.ok();
  }
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!transfer.status_reported && !transfer.report_status()) return CURL_WRITEFUNC_ERROR;
  transfer.body_received += bytes;
  if (transfer.body_limit > 0 && transfer.body_received > transfer.body_limit) {
    transfer.refusal = fmt::format("The answer was larger than {} bytes", transfer.body_limit);
    return CURL_WRITEFUNC_ERROR;
  }
  if (bytes == 0 || !transfer.handler.on_body) return bytes;
  Status accepted = transfer.handler.on_body(std::string_view(data, bytes));
  if (!accepted) {
    transfer.refusal = accepted.take_error();
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// Runs before each request of the transfer, the redirects' included. Anyone on the way can
// forge a plain http answer, and a request's headers may carry credentials meant for the
// host it named: a redirect stays with that host.
int on_request(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  char* url = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &url);
  const std::optional<UrlParts> parts = parse_url(url != nullptr ? url : "");
  if (parts && strcasecmp(parts->host.c_str(), transfer.origin_host.c_str()) == 0) return CURL_PREREQFUNC_OK;
  transfer.refusal = fmt::format("A redirect from {} to another host was refused ({})", transfer.origin_kind,
                                 url != nullptr ? url : "");
  return CURL_PREREQFUNC_ABORT;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0') text += fmt::format(": {}", detail);
  return text;
}

// Runs the transfer to its end, or until it should not go on; libcurl's result, or the
// multi interface's own failure.
Result<CURLcode> perform(CURLM* multi, Transfer& transfer) {
  for (;;) {
    int running = 0;
    if (CURLMcode failed = curl_multi_perform(multi, &running); failed != CURLM_OK) {
      return fail(std::string(curl_multi_strerror(failed)));
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
      }
      return fail(std::string("The HTTP transfer ended without a result"));
    }
    if (!transfer.keep_going()) return CURLE_ABORTED_BY_CALLBACK;
    // Woken by the connection, by libcurl's own timers, by a jump of a test's clock, or
    // after a second.
    if (CURLMcode failed = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); failed != CURLM_OK) {
      return fail(std::string(curl_multi_strerror(failed)));
    }
  }
}

}  // namespace

void stop_all_transfers() { stopping = true; }

bool transfers_stopped() { return stopping.load(); }

// What the client's handles share, each kind of data behind a lock of its own.
struct Client::Shared {
  CURLSH* share = curl_share_init();
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }
};

Result<std::shared_ptr<Client>> Client::create(Options options) {
  // libcurl wants its global set-up exactly once, before any handle exists.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) return fail(describe(initialised, ""));
  auto shared = std::make_unique<Shared>();
  CURLSH* share = shared->share;
  if (share == nullptr || curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get()) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    return fail(std::string("Couldn't set up the HTTP client's shared connections"));
  }
  return std::shared_ptr<Client>(new Client(std::move(options), std::move(shared)));
}

Client::Client(Options options, std::unique_ptr<Shared> shared)
    : options_(std::move(options)), shared_(std::move(shared)) {}

Client::~Client() = default;

Result<long> Client::stream(const Request& request, const StreamHandler& handler) const {
  if (stopping.load()) return fail(std::string(stopped_text));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(std::string("Couldn't start an HTTP request"));
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), fmt::format("{}: {}", name, value).c_str());
    if (grown == nullptr) return fail(std::string("Couldn't start an HTTP request"));
    headers.release();
    headers.reset(grown);
  }

  const runtime::Duration total_timeout =
      request.total_timeout.count() > 0 ? request.total_timeout : options_.total_timeout;
  // Without a type of the caller's, libcurl would label a body as a submitted form.
  const bool typed = std::any_of(request.headers.begin(), request.headers.end(),
                                 [](const auto& header) { return strcasecmp(header.first.c_str(), "Content-Type") == 0; });
  if (!typed) {
    curl_slist* grown = curl_slist_append(headers.get(), "Content-Type:");
    if (grown == nullptr) return fail(std::string("Couldn't start an HTTP request"));
    headers.release();
    headers.reset(grown);
  }

  Transfer transfer{handler, curl.get(), options_.idle_timeout, total_timeout, request.body_limit};
  char detail[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // What came over TLS must not be steered to a plain connection that anyone on the way can answer.
  const bool secure = request.url.size() > 6 && strncasecmp(request.url.c_str(), "https:", 6) == 0;
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  const bool any_host = secure && options_.https_redirects_to_other_hosts;
  if (std::optional<UrlParts> parts = parse_url(request.url); parts && options_.follow_redirects && !any_host) {
    transfer.origin_host = std::move(parts->host);
    transfer.origin_kind = secure ? "https" : "plain http";
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  }
  if (!options_.trusted_certificates.empty()) {
    curl_blob certificates{const_cast<char*>(options_.trusted_certificates.data()),
                           options_.trusted_certificates.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &certificates);
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  }

  // The multi interface rather than curl_easy_perform, whose wait sees no clock but the real one.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
    return fail(std::string("Couldn't start an HTTP request"));
  }
  Result<CURLcode> performed = [&] {
    runtime::ClockJumpWatch watch([waiting = multi.get()] { curl_multi_wakeup(waiting); });
    return perform(multi.get(), transfer);
  }();
  curl_multi_remove_handle(multi.get(), handle);
  if (!performed) return fail(performed.take_error());
  const CURLcode code = *performed;
  if (transfer.refusal) return fail(std::move(*transfer.refusal));
  if (transfer.stopped) return fail(std::string(stopped_text));
  if (transfer.overran) {
    auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(total_timeout).count();
    return fail(fmt::format("Timeout was reached: the answer took longer than {:g} seconds", seconds));
  }
  if (transfer.stalled) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options_.idle_timeout).count();
    return fail(fmt::format("Timeout was reached: nothing arrived for {} seconds", seconds));
  }
  if (code != CURLE_OK) return fail(describe(code, detail));
  if (!transfer.status_reported && !transfer.report_status()) return fail(std::move(*transfer.refusal));
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

Result<Response> Client::send(const Request& request) const {
  Response response;
  StreamHandler collect{
      nullptr,
      [&response](std::string_view piece) {
        response.body.append(piece);
        return Status{};
      },
  };
  auto status = stream(request, collect);
  if (!status) return fail(status.take_error());
  response.status = *status;
  return response;
}

}  // namespace tirnel::http
