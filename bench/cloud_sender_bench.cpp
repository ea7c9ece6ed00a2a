// Sequential calls of the cloud sender to the local cloud peer over TLS: the connection and
// its TLS session are opened once and kept, and each call's own time is what remains.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "cloud/sender.h"
#include "http/client.h"
#include "peers/cloud_service.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "settings/credentials.h"
#include "support/run_task.h"

namespace {

using namespace tirnel;

void BM_SendRequestOverTls(benchmark::State& state) {
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed(store);
  (void)settings::store_credential("session", "bench-token");
  peers::CloudService peer(peers::CloudService::Transport::tls);
  setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  auto client = http::Client::create({.trusted_certificates = peer.certificate()});
  if (!client) {
    state.SkipWithError("no HTTP client");
    return;
  }
  constexpr int kCalls = 1000;
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < kCalls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto sent = testing::run_task(cloud::send_request(*client, "POST", "/v1/local", nlohmann::json{{"text", "hi"}}));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (!sent) state.SkipWithError(sent.error().chain().c_str());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["handshakes"] = static_cast<double>(peer.handshakes());
  state.counters["calls"] = static_cast<double>(peer.requests().size());
}
BENCHMARK(BM_SendRequestOverTls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
