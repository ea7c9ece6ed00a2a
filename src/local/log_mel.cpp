#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "local/fft.h"
#include "local/mel.h"
#include "runtime/processors.h"
#include "runtime/thread.h"

namespace tirnel::local {
namespace {

// A band's filter is zero outside these columns.
struct BandColumns {
  std::size_t first = 0;
  std::size_t end = 0;
};

std::vector<BandColumns> band_columns(std::span<const float> filterbank, std::size_t bands) {
  std::vector<BandColumns> columns(bands);
  for (std::size_t l = 0; l < bands; ++l) {
    const float* row = filterbank.data() + l * MEL_FREQUENCY_BINS;
    std::size_t first = 0, end = MEL_FREQUENCY_BINS;
    while (first < end && row[first] == 0.0f) ++first;
    while (end > first && row[end - 1] == 0.0f) --end;
    columns[l] = {first, end};
  }
  return columns;
}

// The periodic Hann window, in single precision.
std::vector<float> hann_window() {
  std::vector<float> window(MEL_FFT_SIZE);
  for (std::size_t i = 0; i < MEL_FFT_SIZE; ++i) {
    const float turn = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(MEL_FFT_SIZE);
    window[i] = 0.5f * (1.0f - std::cos(turn));
  }
  return window;
}

// log10 through the natural logarithm, which the C library computes several times faster.
double band_value(double energy) { return std::log(std::max(energy, 1e-10)) * (1.0 / std::numbers::ln10); }

// What the spectrogram shares between the workers; each worker takes a range of frames.
struct Spectrogram {
  std::span<const float> samples;
  std::span<const float> filterbank;
  std::vector<BandColumns> columns;
  std::vector<float> window;
  std::size_t kept = 0;  // frames written to `values`, the row length
  float* values = nullptr;
};

// Writes the log band values of frames [begin, end) and returns the largest of them.
float compute_frames(const Spectrogram& s, std::size_t begin, std::size_t end) {
  RealFft fft(MEL_FFT_SIZE);
  std::vector<double> frame(MEL_FFT_SIZE);
  std::vector<std::complex<double>> spectrum(MEL_FREQUENCY_BINS);
  std::vector<double> power(MEL_FREQUENCY_BINS);
  float largest = -INFINITY;
  for (std::size_t t = begin; t < end; ++t) {
    const std::size_t start = t * MEL_HOP;
    for (std::size_t i = 0; i < MEL_FFT_SIZE; ++i) {
      const float sample = start + i < s.samples.size() ? s.samples[start + i] : 0.0f;
      frame[i] = static_cast<double>(sample) * s.window[i];
    }
    fft.forward(frame, spectrum);
    for (std::size_t k = 0; k < MEL_FREQUENCY_BINS; ++k) {
      // Bins 1 … 199 stand for their mirror bins too.
      const double folded = (k == 0 || k + 1 == MEL_FREQUENCY_BINS) ? 1.0 : 2.0;
      power[k] = folded * std::norm(spectrum[k]);
    }
    for (std::size_t l = 0; l < s.columns.size(); ++l) {
      const float* row = s.filterbank.data() + l * MEL_FREQUENCY_BINS;
      double energy = 0.0;
      for (std::size_t k = s.columns[l].first; k < s.columns[l].end; ++k) energy += power[k] * row[k];
      const float value = static_cast<float>(band_value(energy));
      largest = std::max(largest, value);
      if (t < s.kept) s.values[l * s.kept + t] = value;
    }
  }
  return largest;
}

}  // namespace

std::size_t mel_frame_count(std::size_t samples) {
  std::size_t frames = samples / MEL_HOP;
  if (frames % MEL_FRAME_UNIT != 0) frames += MEL_FRAME_UNIT - frames % MEL_FRAME_UNIT;
  return frames + MEL_FRAME_UNIT;
}

unsigned mel_threads(unsigned processors) { return std::clamp(processors & ~1u, 2u, 12u); }

unsigned mel_threads() { return mel_threads(runtime::usable_processors()); }

runtime::Result<MelSpectrogram> log_mel(std::span<const float> window, std::span<const float> filterbank,
                                        std::size_t bands, unsigned threads) {
  if (bands == 0 || filterbank.size() != bands * MEL_FREQUENCY_BINS) {
    return runtime::fail(fmt::format("The mel filterbank has {} weights, but {} bands need {}.", filterbank.size(),
                                     bands, bands * MEL_FREQUENCY_BINS));
  }
  const std::size_t frames = mel_frame_count(window.size());
  MelSpectrogram mel{bands, std::min(frames, MEL_FRAMES_KEPT), {}};
  mel.values.resize(bands * mel.frames);

  Spectrogram s{window, filterbank, band_columns(filterbank, bands), hann_window(), mel.frames, mel.values.data()};

  // Frames that start past the samples see only zeros: their value needs no transform.
  const std::size_t sounding = std::min(frames, (window.size() + MEL_HOP - 1) / MEL_HOP);
  const float silent = static_cast<float>(band_value(0.0));
  for (std::size_t l = 0; l < bands; ++l) {
    std::fill(mel.values.begin() + static_cast<std::ptrdiff_t>(l * mel.frames + std::min(sounding, mel.frames)),
              mel.values.begin() + static_cast<std::ptrdiff_t>((l + 1) * mel.frames), silent);
  }

  const std::size_t workers = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(sounding, 1));
  // At least 1,500 frames of padding hold the value of silence, so the largest is never below it.
  std::vector<float> largest(workers, silent);
  std::vector<runtime::Thread> running;
  for (std::size_t w = 0; w < workers; ++w) {
    const std::size_t begin = sounding * w / workers;
    const std::size_t end = sounding * (w + 1) / workers;
    auto job = [&s, &largest, w, begin, end] { largest[w] = std::max(largest[w], compute_frames(s, begin, end)); };
    if (w + 1 == workers) {
      job();
      continue;
    }
    auto thread = runtime::spawn_thread({}, job);
    if (thread) {
      running.push_back(std::move(thread.value()));
    } else {
      job();  // the values do not depend on where a range is computed
    }
  }
  for (auto& thread : running) thread.join();

  const float floor = *std::max_element(largest.begin(), largest.end()) - 8.0f;
  for (float& v : mel.values) v = std::max(v, floor) * 0.25f + 1.0f;
  return mel;
}

}  // namespace tirnel::local
