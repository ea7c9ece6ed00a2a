// The notes folder at scale: 2,000 one-hour meetings listed for the Notes view (the work of
// notes_list), exported as Markdown (the work of notes_export_all, without the file manager),
// and a sync of the same 2,000 meetings against the local cloud peer when the cloud holds
// every one at the same time, which takes one list request and no item request.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "notes/markdown_export.h"
#include "notes/store.h"
#include "notes/sync.h"
#include "peers/cloud_service.h"
#include "peers/meetings_service.h"
#include "platform/credentials.h"
#include "platform_fake/fake_credential_store.h"
#include "runtime/clock.h"
#include "settings/credentials.h"
#include "support/run_task.h"
#include "support/sample_meetings.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tirnel;

constexpr int kMeetings = 2000;

// The data folder with its meetings, made once for both benchmarks.
const fs::path& data_folder() {
  static testing::TempDir data;
  static const bool written = [] {
    testing::write_sample_meetings(notes::notes_dir(data.path()), kMeetings);
    return true;
  }();
  (void)written;
  return data.path();
}

void BM_List(benchmark::State& state) {
  // A retention that keeps every sample meeting, so that each one is checked and listed.
  constexpr std::uint32_t ten_years = 3650;
  const fs::path& data = data_folder();
  for (auto _ : state) {
    auto items = notes::notes_list(data, ten_years);
    if (items.size() != kMeetings) state.SkipWithError("a meeting is missing from the list");
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_List)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ExportAll(benchmark::State& state) {
  const fs::path notes = notes::notes_dir(data_folder());
  testing::TempDir documents;
  for (auto _ : state) {
    auto exported = notes::export_all_notes(notes, documents.path(), runtime::clock().wall_now(), std::nullopt);
    if (!exported || exported->count != kMeetings) state.SkipWithError("export failed");
    state.PauseTiming();
    fs::remove_all(exported->folder);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExportAll)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SyncUnchanged(benchmark::State& state) {
  platform_fake::FakeCredentialStore store;
  platform::ScopedCredentialStore installed{store};
  (void)settings::store_credential("session", "tok");
  peers::CloudService peer;
  peers::MeetingsService meetings{peer};
  setenv("TIRNEL_API_BASE", peer.base_address().c_str(), 1);
  auto local = notes::read_local_notes(data_folder());
  if (!local) {
    state.SkipWithError(local.error().c_str());
    return;
  }
  for (const auto& [id, note] : *local) meetings.put(id, {note.updated, false, nullptr});
  auto client = http::Client::create();
  for (auto _ : state) {
    auto changes = testing::run_task(notes::sync_notes(*client, data_folder(), std::nullopt));
    if (!changes || *changes != 0) state.SkipWithError("sync changed something");
  }
  const auto per_sync = static_cast<double>(state.iterations());
  state.counters["list requests"] = static_cast<double>(meetings.list_requests()) / per_sync;
  state.counters["item requests"] = static_cast<double>(meetings.item_requests()) / per_sync;
}
BENCHMARK(BM_SyncUnchanged)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
