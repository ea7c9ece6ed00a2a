// Speed of the Whisper networks on random weights of the real "base" and "small" shapes,
// against what the machine can do: OpenBLAS's own matrix-product rate on the encoder's sizes
// and the memory bandwidth of a large copy, measured in the same run. Each model is loaded
// twice from the same file, its weight matrices at single precision (as the networks held
// them before) and at half precision where exact (as they hold them now), and the two take
// turns in every measurement. A third load is the program's own for a processor without AVX2,
// FMA and F16C, forced on this one (its half-precision instructions set to the portable ones):
// its warm decoder step is printed beside the single-precision step of the same run, with
// their ratio, on a line of its own per thread count. Each model's heading names the road the
// networks' own kernels take (the processor's widest) and OpenBLAS's kernels. On a processor
// with AVX-512, the encoder is then measured on the AVX2 road as well, in a process of its own
// that runs OpenBLAS's AVX2 kernels too (--avx2-road, with OPENBLAS_CORETYPE Zen or Haswell): a
// line per thread count gives the pass and its ratio to sgemm over a pass's work there.
//
//   networks_bench [--profile] [base|small ...]        (both when none is named)
//   networks_bench --avx2-road [base|small ...]        (those lines alone)
//
// With --profile, each thread count also times the encoder pass and a decoder step by kind of
// operation, and a table of them follows each model's figures; before it, a line per thread
// count times the output projection alone against its read bound, and one line gives the rate
// of the same kernel on one thread over a matrix in cache.
//
// Targets: the encoder reaches 85% of the matrix-product rate (sustained over as much work as
// one pass) on 1, 4 and 8 threads, on the AVX2 road as on the widest, and is no slower at half
// precision than at single; a warm decoder step at half precision takes at most 1.2 times the
// time needed to read all it reads at the read bandwidth (1.15 on 2, 4 and 8 threads), and at
// least 1.5 times as fast as at single precision; the mean of 256 steps at half precision, as a
// decode's context grows, takes at most 1.25 times the warm step on every thread count; with the model
// loaded and used, the process's peak memory is at most 260 MB for base and 700 MB for small;
// without AVX2, FMA and F16C, a step takes at most 1.1 times the single-precision step on one
// thread, and the peak memory is no larger than at single precision.
// Each row gives the load average (1 and 5 minutes) at its end.
// Beside the copy, the bandwidth of reading alone is measured: a step only reads, and on few
// threads a processor reads more slowly than a copy's reads and writes add up to.
// The peak memory is measured in a process of its own (this program, started again with
// --peak-memory), which loads the model once, encodes one window and takes 256 decoder steps.

#include <cblas.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "local/compute.h"
#include "local/kernels.h"
#include "local/profile.h"
#include "local/safetensors.h"
#include "local/whisper.h"
#include "local/working_memory.h"
#include "support/random_weights.h"

namespace {

using namespace tirnel::local;
using Clock = std::chrono::steady_clock;

struct ModelShape {
  std::string name;
  WhisperConfig config;
  std::size_t ffn = 0;
};

const ModelShape SHAPES[] = {
    {"base", {80, 1500, 512, 8, 6, 51865, 448, 8, 6, {}}, 2048},
    {"small", {80, 1500, 768, 12, 12, 51865, 448, 12, 12, {}}, 3072},
};
constexpr std::size_t MEL_FRAMES = 3000;

template <class Body>
double best_seconds(int runs, Body body) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Other work on the machine skews every figure; the load average says how much there was.
std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five;
  loadavg >> one >> five;
  return one + " " + five;
}

// Bytes per second of a large copy, counting what is read and what is written.
double copy_bandwidth() {
  const std::size_t bytes = std::size_t(1) << 30;
  std::vector<char> from(bytes, 1), to(bytes, 0);
  double seconds = best_seconds(3, [&] {
    parallel_for(bytes, bytes / 64, [&](std::size_t begin, std::size_t end) {
      std::memcpy(to.data() + begin, from.data() + begin, end - begin);
    });
  });
  return 2.0 * double(bytes) / seconds;
}

// Compiled for the processor's widest vectors, as the networks' own loops are: with narrower
// loads one processor keeps fewer reads in flight, and reads more slowly.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) float sum_of(const float* values,
                                                                                         std::size_t count) {
  constexpr std::size_t lanes = 16;
  float lane_sums[lanes] = {};
  for (std::size_t i = 0; i + lanes <= count; i += lanes)
    for (std::size_t lane = 0; lane < lanes; ++lane) lane_sums[lane] += values[i + lane];
  return std::accumulate(lane_sums, lane_sums + lanes, 0.0f);
}

// Bytes per second of reading a large array once, held in huge pages as the half-precision
// weights a step reads are: in small pages one processor reads a fifth more slowly.
double read_bandwidth() {
  const std::size_t count = (std::size_t(1) << 30) / sizeof(float);
  constexpr std::size_t pieces = 64;
  const WorkingMemory values = unfilled(count);
  std::fill_n(values.get(), count, 1.0f);
  std::vector<float> sums(pieces);
  double seconds = best_seconds(3, [&] {
    parallel_for(count, count / pieces, [&](std::size_t begin, std::size_t end) {
      sums[begin * pieces / count] = sum_of(values.get() + begin, end - begin);
    });
  });
  // Keeps the sums, and so the reads, from being optimised away.
  volatile float total = std::accumulate(sums.begin(), sums.end(), 0.0f);
  (void)total;
  return double(count * sizeof(float)) / seconds;
}

// One product of the encoder's shape through OpenBLAS on `threads` threads of its own, for its
// own single-precision rate.
class BlasProduct {
 public:
  BlasProduct(std::size_t m, std::size_t n, std::size_t k, unsigned threads)
      : m_(m), n_(n), k_(k), threads_(threads), a_(m * k, 0.5f), b_(n * k, 0.25f), c_(m * n) {
    rate(1);
  }

  // FLOP/s of the best of `runs` runs of `repeats` products one after the other. The networks
  // keep OpenBLAS on one thread (they call it on their own pool's threads), so its threads are
  // lent to it for the measurement only, and given time to stop looking for work before the
  // networks run again.
  double rate(int runs, int repeats = 1) {
    openblas_set_num_threads(int(threads_));
    double seconds = best_seconds(runs, [&] {
      for (int product = 0; product < repeats; ++product) run();
    });
    openblas_set_num_threads(1);
    std::this_thread::sleep_for(OPENBLAS_IDLE);
    return flops() * repeats / seconds;
  }

  double flops() const { return 2.0 * double(m_) * double(n_) * double(k_); }

 private:
  void run() {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(m_), int(n_), int(k_), 1.0f, a_.data(), int(k_),
                b_.data(), int(k_), 0.0f, c_.data(), int(n_));
  }

  // OpenBLAS's idle threads look for work for 2^28 cycles (its default thread timeout) before
  // they sleep: a tenth of a second at 2.5 GHz.
  static constexpr auto OPENBLAS_IDLE = std::chrono::milliseconds(250);

  std::size_t m_, n_, k_;
  unsigned threads_;
  std::vector<float> a_, b_, c_;
};

double encoder_flops(const WhisperConfig& config, std::size_t ffn) {
  const double d = double(config.d_model), t = double(MEL_FRAMES / 2), mels = double(config.num_mel_bins);
  double conv = 2 * double(MEL_FRAMES) * d * mels * 3 + 2 * t * d * d * 3;
  double layer = 2 * t * d * d * 4 + 2 * 2 * t * t * d + 2 * 2 * t * d * double(ffn);
  return conv + layer * double(config.encoder_layers);
}

// The products one after the other that make up as much work as a pass.
int products_per_pass(const WhisperConfig& config, std::size_t ffn, const BlasProduct& product) {
  return std::max(1, int(std::lround(encoder_flops(config, ffn) / product.flops())));
}

// What one step must read at least: every decoder weight used per token (the cross-attention
// keys and values are computed once per window) and the output projection, each value of
// `value_bytes` bytes.
double decoder_step_bytes(const WhisperConfig& config, std::size_t ffn, double value_bytes) {
  const double d = double(config.d_model);
  double layer = 6 * d * d + 2 * d * double(ffn);
  return value_bytes * (layer * double(config.decoder_layers) + double(config.vocab_size) * d);
}

// What a step reads besides: the cross-attention keys and values of a 30-second window, and
// the self-attention keys and values of `positions` tokens.
double decoder_cache_bytes(const WhisperConfig& config, std::size_t positions) {
  return 4 * 2 * double(config.decoder_layers) * double(config.d_model) *
         double(config.max_source_positions + positions);
}

// Where a pass's time went, per thread count: one column of the profile table.
struct ProfileColumn {
  unsigned threads = 0;
  double total = 0;  // the pass's own time, profiled
  OperationSeconds operations{};
};

template <class Body>
ProfileColumn profile(unsigned threads, int runs, Body body) {
  set_profiling(true);
  auto start = Clock::now();
  for (int run = 0; run < runs; ++run) body();
  ProfileColumn column{threads, std::chrono::duration<double>(Clock::now() - start).count() / runs, {}};
  OperationSeconds counted = take_operation_seconds();
  set_profiling(false);
  for (std::size_t i = 0; i < counted.size(); ++i) column.operations[i] = counted[i] / runs;
  return column;
}

// Milliseconds and shares of the pass, an operation a row and a thread count a column pair.
void print_profile(const std::string& title, const std::string& whole, const std::vector<ProfileColumn>& columns) {
  fmt::print("\n| {} |", title);
  for (const ProfileColumn& column : columns)
    fmt::print(" {} thread{} | share |", column.threads, column.threads == 1 ? "" : "s");
  fmt::print("\n|---|");
  for (std::size_t i = 0; i < columns.size(); ++i) fmt::print("---|---|");
  fmt::print("\n");
  auto row = [&](std::string_view name, auto seconds_of) {
    fmt::print("| {} |", name);
    for (const ProfileColumn& column : columns) {
      double seconds = seconds_of(column);
      fmt::print(" {:.2f} ms | {:.0f}% |", seconds * 1e3, 100 * seconds / column.total);
    }
    fmt::print("\n");
  };
  for (std::size_t i = 0; i < std::size_t(Operation::count); ++i)
    row(operation_name(Operation(i)), [&](const ProfileColumn& column) { return column.operations[i]; });
  row("everything else", [](const ProfileColumn& column) {
    double counted = 0;
    for (double seconds : column.operations) counted += seconds;
    return column.total - counted;
  });
  row(whole, [](const ProfileColumn& column) { return column.total; });
}

// The model's loads: at either precision, and as the program loads it for a processor without
// AVX2, FMA and F16C.
struct Variant {
  const char* name;
  MatrixPrecision precision;
  bool without_conversions;  // run with the half-precision instructions such a processor has
};
constexpr Variant VARIANTS[] = {{"single", MatrixPrecision::single, false},
                                {"half", MatrixPrecision::half_where_exact, false},
                                {"without-avx2", MatrixPrecision::for_this_processor, true}};
constexpr std::size_t SINGLE = 0, HALF = 1, WITHOUT_AVX2 = 2;

// Runs `body` with the networks' kernels for `instructions`, which the processor has.
template <class Body>
auto on_road(HalfInstructions instructions, Body body) {
  const HalfInstructions chosen = half_instructions();
  use_half_instructions(instructions);
  struct Restore {
    HalfInstructions instructions;
    ~Restore() { use_half_instructions(instructions); }
  } restore{chosen};
  return body();
}

// Runs `body` with the half-precision instructions of the variant's processor.
template <class Body>
auto as_on(const Variant& variant, Body body) {
  return on_road(variant.without_conversions ? HalfInstructions::portable : half_instructions(), body);
}

const char* road_name(HalfInstructions instructions) {
  switch (instructions) {
    case HalfInstructions::portable: return "portable (no AVX2)";
    case HalfInstructions::avx2: return "AVX2";
    case HalfInstructions::avx512: return "AVX-512";
  }
  return "?";
}

WhisperModel load(const ModelShape& shape, const SafeTensors& file, const Variant& variant) {
  auto model = as_on(variant, [&] { return WhisperModel::build(shape.config, file, variant.precision); });
  if (!model) throw std::runtime_error(model.error());
  return std::move(model.value());
}

std::vector<float> random_mel(const WhisperConfig& config) {
  std::vector<float> mel(config.num_mel_bins * MEL_FRAMES);
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> level(-1.0f, 1.5f);
  for (float& value : mel) value = level(generator);
  return mel;
}

const std::vector<std::uint32_t> PROMPT = {50258, 50259, 50359, 50363};

// The mean of 256 one-token steps at positions 0 to 255, each with its logits, as the other
// common engine's benchmark counts a step; the cross-attention state is computed before.
double mean_of_256_steps(const WhisperModel& model, const AudioFeatures& features) {
  constexpr std::size_t steps = 256;
  std::vector<std::uint32_t> tokens = {PROMPT[0]};
  DecoderState state;
  (void)model.decode(state, tokens, features, true).value();
  auto start = Clock::now();
  for (std::size_t position = 0; position < steps; ++position) {
    tokens.resize(position + 1, std::uint32_t(220 + position));
    (void)model.logits(model.decode(state, tokens, features, false)->last());
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / steps;
}

struct PeakMemory {
  double peak = 0;      // VmHWM: the most the process held at once
  double resident = 0;  // VmRSS at the end
};

double status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return double(std::stoull(line.substr(key.size()))) * 1024;
  }
  return 0;
}

// The child's side of the peak-memory measurement: prints the two figures.
int report_peak_memory(const std::string& shape_name, const std::filesystem::path& path,
                       const std::string& variant_name) {
  for (const ModelShape& shape : SHAPES) {
    if (shape.name != shape_name) continue;
    for (const Variant& variant : VARIANTS) {
      if (variant.name != variant_name) continue;
      auto file = SafeTensors::open(path);
      if (!file) throw std::runtime_error(file.error());
      const WhisperModel model = load(shape, file.value(), variant);
      as_on(variant, [&] {
        auto features = model.encode(random_mel(shape.config), MEL_FRAMES);
        if (!features) throw std::runtime_error(features.error());
        (void)mean_of_256_steps(model, features.value());
      });
      fmt::print("{} {}\n", status_bytes("VmHWM:"), status_bytes("VmRSS:"));
      return 0;
    }
  }
  return 1;
}

PeakMemory peak_memory(const ModelShape& shape, const std::filesystem::path& path, const Variant& variant) {
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command =
      fmt::format("'{}' --peak-memory {} '{}' {}", program.string(), shape.name, path.string(), variant.name);
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) throw std::runtime_error("could not start the peak-memory measurement");
  PeakMemory memory;
  const int read = std::fscanf(child, "%lf %lf", &memory.peak, &memory.resident);
  if (::pclose(child) != 0 || read != 2) throw std::runtime_error("the peak-memory measurement failed");
  return memory;
}

// The decoder step as this program has always timed it: the best of five runs of 8 warm steps.
class WarmSteps {
 public:
  WarmSteps(const WhisperModel& model, const AudioFeatures& features)
      : model_(model), features_(features), tokens_(PROMPT) {
    (void)model_.decode(state_, tokens_, features_, true).value();
    for (int warm = 0; warm < 4; ++warm) step(220 + std::uint32_t(warm));
  }

  void step(std::uint32_t token) {
    tokens_.push_back(token);
    (void)model_.logits(model_.decode(state_, tokens_, features_, false)->last());
  }
  void step() { step(next_token_++); }

  // Best of several short runs, so that other work on the machine shows as little as possible.
  double best_seconds_per_step() {
    return best_seconds(5,
                        [&] {
                          for (int i = 0; i < STEPS; ++i) step();
                        }) /
           STEPS;
  }

  std::size_t positions() const { return tokens_.size(); }

  static constexpr int STEPS = 8;

 private:
  const WhisperModel& model_;
  const AudioFeatures& features_;
  std::vector<std::uint32_t> tokens_;
  DecoderState state_;
  std::uint32_t next_token_ = 400;
};

// The step's largest matrix-vector product on its own, with no hand-off between operations
// around it: what the kernel's reading of half-precision weights makes of the read bandwidth.
std::string output_projection_line(const ModelShape& shape, const WhisperModel& model, unsigned threads,
                                   double reading) {
  const std::vector<float> hidden(shape.config.d_model, 0.5f);
  const double seconds = best_seconds(10, [&] { (void)model.logits(hidden); });
  const double bytes = 2.0 * double(shape.config.vocab_size) * double(shape.config.d_model);
  return fmt::format("{} thread{}: the output projection alone (half) {:.2f} ms, {:.1f} GB/s, {:.2f} of its read bound",
                     threads, threads == 1 ? "" : "s", seconds * 1e3, bytes / seconds / 1e9, seconds * reading / bytes);
}

// The same kernel on a matrix in the second-level cache, on one thread: its rate when reading
// costs nothing, the most one thread can make of the weights it streams.
std::string products_in_cache_line(const ModelShape& shape) {
  set_compute_threads(1);
  const std::size_t rows = 256, width = shape.config.d_model;
  const std::vector<std::uint16_t> halves(rows * width, 0x3c00);  // 1.0
  const Tensor weight{{rows, width}, nullptr, nullptr, halves.data()};
  std::vector<float> x(width, 0.5f), y(rows);
  constexpr int repeats = 1000;
  const double seconds = best_seconds(5, [&] {
                           for (int i = 0; i < repeats; ++i) linear(x.data(), 1, weight, nullptr, y.data());
                         }) /
                         repeats;
  return fmt::format("the half-precision matrix-vector product on a {} KB matrix in cache, one thread: {:.1f} GB/s",
                     rows * width * 2 / 1024, double(rows * width * 2) / seconds / 1e9);
}

void run(const ModelShape& shape, const std::filesystem::path& folder, bool profiled) {
  auto path = folder / (shape.name + ".safetensors");
  auto written = write_random_whisper_weights(path, shape.config, shape.ffn);
  if (!written) throw std::runtime_error(written.error());
  const double file_bytes = double(std::filesystem::file_size(path));

  constexpr std::size_t VARIANT_COUNT = std::size(VARIANTS);
  PeakMemory memory[VARIANT_COUNT];
  for (std::size_t p = 0; p < VARIANT_COUNT; ++p) memory[p] = peak_memory(shape, path, VARIANTS[p]);

  auto file = SafeTensors::open(path);
  if (!file) throw std::runtime_error(file.error());
  const WhisperModel models[VARIANT_COUNT] = {load(shape, file.value(), VARIANTS[SINGLE]),
                                              load(shape, file.value(), VARIANTS[HALF]),
                                              load(shape, file.value(), VARIANTS[WITHOUT_AVX2])};
  const std::vector<float> mel = random_mel(shape.config);
  const std::size_t d = shape.config.d_model;

  fmt::print("\n{} (load average at the start: {}; d_model {}, {}+{} layers, weights {:.0f} MB; the {} road, OpenBLAS "
             "core {})\n\n",
             shape.name, load_average(), d, shape.config.encoder_layers, shape.config.decoder_layers, file_bytes / 1e6,
             road_name(half_instructions()), openblas_get_corename());
  fmt::print(
      "| threads | encoder 30 s, single / half | encoder GFLOP/s (half) | sgemm GFLOP/s (1500×{}×{}), one product | "
      "over a pass's work | ratio (half) | decoder step, single / half | speed-up | mean of 256 steps, single / "
      "half | speed-up | copy GB/s | read GB/s | all reads at read bandwidth, single / half | ratio, single / half | "
      "mean of 256 / step, single / half | load |\n",
      shape.ffn, d);
  fmt::print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");

  std::vector<ProfileColumn> encoder_profile, decoder_profile;
  std::vector<std::string> without_avx2_lines, product_lines;
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    set_compute_threads(threads);
    double bandwidth = copy_bandwidth();
    double reading = read_bandwidth();

    // The products and the passes take turns, so that a quiet or a busy spell of the machine
    // does not favour one of them, and each is timed as the best of two after the same pause.
    // The pass is compared with OpenBLAS's rate over as much work as the pass does: a single
    // product lasts a few milliseconds, which on a shared machine can fall between the moments
    // the system holds a thread back, and a pass cannot.
    BlasProduct product(MEL_FRAMES / 2, shape.ffn, d, threads);
    AudioFeatures features[VARIANT_COUNT];
    auto encode = [&](std::size_t p) {
      as_on(VARIANTS[p], [&] { features[p] = std::move(models[p].encode(mel, MEL_FRAMES).value()); });
    };
    for (std::size_t p = 0; p < VARIANT_COUNT; ++p) encode(p);
    const double pass_flops = encoder_flops(shape.config, shape.ffn);
    const int pass_products = products_per_pass(shape.config, shape.ffn, product);
    double burst = 0, sustained = 0, encoder_seconds[2] = {1e300, 1e300};
    for (int turn = 0; turn < 5; ++turn) {
      burst = std::max(burst, product.rate(2));
      sustained = std::max(sustained, product.rate(2, pass_products));
      for (std::size_t p = 0; p < 2; ++p)
        encoder_seconds[p] = std::min(encoder_seconds[p], best_seconds(2, [&] { encode(p); }));
    }
    double encoder_rate = pass_flops / encoder_seconds[1];

    WarmSteps warm[VARIANT_COUNT] = {{models[0], features[0]}, {models[1], features[1]}, {models[2], features[2]}};
    double step_seconds[VARIANT_COUNT], mean_seconds[VARIANT_COUNT];
    std::fill_n(step_seconds, VARIANT_COUNT, 1e300);
    std::fill_n(mean_seconds, VARIANT_COUNT, 1e300);
    for (int turn = 0; turn < 3; ++turn) {
      for (std::size_t p = 0; p < VARIANT_COUNT; ++p)
        step_seconds[p] =
            std::min(step_seconds[p], as_on(VARIANTS[p], [&] { return warm[p].best_seconds_per_step(); }));
    }
    for (int turn = 0; turn < 2; ++turn) {
      for (std::size_t p = 0; p < VARIANT_COUNT; ++p)
        mean_seconds[p] = std::min(mean_seconds[p],
                                   as_on(VARIANTS[p], [&] { return mean_of_256_steps(models[p], features[p]); }));
    }
    double all_reads_seconds[2];
    for (std::size_t p = 0; p < 2; ++p) {
      all_reads_seconds[p] = (decoder_step_bytes(shape.config, shape.ffn, p == 0 ? 4 : 2) +
                              decoder_cache_bytes(shape.config, warm[p].positions())) /
                             reading;
    }

    fmt::print(
        "| {} | {:.3f} / {:.3f} s | {:.1f} | {:.1f} | {:.1f} | {:.2f} | {:.2f} / {:.2f} ms | {:.2f} | {:.2f} / "
        "{:.2f} ms | {:.2f} | {:.1f} | {:.1f} | {:.2f} / {:.2f} ms | {:.2f} / {:.2f} | {:.2f} / {:.2f} | {} |\n",
        threads, encoder_seconds[0], encoder_seconds[1], encoder_rate / 1e9, burst / 1e9, sustained / 1e9,
        encoder_rate / sustained, step_seconds[0] * 1e3, step_seconds[1] * 1e3, step_seconds[0] / step_seconds[1],
        mean_seconds[0] * 1e3, mean_seconds[1] * 1e3, mean_seconds[0] / mean_seconds[1], bandwidth / 1e9,
        reading / 1e9, all_reads_seconds[0] * 1e3, all_reads_seconds[1] * 1e3, step_seconds[0] / all_reads_seconds[0],
        step_seconds[1] / all_reads_seconds[1], mean_seconds[0] / step_seconds[0], mean_seconds[1] / step_seconds[1],
        load_average());
    without_avx2_lines.push_back(fmt::format(
        "without AVX2, FMA and F16C, {} thread{}: decoder step {:.2f} ms, single precision {:.2f} ms, ratio {:.2f} "
        "(mean of 256 steps {:.2f} ms against {:.2f} ms, {:.2f} of its step; load {})",
        threads, threads == 1 ? "" : "s", step_seconds[WITHOUT_AVX2] * 1e3, step_seconds[SINGLE] * 1e3,
        step_seconds[WITHOUT_AVX2] / step_seconds[SINGLE], mean_seconds[WITHOUT_AVX2] * 1e3,
        mean_seconds[SINGLE] * 1e3, mean_seconds[WITHOUT_AVX2] / step_seconds[WITHOUT_AVX2], load_average()));

    if (profiled) {
      encoder_profile.push_back(profile(threads, 3, [&] { encode(1); }));
      decoder_profile.push_back(profile(threads, WarmSteps::STEPS, [&] { warm[1].step(); }));
      product_lines.push_back(output_projection_line(shape, models[HALF], threads, reading));
    }
  }
  fmt::print("\n");
  for (const std::string& line : without_avx2_lines) fmt::print("{}\n", line);
  if (profiled) {
    fmt::print("\n");
    for (const std::string& line : product_lines) fmt::print("{}\n", line);
    fmt::print("{}\n", products_in_cache_line(shape));
    fmt::print("\nload average (1 and 5 minutes) after the profile: {}\n", load_average());
    print_profile(shape.name + " encoder pass (half)", "whole pass", encoder_profile);
    print_profile(shape.name + " decoder step (half)", "whole step", decoder_profile);
  }
  fmt::print("\nload average (1 and 5 minutes) at the end: {}\n", load_average());
  for (std::size_t p = 0; p < VARIANT_COUNT; ++p) {
    const std::string what = p == WITHOUT_AVX2 ? std::string("without AVX2, FMA and F16C")
                                               : fmt::format("{} precision", VARIANTS[p].name);
    fmt::print("peak memory with the model loaded and used, {}: {:.0f} MB (resident at the end {:.0f} MB)\n", what,
               memory[p].peak / 1e6, memory[p].resident / 1e6);
  }
  std::filesystem::remove(path);
}

// The encoder on the AVX2 road, in a process of its own started with OPENBLAS_CORETYPE naming
// OpenBLAS's AVX2 kernels for the processor's maker, so that OpenBLAS runs them too, both in the
// encoder's products and for the rate the pass is compared with: one line per thread count. The
// row-wise loops keep the processor's widest instructions, which the compiler chooses at load
// time.
void run_avx2_road(const ModelShape& shape, const std::filesystem::path& folder) {
  if (!use_half_instructions(HalfInstructions::avx2)) throw std::runtime_error("this processor has no AVX2");
  auto path = folder / (shape.name + ".safetensors");
  auto written = write_random_whisper_weights(path, shape.config, shape.ffn);
  if (!written) throw std::runtime_error(written.error());
  auto file = SafeTensors::open(path);
  if (!file) throw std::runtime_error(file.error());
  const WhisperModel model = load(shape, file.value(), VARIANTS[HALF]);
  const std::vector<float> mel = random_mel(shape.config);
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    set_compute_threads(threads);
    BlasProduct product(MEL_FRAMES / 2, shape.ffn, shape.config.d_model, threads);
    auto encode = [&] { (void)model.encode(mel, MEL_FRAMES).value(); };
    encode();
    const int pass_products = products_per_pass(shape.config, shape.ffn, product);
    double sustained = 0, encoder_seconds = 1e300;
    for (int turn = 0; turn < 5; ++turn) {
      sustained = std::max(sustained, product.rate(2, pass_products));
      encoder_seconds = std::min(encoder_seconds, best_seconds(2, encode));
    }
    const double encoder_rate = encoder_flops(shape.config, shape.ffn) / encoder_seconds;
    fmt::print(
        "{} on the AVX2 road, {} thread{}: encoder {:.3f} s, {:.1f} GFLOP/s, ratio {:.2f} to sgemm over a pass's work "
        "({:.1f} GFLOP/s, OpenBLAS core {}; load {})\n",
        shape.name, threads, threads == 1 ? "" : "s", encoder_seconds, encoder_rate / 1e9, encoder_rate / sustained,
        sustained / 1e9, openblas_get_corename(), load_average());
    std::fflush(stdout);
  }
  std::filesystem::remove(path);
}

// On a processor with wider kernels than AVX2's, the lines of run_avx2_road from a process of
// its own. On an AMD processor OpenBLAS's Haswell kernels took a one-thread pass 10% longer than
// its Zen kernels, which are AVX2's too (on a Zen 3).
void report_avx2_road(const ModelShape& shape) {
  const auto roads = available_half_instructions();
  if (roads.back() == HalfInstructions::avx2 || roads.back() == HalfInstructions::portable) return;
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  __builtin_cpu_init();
  const char* core = __builtin_cpu_is("amd") ? "Zen" : "Haswell";
  const std::string command =
      fmt::format("OPENBLAS_CORETYPE={} '{}' --avx2-road {}", core, program.string(), shape.name);
  fmt::print("\n");
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("the AVX2 road's measurement failed");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  if (wanted.size() == 4 && wanted[0] == "--peak-memory") return report_peak_memory(wanted[1], wanted[2], wanted[3]);
  auto option = [&](std::string_view name) {
    auto found = std::find(wanted.begin(), wanted.end(), name);
    if (found == wanted.end()) return false;
    wanted.erase(found);
    return true;
  };
  const bool profiled = option("--profile");
  const bool avx2_road = option("--avx2-road");
  auto folder = std::filesystem::temp_directory_path() / fmt::format("tirnel-networks-bench-{}", ::getpid());
  std::filesystem::create_directories(folder);
  for (const ModelShape& shape : SHAPES) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) continue;
    if (avx2_road) {
      run_avx2_road(shape, folder);
    } else {
      run(shape, folder, profiled);
      report_avx2_road(shape);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
