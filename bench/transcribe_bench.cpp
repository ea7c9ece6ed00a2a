// End-to-end on-device recognition of a 5-second recording at 48 kHz with random weights of the
// real "base" shape, the model already cached, on every processor. The parts are timed in the
// same runs: the encoder pass and the decoder steps through a timing wrapper around the
// networks' states, resampling and the front end on their own over the same recording.
//
//   transcribe_bench [runs]    (5 when not given)
//
// Target: everything but the encoder pass and the decoder steps under 5% of the total.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "local/compute.h"
#include "local/decode.h"
#include "local/mel.h"
#include "local/model_loader.h"
#include "local/resample.h"
#include "local/transcribe.h"
#include "support/random_weights.h"

namespace {

using namespace tirnel::local;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The config file, the random weights and the front end's mel bin count are all taken from this
// one value, so they agree with each other.
const WhisperConfig BASE = {80, 1500, 512, 8, 6, 51865, 448, 8, 6, {1, 2, 7, 8, 9, 10, 14, 25, 26, 27}};
constexpr std::size_t BASE_FFN = 2048;
constexpr std::uint32_t RATE = 48'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One instance is shared by reference between `measure`, which clears and reads it, and the
// wrappers below, which add to it during a call.
struct Timings {
  double encoder = 0;
  double decoder = 0;
  int steps = 0;
  // Random weights repeat themselves within a few tokens. To time a window that uses its whole
  // budget, each step's logits can favour a new text token; decoding does the same work on them.
  bool vary = false;
};

// Forwards each call to the wrapped state and adds the time spent to the shared `Timings`, which
// is held by reference and so must outlive the state.
class TimedState final : public SpeechState {
 public:
  TimedState(std::unique_ptr<SpeechState> inner, Timings& timings) : inner_(std::move(inner)), timings_(timings) {}
  tirnel::runtime::Status encode(const MelSpectrogram& mel) override {
    auto start = Clock::now();
    auto result = inner_->encode(mel);
    timings_.encoder += seconds_since(start);
    return result;
  }
  tirnel::runtime::Result<StepLogits> decode(std::span<const TokenId> tokens, bool reset, bool with_first) override {
    auto start = Clock::now();
    auto result = inner_->decode(tokens, reset, with_first);
    timings_.decoder += seconds_since(start);
    // Counted before the result is looked at, so a failed step counts too.
    ++timings_.steps;
    // The favoured token follows from the number of tokens passed in: 4 tokens raise entry 1052, 5
    // raise entry 1065. A failed result has no logits and is passed on untouched.
    if (result && timings_.vary) result->last[1000 + 13 * tokens.size()] += 1000.0f;
    return result;
  }
  void reset() override { inner_->reset(); }

 private:
  std::unique_ptr<SpeechState> inner_;
  Timings& timings_;
};

class TimedNetworks final : public SpeechNetworks {
 public:
  TimedNetworks(std::unique_ptr<const SpeechNetworks> inner, Timings& timings)
      : inner_(std::move(inner)), timings_(timings) {}
  // Every state made here adds to the same `Timings`, so the sums cover a call however many states
  // it asks for.
  std::unique_ptr<SpeechState> new_state() const override {
    return std::make_unique<TimedState>(inner_->new_state(), timings_);
  }

 private:
  std::unique_ptr<const SpeechNetworks> inner_;
  Timings& timings_;
};

void check(const tirnel::runtime::Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

// Writes `text` padded with blanks to the table's size, so that the model counts as installed.
void write_padded(const fs::path& path, std::string text, std::uint64_t size) {
  // The larger of the two sizes is taken, so a text longer than `size` is kept whole rather than
  // cut. Blanks after the closing brace leave JSON valid.
  text.resize(std::max<std::uint64_t>(size, text.size()), ' ');
  std::ofstream(path, std::ios::binary) << text;
}

void install_random_base(const fs::path& data_folder) {
  const ModelInfo& model = *find_model("base");
  const fs::path folder = model_dir(data_folder, model.id);
  fs::create_directories(folder);
  write_padded(folder / "config.json", whisper_config_json(BASE), model.files[0].size);
  const fs::path tokenizer = fs::path(TIRNEL_TEST_SOURCE_DIR) / "local/fixtures/whisper_tokenizer.json";
  std::ifstream in(tokenizer, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + tokenizer.string());
  write_padded(folder / "tokenizer.json", std::string(std::istreambuf_iterator<char>(in), {}), model.files[1].size);
  check(write_random_whisper_weights(folder / "model.safetensors", BASE, BASE_FFN));
  // Sets the exact length: a shorter file grows by zero bytes, and unlike in `write_padded` a
  // longer one would be cut.
  fs::resize_file(folder / "model.safetensors", model.files[2].size);
}

// A 220 Hz tone with noise from a fixed seed, so every run gets identical samples. The peak stays
// within 6000 + 1000 = 7000, well inside 16 bits.
std::vector<std::int16_t> recording(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < samples; ++i) {
    // The xorshift state must start nonzero, since zero would stay zero for ever.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The shift leaves 53 bits, which a double holds exactly; scaling gives [0, 1) and the
    // subtraction centres it on zero.
    double noise = double(state >> 11) * 0x1p-53 - 0.5;
    out[i] = std::int16_t(6000 * std::sin(double(i) * 2 * M_PI * 220 / RATE) + 2000 * noise);
  }
  return out;
}

// Sorts its own copy, so the caller's order is kept. Five values give the third, four the upper of
// the middle two; an empty list is not allowed.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}


void measure(ModelCache& cache, const fs::path& data, const std::vector<std::int16_t>& samples, int runs,
             Timings& timings, bool vary) {
  std::vector<double> totals, encoders, decoders, others, resamples, front_ends;
  int steps = 0;
  for (int run = 0; run < runs; ++run) {
    timings = {};
    // The reset above also clears `vary`, so it has to be set again for each run before the call.
    timings.vary = vary;
    auto start = Clock::now();
    auto result = transcribe(cache, data, "base", samples, RATE, "en");
    const double total = seconds_since(start);
    totals.push_back(total);
    encoders.push_back(timings.encoder);
    decoders.push_back(timings.decoder);
    // What is left once the wrapped calls are taken out: 500 ms in all with 300 in the encoder and
    // 150 in the decoder leaves 50.
    others.push_back(total - timings.encoder - timings.decoder);
    steps = timings.steps;

    start = Clock::now();
    const std::vector<float> audio = resample_to_f32(samples, RATE);
    resamples.push_back(seconds_since(start));
    // Taken before the clock restarts, so that getting hold of the model is not counted as
    // front-end time.
    auto lease = cache.use(data, *find_model("base"));
    if (!lease) throw std::runtime_error(lease.error());
    start = Clock::now();
    auto mel = log_mel(audio, lease->model().filterbank, BASE.num_mel_bins);
    front_ends.push_back(seconds_since(start));
    if (run == 0) fmt::print("outcome on random weights: {}\n", result ? "text \"" + *result + "\"" : result.error());
  }

  const double total = median(totals);
  // Shares are of the median total. Each row's median is taken separately, so the shares need not
  // add up to exactly 100%.
  auto row = [&](const char* what, double seconds) {
    fmt::print("| {} | {:.1f} ms | {:.1f}% |\n", what, seconds * 1e3, 100 * seconds / total);
  };
  fmt::print("{} processors, median of {} runs, {} decoder steps a run\n\n", compute_threads(), runs, steps);
  fmt::print("| part | time | share |\n|---|---|---|\n");
  row("whole call", total);
  row("encoder pass", median(encoders));
  row(fmt::format("decoder steps ({})", steps).c_str(), median(decoders));
  row("everything else", median(others));
  row("of which resampling (timed alone)", median(resamples));
  row("of which front end (timed alone)", median(front_ends));
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so `median` always has a value.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  set_compute_threads(0);
  const fs::path data = fs::temp_directory_path() / fmt::format("tirnel-transcribe-bench-{}", ::getpid());
  install_random_base(data);

  Timings timings;
  // Wraps the networks as the model is loaded, so calls through this cache are timed. A failed
  // load is returned as it is. `timings` is declared first and so outlives the cache that refers
  // to it.
  ModelCache cache([&timings](const fs::path& folder, const ModelInfo& model) {
    auto loaded = load_model(folder, model);
    if (loaded) loaded->networks = std::make_unique<TimedNetworks>(std::move(loaded->networks), timings);
    return loaded;
  });
  const std::vector<std::int16_t> samples = recording(5 * RATE);
  // This call goes first to take the loading cost, keeping it out of the medians measured below.
  const auto load_start = Clock::now();
  (void)transcribe(cache, data, "base", samples, RATE, "en");
  const double first_seconds = seconds_since(load_start);

  fmt::print("first call, loading included: {:.2f} s\n", first_seconds);
  for (bool vary : {false, true}) {
    fmt::print("\n{}\n", vary ? "the whole budget (logits varied)" : "as the random weights decode");
    measure(cache, data, samples, runs, timings, vary);
  }
  fs::remove_all(data);
  return 0;
}
