#include "upload/recording_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}
#include <opus/opus.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "upload/sentences.h"

namespace tirnel::upload {

namespace {

constexpr int read_buffer_bytes = 65536;
constexpr int opus_rate = 48000;
constexpr std::size_t longest_opus_packet = 5760;  // 120 ms at 48 kHz
constexpr std::size_t block_room = 20096;

runtime::Failure<std::string> unreadable() { return runtime::fail(std::string(unreadable_sound)); }

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct IoFreer {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecFreer {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct OpusFreer {
  void operator()(OpusDecoder* opus) const { opus_decoder_destroy(opus); }
};

// The byte source as the demuxer reads it; remembers a failed read so that it is not taken
// for the end of the recording.
struct SourceReader {
  std::unique_ptr<ByteSource> source;
  std::uint64_t position = 0;
  bool failed = false;

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto& reader = *static_cast<SourceReader*>(opaque);
    const auto count = reader.source->read({reinterpret_cast<std::byte*>(buffer), static_cast<std::size_t>(size)});
    if (!count) {
      reader.failed = true;
      return AVERROR(EIO);
    }
    if (*count == 0) return AVERROR_EOF;
    reader.position += *count;
    return static_cast<int>(*count);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& reader = *static_cast<SourceReader*>(opaque);
    const auto size = static_cast<std::int64_t>(reader.source->size());
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += static_cast<std::int64_t>(reader.position);
    if (whence == SEEK_END) target += size;
    if (target < 0 || !reader.source->seek(static_cast<std::uint64_t>(target))) return AVERROR(EIO);
    reader.position = static_cast<std::uint64_t>(target);
    return target;
  }
};

// The extension in ASCII lower case, without its dot; empty when there is none.
std::string lower_extension(const std::filesystem::path& name) {
  std::string extension = name.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool one_of(std::string_view extension, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

bool has_opus_head(const AVCodecParameters& parameters, int length) {
  return parameters.extradata_size >= length &&
         std::string_view(reinterpret_cast<const char*>(parameters.extradata), 8) == "OpusHead";
}

// The pre-skip field of an Opus identification header; 0 without one.
std::uint64_t opus_pre_skip(const AVCodecParameters& parameters) {
  if (!has_opus_head(parameters, 12)) return 0;
  return parameters.extradata[10] | (parameters.extradata[11] << 8);
}

// More than one Opus stream in each packet (surround sound): the one-stream decoder would take
// the packets for damaged ones and skip them all, leaving silence.
bool several_opus_streams(const AVCodecParameters& parameters) {
  return has_opus_head(parameters, 20) && parameters.extradata[18] != 0 && parameters.extradata[19] > 1;
}

// The track's stated length in frames at `rate`; nullopt when it states none.
std::optional<std::int64_t> stated_frames(const AVStream& stream, int rate) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return std::nullopt;
  return av_rescale_q(stream.duration, stream.time_base, AVRational{1, rate});
}

// A recording is the one file picked: a playlist or a list of files inside it is not followed
// to other files.
int refuse_other_files(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The containers of the formats a recording may come in. Every other reader is refused before
// it looks inside: manifests, session descriptions and lists name other files or addresses,
// and some of them open sockets of their own, which no check on opening files would stop.
constexpr const char* recording_formats = "wav,mp3,mov,aac,flac,ogg,matroska";

// What the demuxer may open itself: nothing but the picked file, which comes through our own
// reader; a nested reader inherits the list.
struct OpenLimits {
  AVDictionary* options = nullptr;
  OpenLimits() {
    av_dict_set(&options, "format_whitelist", recording_formats, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
  }
  ~OpenLimits() { av_dict_free(&options); }
  OpenLimits(const OpenLimits&) = delete;
  OpenLimits& operator=(const OpenLimits&) = delete;
};

std::vector<TrackFacts> track_facts(const AVFormatContext& format) {
  std::vector<TrackFacts> facts;
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters& parameters = *format.streams[i]->codecpar;
    facts.push_back({.audio = parameters.codec_type == AVMEDIA_TYPE_AUDIO,
                     .codec_known = parameters.codec_id != AV_CODEC_ID_NONE,
                     .sample_rate = parameters.sample_rate});
  }
  return facts;
}

template <class Sample, class ToFloat>
void convert(const AVFrame& frame, std::size_t channels, bool planar, ToFloat to_float, std::vector<float>& out) {
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  out.resize(frames * channels);
  if (planar) {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      const auto* samples = reinterpret_cast<const Sample*>(frame.extended_data[channel]);
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + channel] = to_float(samples[i]);
    }
  } else {
    const auto* samples = reinterpret_cast<const Sample*>(frame.extended_data[0]);
    for (std::size_t i = 0; i < frames * channels; ++i) out[i] = to_float(samples[i]);
  }
}

// The frame's samples as interleaved floats; false for a sample format this does not know.
bool interleaved_floats(const AVFrame& frame, std::size_t channels, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      convert<std::uint8_t>(frame, channels, planar, [](std::uint8_t x) { return x / 128.0f - 1.0f; }, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      convert<std::int16_t>(frame, channels, planar, [](std::int16_t x) { return x / 32768.0f; }, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      convert<std::int32_t>(frame, channels, planar, [](std::int32_t x) { return static_cast<float>(x / 2147483648.0); }, out);
      return true;
    case AV_SAMPLE_FMT_S64:
      convert<std::int64_t>(frame, channels, planar, [](std::int64_t x) { return static_cast<float>(x / 9223372036854775808.0); }, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      convert<float>(frame, channels, planar, [](float x) { return x; }, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      convert<double>(frame, channels, planar, [](double x) { return static_cast<float>(x); }, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

struct RecordingDecoder::State {
  std::optional<double> duration;
  std::vector<float> opus_buffer;  // empty unless the track is Opus
  BoxResampler resampler;
  std::uint64_t pre_skip = 0;
  int track = 0;
  bool ended = false;
  // Declared in the order they are built, so that each is released before what it reads from.
  std::unique_ptr<SourceReader> source;
  std::unique_ptr<AVIOContext, IoFreer> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecFreer> codec;
  std::unique_ptr<OpusDecoder, OpusFreer> opus;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  std::vector<float> interleaved;

  // Mixes and resamples every frame the codec has ready; false on a failure that ends decoding.
  bool take_frames(Block& block) {
    for (;;) {
      const int received = avcodec_receive_frame(codec.get(), frame.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received == AVERROR_INVALIDDATA || received == AVERROR(EIO)) continue;
      if (received < 0) return false;
      const bool known = take_frame(block);
      av_frame_unref(frame.get());
      if (!known) return false;
    }
  }

  // False for a sample format this does not know.
  bool take_frame(Block& block) {
    // A buffer that reports no channels mixes to nothing.
    const auto channels = static_cast<std::size_t>(std::max(frame->ch_layout.nb_channels, 0));
    const auto format = static_cast<AVSampleFormat>(frame->format);
    if (channels == 1 && av_get_packed_sample_fmt(format) == AV_SAMPLE_FMT_FLT) {
      // Mono float, as most lossy decoders give it, is already what the resampler takes.
      const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
      resample_to_16k(resampler, {samples, static_cast<std::size_t>(frame->nb_samples)}, block, block_room);
      return true;
    }
    if (!interleaved_floats(*frame, channels, interleaved)) return false;
    if (channels == 1) {
      resample_to_16k(resampler, interleaved, block, block_room);
    } else {
      resample_to_16k(resampler, mix_to_mono(interleaved, channels), block, block_room);
    }
    return true;
  }

  bool decode_media_packet(const AVPacket* data, Block& block) {
    int sent = avcodec_send_packet(codec.get(), data);
    if (sent == AVERROR(EAGAIN)) {
      // The codec wants its finished frames taken before it takes more.
      if (!take_frames(block)) return false;
      sent = avcodec_send_packet(codec.get(), data);
    }
    if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EIO) && sent != AVERROR_EOF) return false;
    return take_frames(block);
  }

  void decode_opus_packet(Block& block) {
    if (packet->size <= 0) return;
    const int count = opus_packet_get_nb_samples(packet->data, packet->size, opus_rate);
    if (count <= 0 || static_cast<std::size_t>(count) > longest_opus_packet) return;
    const int decoded = opus_decode_float(opus.get(), packet->data, packet->size, opus_buffer.data(), count, 0);
    if (decoded <= 0) return;
    const auto skipped = std::min(static_cast<std::uint64_t>(decoded), pre_skip);
    pre_skip -= skipped;
    resample_to_16k(resampler, std::span<const float>(opus_buffer).subspan(skipped, decoded - skipped), block, block_room);
  }
};

RecordingDecoder::RecordingDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
RecordingDecoder::RecordingDecoder(RecordingDecoder&&) noexcept = default;
RecordingDecoder& RecordingDecoder::operator=(RecordingDecoder&&) noexcept = default;
RecordingDecoder::~RecordingDecoder() = default;

std::optional<double> RecordingDecoder::duration() const { return state_->duration; }

std::optional<std::size_t> choose_track(std::span<const TrackFacts> tracks) {
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].audio && tracks[i].codec_known && tracks[i].sample_rate > 0) return i;
  }
  return std::nullopt;
}

runtime::Result<RecordingDecoder> open_recording(const std::filesystem::path& path) {
  auto source = open_file_source(path);
  if (!source) return runtime::fail(source.take_error());
  return open_recording(std::move(*source), path);
}

runtime::Result<RecordingDecoder> open_recording(std::unique_ptr<ByteSource> source, const std::filesystem::path& name) {
  // What is wrong with a file reaches the user as a sentence; the library's own notes would
  // only clutter the program's output.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  auto state = std::make_unique<RecordingDecoder::State>();
  state->source = std::make_unique<SourceReader>(SourceReader{.source = std::move(source)});
  auto* buffer = static_cast<unsigned char*>(av_malloc(read_buffer_bytes));
  if (buffer == nullptr) return unreadable();
  state->io.reset(avio_alloc_context(buffer, read_buffer_bytes, 0, state->source.get(), &SourceReader::read, nullptr,
                                     &SourceReader::seek));
  if (!state->io) {
    av_free(buffer);
    return unreadable();
  }

  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return unreadable();
  format->pb = state->io.get();
  format->io_open = &refuse_other_files;
  // The name's extension is the format hint: it settles files that could be read either way.
  const std::string extension = lower_extension(name);
  const std::string hint = extension.empty() ? "recording" : "recording." + extension;
  OpenLimits limits;
  if (avformat_open_input(&format, hint.c_str(), nullptr, &limits.options) < 0) return unreadable();
  state->format.reset(format);

  auto chosen = choose_track(track_facts(*format));
  if (!chosen) {
    // Some containers only tell their tracks' codecs and rates once packets have been read.
    if (avformat_find_stream_info(format, nullptr) >= 0) chosen = choose_track(track_facts(*format));
    if (!chosen) return runtime::fail(std::string(no_sound));
  }
  state->track = static_cast<int>(*chosen);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != state->track) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream& stream = *format->streams[state->track];
  const AVCodecParameters& parameters = *stream.codecpar;

  if (parameters.codec_id == AV_CODEC_ID_OPUS) {
    if (several_opus_streams(parameters)) return unreadable();
    state->pre_skip = opus_pre_skip(parameters);
    int error = OPUS_OK;
    // One channel: the Opus decoder mixes a stream of more channels down itself.
    state->opus.reset(opus_decoder_create(opus_rate, 1, &error));
    if (error != OPUS_OK || !state->opus) return unreadable();
    state->opus_buffer.assign(longest_opus_packet, 0.0f);
    if (const auto frames = stated_frames(stream, opus_rate); frames && one_of(extension, {"opus", "ogg", "oga"})) {
      const auto pre_skip = static_cast<std::int64_t>(state->pre_skip);
      const double seconds = static_cast<double>(std::max<std::int64_t>(*frames - pre_skip, 0)) / opus_rate;
      if (seconds > 0) state->duration = seconds;
    }
    state->resampler = box_resampler(opus_rate);
  } else {
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) return unreadable();
    state->codec.reset(avcodec_alloc_context3(codec));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), &parameters) < 0) return unreadable();
    state->codec->thread_count = 1;
    state->codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(state->codec.get(), codec, nullptr) < 0) return unreadable();
    if (const auto frames = stated_frames(stream, parameters.sample_rate);
        frames && one_of(extension, {"flac", "m4a", "mp4", "mov", "m4v", "wav"})) {
      const double seconds = static_cast<double>(*frames) / parameters.sample_rate;
      if (seconds > 0) state->duration = seconds;
    }
    state->resampler = box_resampler(static_cast<std::uint32_t>(parameters.sample_rate));
  }

  state->packet.reset(av_packet_alloc());
  state->frame.reset(av_frame_alloc());
  if (!state->packet || !state->frame) return unreadable();
  return RecordingDecoder(std::move(state));
}

runtime::Result<std::optional<Block>> decode_samples(RecordingDecoder& decoder) {
  RecordingDecoder::State& state = *decoder.state_;
  Block block;
  block.reserve(block_room);
  while (block.size() < block_samples) {
    // A packet may make more than a block (a low rate repeats each input sample many times):
    // what did not fit is taken first.
    resample_to_16k(state.resampler, {}, block, block_room);
    if (block.size() >= block_samples || state.ended) break;
    const int read = av_read_frame(state.format.get(), state.packet.get());
    if (read < 0) {
      if (state.source->failed || (read != AVERROR_EOF && read != AVERROR(EIO))) return unreadable();
      state.ended = true;
      // What the codec still holds belongs to the end of the recording.
      if (state.codec && !state.decode_media_packet(nullptr, block)) return unreadable();
      continue;
    }
    bool decoded = true;
    if (state.packet->stream_index == state.track) {
      if (state.opus) {
        state.decode_opus_packet(block);
      } else {
        decoded = state.decode_media_packet(state.packet.get(), block);
      }
    }
    av_packet_unref(state.packet.get());
    if (!decoded) return unreadable();
  }
  if (block.empty()) return std::optional<Block>();
  return std::optional<Block>(std::move(block));
}

runtime::Result<double> decode_recording(const std::filesystem::path& path) {
  auto decoder = open_recording(path);
  if (!decoder) return runtime::fail(decoder.take_error());
  std::uint64_t samples = 0;
  // Beyond that the answer is a refusal whatever the rest holds.
  const auto enough = static_cast<std::uint64_t>(longest_recording_seconds * output_rate);
  while (samples <= enough) {
    auto block = decode_samples(*decoder);
    if (!block) return runtime::fail(block.take_error());
    if (!*block) break;
    samples += (*block)->size();
  }
  return static_cast<double>(samples) / output_rate;
}

runtime::Result<double> open_and_decode(const std::filesystem::path& path) {
  auto decoder = open_recording(path);
  if (!decoder) return runtime::fail(decoder.take_error());
  if (const auto duration = decoder->duration()) return *duration;
  return decode_recording(path);
}

runtime::Result<void> check_recording_length(double seconds) {
  if (seconds < 1.0) return runtime::fail(std::string(too_short));
  if (seconds > longest_recording_seconds) return runtime::fail(std::string(too_long));
  return {};
}

}  // namespace tirnel::upload
