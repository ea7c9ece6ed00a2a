#include "peers/test_browser.h"

#include <cctype>
#include <chrono>

#include "http/client.h"

namespace tirnel::peers {

TestBrowser::~TestBrowser() {
  for (std::thread& visit : visits_) visit.join();
}

void TestBrowser::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  visits_.emplace_back([this, url] { follow(url); });
}

void TestBrowser::follow(std::string url) {
  auto client = http::Client::create({.follow_redirects = false});
  BrowserPage page;
  for (int hop = 0; client && hop < 10; ++hop) {
    {
      std::lock_guard lock(mutex_);
      visited_.push_back(url);
    }
    std::string location;
    http::StreamHandler handler;
    handler.on_header = [&](std::string_view name, std::string_view value) {
      std::string lowered(name);
      for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lowered == "location") location = value;
    };
    handler.on_status = [](long) { return runtime::Status{}; };
    page = {url, 0, {}};
    handler.on_body = [&](std::string_view piece) {
      page.body += piece;
      return runtime::Status{};
    };
    auto status = (*client)->stream({.url = url}, handler);
    if (!status) break;
    page.status = *status;
    if (*status < 300 || *status > 399 || location.empty()) break;
    url = location;
  }
  std::lock_guard lock(mutex_);
  page_ = std::move(page);
  changed_.notify_all();
}

std::optional<BrowserPage> TestBrowser::wait_for_page() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(10), [&] { return page_.has_value(); });
  return page_;
}

std::vector<std::string> TestBrowser::visited() const {
  std::lock_guard lock(mutex_);
  return visited_;
}

}  // namespace tirnel::peers
