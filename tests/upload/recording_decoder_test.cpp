/*
 * Checks decoding from opening a file to its last sample, using speech converted by ffmpeg,
 * generated WAV sources and deliberately bad files. The usual path is `open_recording`, then
 * `decode_samples` until it gives an empty optional; `decode_all` does this and keeps both the
 * blocks and the problem. Converted formats are compared with `reference()`, the decoded original
 * speech. Other tests measure lengths through `duration()` or `open_and_decode` and watch how much
 * of the source was read. The files live in one folder shared by the whole process, so the names
 * given to them matter.
 */
#include "upload/recording_decoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "peers/local_server.h"
#include "support/temp_dir.h"
#include "upload/generated_wav.h"
#include "upload/recordings.h"
#include "upload/sentences.h"

namespace tirnel::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::generated_wav;
using testing::GeneratedWavShape;
using testing::Recordings;
using testing::SourceReads;

// `blocks` and `problem` can both be filled: what was decoded before a failure is kept beside its
// sentence.
struct Decoded {
  std::vector<Block> blocks;
  std::optional<std::string> problem;

  Block joined() const {
    Block all;
    for (const Block& block : blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
  }
};

// Three outcomes are folded into one value. A failed open gives a problem and no blocks, a failed
// read gives a problem after the blocks before it, and an empty optional is the normal end. The
// decoder is taken by value, so it is closed on return.
Decoded decode_all(runtime::Result<RecordingDecoder> opened) {
  if (!opened) return {.blocks = {}, .problem = opened.error()};
  Decoded decoded;
  for (;;) {
    auto block = decode_samples(*opened);
    if (!block) {
      decoded.problem = block.error();
      return decoded;
    }
    if (!*block) return decoded;
    decoded.blocks.push_back(std::move(**block));
  }
}

// How alike two signals are when `a` runs `lag` samples later than `b` (earlier when negative):
// 1 for the same shape, about 0 for unrelated ones.
double correlation(const Block& a, const Block& b, long lag = 0) {
  // One signal skips its start and the other does not. With `lag` 3, a[3] is paired with b[0];
  // with -3, a[0] is paired with b[3]. The loop ends where the shorter remainder does.
  const std::size_t skip_a = lag > 0 ? static_cast<std::size_t>(lag) : 0;
  const std::size_t skip_b = lag < 0 ? static_cast<std::size_t>(-lag) : 0;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i + skip_a < a.size() && i + skip_b < b.size(); ++i) {
    const double x = a[i + skip_a], y = b[i + skip_b];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  // Silence or no overlap leaves a sum of squares at zero, which would divide by zero, so it
  // counts as unlike.
  return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

// The lag of `a` against `b` within `around` ± `spread` samples at which they are most alike.
long best_lag(const Block& a, const Block& b, long around, long spread) {
  long best = around;
  double best_correlation = -1;
  for (long lag = around - spread; lag <= around + spread; ++lag) {
    // The strict comparison keeps the earliest lag when several are equally alike.
    if (const double c = correlation(a, b, lag); c > best_correlation) {
      best = lag;
      best_correlation = c;
    }
  }
  return best;
}

void expect_whole_seconds_but_the_last(const Decoded& decoded, const std::string& what) {
  // Written as `i + 1 < size` because `size() - 1` would wrap round to a huge number with no
  // blocks. The last block is exempt from the minimum, since it holds whatever remains, but it may
  // not be empty.
  for (std::size_t i = 0; i + 1 < decoded.blocks.size(); ++i) {
    EXPECT_GE(decoded.blocks[i].size(), block_samples) << what << ", block " << i;
  }
  ASSERT_FALSE(decoded.blocks.empty()) << what;
  EXPECT_FALSE(decoded.blocks.back().empty()) << what;
}

const Decoded& reference() {
  // Decoded once and kept for the process, as several tests compare against it. The speech is at
  // 22,050 Hz, so the reference has been through the resampler too.
  static const Decoded decoded = decode_all(open_recording(Recordings::get().speech()));
  return decoded;
}

TEST(RecordingDecoder, LosslessFormatsAndSampleTypesGiveTheSameSamples) {
  // The same sound on two channels mixes back to the original.
  const std::string both_channels = "-af 'pan=stereo|c0=c0|c1=c0'";
  struct Case {
    std::string name, options;
    // Zero asks for identical samples. Eight-bit sound has 256 levels over the 65,536 of 16 bits,
    // so one of its steps is 256 and the error may be that large.
    int tolerance;  // per output sample
  };
  const std::vector<Case> cases = {
      {"stereo.flac", "-c:a flac " + both_channels, 0}, {"s32.wav", "-c:a pcm_s32le", 0},
      {"float.wav", "-c:a pcm_f32le " + both_channels, 0}, {"double.wav", "-c:a pcm_f64le", 0},
      {"float-mono.wav", "-c:a pcm_f32le", 0},     {"alac.m4a", "-c:a alac", 0},
      {"planar.mka", "-c:a pcm_s16le " + both_channels, 0}, {"u8.wav", "-c:a pcm_u8", 256},
  };
  const Block expected = reference().joined();
  ASSERT_FALSE(reference().problem);
  for (const Case& c : cases) {
    const Decoded decoded = decode_all(open_recording(Recordings::get().path(c.name, c.options)));
    ASSERT_FALSE(decoded.problem) << c.name << ": " << *decoded.problem;
    expect_whole_seconds_but_the_last(decoded, c.name);
    const Block samples = decoded.joined();
    // Has to hold before the loop below, which indexes both blocks by the length of one.
    ASSERT_EQ(samples.size(), expected.size()) << c.name;
    int worst = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) worst = std::max(worst, std::abs(samples[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

TEST(RecordingDecoder, CompressedFormatsGiveTheSpeechInTimeAndAtItsLength) {
  struct Case {
    std::string name, options;
    // Positive because the decoded sound runs later than the reference. For the bare AAC file,
    // 1024 * 16000 / 22050 gives 743 samples in whole numbers, about 46 ms.
    long delay = 0;  // output samples of encoder lead-in that the container does not tell
  };
  const std::vector<Case> cases = {
      {"speech.mp3", "-c:a libmp3lame -ar 44100"},     {"speech.m4a", "-c:a aac -ar 48000 -ac 2"},
      {"speech.ogg", "-c:a libvorbis -ar 44100"},      {"speech.opus", "-c:a libopus"},
      {"speech.webm", "-c:a libopus -ac 2"},           {"speech.mkv", "-c:a libvorbis"},
      {"speech.mov", "-c:a aac -ar 44100"},
      {"with-video.mp4", "-f lavfi -i testsrc=size=64x48:rate=5 -shortest -map 1:v -map 0:a -c:v mpeg4 -c:a aac"},
      // Bare AAC frames carry no word of the encoder's 1,024 samples of lead-in.
      {"speech.aac", "-c:a aac", 1024 * 16000 / 22050},
  };
  const Block expected = reference().joined();
  for (const Case& c : cases) {
    const Decoded decoded = decode_all(open_recording(Recordings::get().path(c.name, c.options)));
    ASSERT_FALSE(decoded.problem) << c.name << ": " << *decoded.problem;
    expect_whole_seconds_but_the_last(decoded, c.name);
    const Block samples = decoded.joined();
    EXPECT_NEAR(samples.size() / output_rate, Recordings::get().seconds(), 0.05) << c.name;
    // Lossy sound cannot be compared sample by sample, so its shape is. The first check wants a
    // strong likeness at the expected delay; the second searches 50 samples either side and wants
    // the peak within 2, an eighth of a millisecond at 16 kHz.
    EXPECT_GT(correlation(samples, expected, c.delay), 0.8) << c.name;
    EXPECT_NEAR(best_lag(samples, expected, c.delay, 50), c.delay, 2) << c.name;
  }
}

TEST(RecordingDecoder, TrustsTheStatedLengthOnlyForContainersThatStateItWell) {
  const Recordings& recordings = Recordings::get();
  const double seconds = recordings.seconds();
  struct Case {
    std::string name, options;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"speech-copy.wav", "-c:a copy", true}, {"speech.flac", "-c:a flac", true},
      {"speech.m4a", "-c:a aac -ar 48000 -ac 2", true},
      // An Opus stream's stated frames include the pre-skip, which is not part of the sound.
      {"speech.opus", "-c:a libopus", true}, {"speech-opus.oga", "-c:a libopus -f ogg", true},
      {"speech.mp3", "-c:a libmp3lame -ar 44100", false},  {"speech.ogg", "-c:a libvorbis -ar 44100", false},
      {"speech.webm", "-c:a libopus -ac 2", false},
  };
  for (const Case& c : cases) {
    auto decoder = open_recording(Recordings::get().path(c.name, c.options));
    ASSERT_TRUE(decoder) << c.name << ": " << decoder.error();
    if (c.trusted) {
      ASSERT_TRUE(decoder->duration()) << c.name;
      // Tight enough to notice an Opus pre-skip left in: 312 samples at 48 kHz are 6.5 ms, over
      // three times the 2 ms allowed.
      EXPECT_NEAR(*decoder->duration(), seconds, 0.002) << c.name;
    } else {
      // An absent duration is the expected answer here: the caller then has to decode to learn the
      // length.
      EXPECT_FALSE(decoder->duration()) << c.name << " " << decoder->duration().value_or(0);
    }
  }
}

TEST(RecordingDecoder, MeasuresATrustedWavHeaderWithoutDecodingAndOtherNamesByDecoding) {
  // 480,000 frames at 48,000 a second are exactly 10 s, which a double holds without rounding, so
  // the duration can be compared for equality.
  const GeneratedWavShape ten_seconds{.rate = 48000, .channels = 1, .frames = 480000, .sample = 1000};
  for (const std::string name : {"talk.wav", "talk.WAV", "talk.Wav"}) {
    auto reads = std::make_shared<SourceReads>();
    auto decoder = open_recording(generated_wav(ten_seconds, reads), name);
    ASSERT_TRUE(decoder) << name;
    EXPECT_EQ(decoder->duration(), std::optional<double>(10.0)) << name;
    // The whole file is a 44-byte header and 480,000 two-byte samples, 960,044 bytes. Staying
    // under a quarter of that shows the length came from the header.
    EXPECT_LT(reads->bytes, 960044u / 4) << name << " was read through";
  }
  for (const std::string name : {"talk.mp3", "talk"}) {
    auto decoder = open_recording(generated_wav(ten_seconds), name);
    ASSERT_TRUE(decoder) << name;
    // The same bytes under another name: what decides here is the extension, not the content.
    // Decoding still works and turns 480,000 samples into a third as many.
    EXPECT_FALSE(decoder->duration()) << name;
    const Decoded decoded = decode_all(std::move(decoder));
    EXPECT_FALSE(decoded.problem) << name;
    EXPECT_EQ(decoded.joined().size(), 160000u) << name;
  }
}

TEST(RecordingDecoder, OpenAndDecodeMeasuresEitherWay) {
  Recordings& recordings = Recordings::get();
  const fs::path mp3 = recordings.path("speech.mp3", "-c:a libmp3lame -ar 44100");
  const fs::path wav_named_mp3 = recordings.folder() / "wav-inside.mp3";
  // WAV content under an MP3 name has a usable header that the name keeps from being trusted, so
  // its length has to come from decoding.
  fs::copy_file(recordings.speech(), wav_named_mp3, fs::copy_options::overwrite_existing);
  for (const fs::path& path : {recordings.speech(), mp3, wav_named_mp3}) {
    const auto seconds = open_and_decode(path);
    ASSERT_TRUE(seconds) << path << ": " << seconds.error();
    EXPECT_NEAR(*seconds, recordings.seconds(), 0.05) << path;
    const auto decoded = decode_recording(path);
    ASSERT_TRUE(decoded) << path;
    EXPECT_NEAR(*decoded, recordings.seconds(), 0.05) << path;
  }
}

TEST(RecordingDecoder, OpusDropsThePreSkipOfItsHeader) {
  Recordings& recordings = Recordings::get();
  // Without checksums, so that the header's pre-skip can be changed in place.
  const fs::path skipping = recordings.path("preskip.webm", "-c:a libopus -write_crc32 0");
  std::string bytes = testing::read_file(skipping);
  const std::size_t head = bytes.find("OpusHead");
  ASSERT_NE(head, std::string::npos);
  // The pre-skip is a little-endian 16-bit number at offset 10 of the Opus header. Checking for
  // 312 first makes sure that the right bytes are zeroed and fixes the number the result is worked
  // out from.
  ASSERT_EQ(std::uint8_t(bytes[head + 10]) | (std::uint8_t(bytes[head + 11]) << 8), 312);
  bytes[head + 10] = bytes[head + 11] = 0;
  const fs::path not_skipping = recordings.folder() / "no-preskip.webm";
  testing::write_file(not_skipping, bytes);

  const Block skipped = decode_all(open_recording(skipping)).joined();
  const Block whole = decode_all(open_recording(not_skipping)).joined();
  // Pre-skip counts samples at 48 kHz, so 312 of them are 104 at 16 kHz. With the header zeroed
  // these come out at the front, and everything after them must be unchanged.
  ASSERT_EQ(whole.size(), skipped.size() + 104);
  EXPECT_TRUE(std::equal(skipped.begin(), skipped.end(), whole.begin() + 104));
}

TEST(RecordingDecoder, BadFilesGetTheirSentence) {
  Recordings& recordings = Recordings::get();
  const fs::path folder = recordings.folder();
  testing::write_file(folder / "notes.mp3", "These are my notes from the meeting, not a recording.\n");
  testing::write_file(folder / "empty.m4a", "");
  const std::string m4a = testing::read_file(recordings.path("speech.m4a", "-c:a aac -ar 48000 -ac 2"));
  // ffmpeg by default writes the index of an MP4 file after the sound, so the first half lacks it
  // and cannot be opened. A halved MP3 still decodes, as a later test shows.
  testing::write_file(folder / "cut.m4a", m4a.substr(0, m4a.size() / 2));
  const fs::path video = recordings.path("video.mp4", "-f lavfi -i testsrc=duration=1:size=64x48:rate=5 -map 1:v -c:v mpeg4");
  fs::create_directories(folder / "folder.mp3");
  // A real, existing segment, so the playlist cannot be refused merely because what it names is
  // missing.
  const fs::path segment = recordings.path("segment.ts", "-c:a aac");
  testing::write_file(folder / "playlist.m3u8",
                      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:5.0,\n" + segment.string() + "\n#EXT-X-ENDLIST\n");

  const std::vector<std::pair<fs::path, std::string_view>> cases = {
      {folder / "notes.mp3", unreadable_sound}, {folder / "empty.m4a", unreadable_sound},
      {folder / "cut.m4a", unreadable_sound},   {video, no_sound},
      {recordings.path("surround.opus", "-af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a libopus"), unreadable_sound},
      {folder / "folder.mp3", open_failure},    {folder / "missing.wav", open_failure},
      // Naming another file inside is no way to have it read.
      {folder / "playlist.m3u8", unreadable_sound},
  };
  for (const auto& [path, sentence] : cases) {
    const auto opened = open_recording(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error(), sentence) << path;
    // Measuring must fail with the same sentence as opening, whichever of the two a caller uses.
    const auto measured = open_and_decode(path);
    ASSERT_FALSE(measured) << path;
    EXPECT_EQ(measured.error(), sentence) << path;
  }
}

// Whether a UDP socket of this machine is bound to `port` now.
bool udp_port_bound(unsigned port) {
  // The kernel lists IPv4 and IPv6 sockets in separate tables. One that cannot be opened gives no
  // lines and so counts as having no such socket.
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream lines(table);
    std::string line;
    // The tables write ports as four upper-case hex digits: 47004 becomes ":B79C ". The colon and
    // the space tie the match to the whole port at the end of the address field.
    const std::string local = fmt::format(":{:04X} ", port);
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      // "  sl  local_address rem_address ...": the local address is the second field.
      std::istringstream fields(line);
      std::string slot, address;
      fields >> slot >> address;
      if ((address + " ").ends_with(local)) return true;
    }
  }
  return false;
}

TEST(RecordingDecoder, AFileNamingOtherResourcesIsRefusedWithoutReachingThem) {
  // Atomic, so that the handler may count on whatever thread the server runs it.
  std::atomic<int> connections = 0;
  peers::LocalServer server([&](boost::asio::ip::tcp::socket&) { ++connections; });
  const std::string host = server.base_address();
  Recordings& recordings = Recordings::get();
  const fs::path folder = recordings.folder() / "naming-others";
  fs::create_directories(folder);
  // The list that names `speech.wav` finds it right beside itself, so a refusal cannot come from a
  // missing file.
  fs::copy_file(recordings.speech(), folder / "speech.wav", fs::copy_options::overwrite_existing);
  constexpr unsigned rtp_port = 47004;
  const std::string dash = fmt::format(
      R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT5S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
 <Period><AdaptationSet mimeType="audio/wav"><Representation id="a" bandwidth="256000">
  <BaseURL>{}/speech.wav</BaseURL></Representation></AdaptationSet></Period>
</MPD>
)",
      host);
  // A session description carries no sound. Reading it as a recording would mean listening on the
  // named UDP port, which the socket check below would see.
  const std::string sdp = fmt::format(
      "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=recording\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio {} RTP/AVP 0\n", rtp_port);
  const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:5.0,\n" + host + "/segment.ts\n#EXT-X-ENDLIST\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dash5.wav", dash},
      {"session.mp3", sdp},
      {"session.wav", sdp},
      {"playlist.mp3", hls},
      {"playlist.m4a", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n" + host + "/list.m3u8\n"},
      {"list.wav", "ffconcat version 1.0\nfile speech.wav\n"},
      {"remote-list.mp3", "ffconcat version 1.0\nfile " + host + "/speech.wav\n"},
  };
  for (const auto& [name, content] : cases) {
    const fs::path path = folder / name;
    testing::write_file(path, content);
    const auto opened = open_recording(path);
    // Checked while what was opened is still open, sockets included.
    EXPECT_FALSE(udp_port_bound(rtp_port)) << name << " opened a UDP socket";
    // An opened file is reported and skipped, so that the remaining cases still run and `error()`
    // is not asked of a success.
    if (opened) {
      ADD_FAILURE() << name << " was opened";
      continue;
    }
    EXPECT_EQ(opened.error(), unreadable_sound) << name;
    const auto measured = open_and_decode(path);
    ASSERT_FALSE(measured) << name << " measured " << *measured << " s";
    EXPECT_EQ(measured.error(), unreadable_sound) << name;
  }
  server.stop();
  // Checked apart from the sentences: a refusal that came only after connecting would give the
  // right error and still be caught here.
  EXPECT_EQ(connections.load(), 0);
}

TEST(RecordingDecoder, APipeOrALinkToOneIsRefusedWithoutWaitingForAWriter) {
  testing::TempDir folder;
  const fs::path pipe = folder.path() / "meeting.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, folder.path() / "link.mp3");
  for (const fs::path& path : {pipe, folder.path() / "link.mp3"}) {
    // Opening a pipe for reading normally blocks until a writer comes. Doing it on another thread
    // lets the test notice the wait instead of hanging in it.
    auto opened = std::async(std::launch::async, [path] { return static_cast<bool>(open_recording(path)); });
    if (opened.wait_for(10s) != std::future_status::ready) {
      // A writer that comes and goes lets the waiting open on to the end, so that the test ends.
      ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << path << ": the open waited for a writer";
      opened.wait();
      continue;
    }
    // Opened again on the test's own thread, which is reached only after the first attempt has
    // returned in time.
    const auto refused = open_recording(path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), open_failure) << path;
  }
}

TEST(RecordingDecoder, ALowRateIsDecodedInBoundedBlocks) {
  // At 1 Hz each input sample makes 16,000 output samples: ten minutes fit in one packet.
  const fs::path mkv = Recordings::get().path(
      "one-hertz.mka", "-f lavfi -i 'sine=frequency=0.1:sample_rate=1:duration=600' -map 1:a -c:a pcm_s16le");
  struct Case {
    std::string what;
    std::function<runtime::Result<RecordingDecoder>()> open;
    std::size_t samples;
  };
  const std::vector<Case> cases = {
      {"a WAV file",
       [] { return open_recording(generated_wav({.rate = 1, .channels = 1, .frames = 600, .sample = 1000}), "slow.wav"); },
       600 * 16000},
      {"a Matroska file", [mkv] { return open_recording(mkv); }, 600 * 16000},
  };
  for (const Case& c : cases) {
    auto decoder = c.open();
    ASSERT_TRUE(decoder) << c.what << ": " << decoder.error();
    std::size_t total = 0, largest = 0, count = 0;
    for (;;) {
      auto block = decode_samples(*decoder);
      ASSERT_TRUE(block) << c.what << ": " << block.error();
      if (!*block) break;
      total += (*block)->size();
      largest = std::max(largest, (*block)->size());
      ++count;
    }
    // 600 input samples at 1 Hz become 600 * 16,000 = 9,600,000. The total shows that bounding the
    // blocks drops nothing, and the largest block shows that one packet is spread over many.
    EXPECT_EQ(total, c.samples) << c.what;
    EXPECT_LE(largest, 20096u) << c.what;
    EXPECT_GE(count, c.samples / 20096) << c.what;
  }
}

TEST(RecordingDecoder, MeasuringByDecodingStopsPastTheLongestRecording) {
  // Four hours at 1 Hz, under a name whose stated length is not trusted.
  auto source = generated_wav({.rate = 1, .channels = 1, .frames = 14400, .sample = 1000});
  // The generated source is written out to a real file because `open_and_decode` is given a path
  // here. At one sample a second, four hours take only 14,400 samples, so the file stays small.
  std::string bytes(source->size(), '\0');
  ASSERT_EQ(source->read(std::as_writable_bytes(std::span(bytes))), bytes.size());
  const fs::path file = Recordings::get().folder() / "four-hours.mp3";
  testing::write_file(file, bytes);
  const auto seconds = open_and_decode(file);
  ASSERT_TRUE(seconds) << seconds.error();
  // The result must lie past the limit and not on it: a length of exactly three hours is accepted,
  // so a measurement clamped to the limit would let this recording through.
  EXPECT_GT(*seconds, longest_recording_seconds);
  EXPECT_LT(*seconds, longest_recording_seconds + 2) << "decoded on past the limit";
  EXPECT_FALSE(check_recording_length(*seconds));
}

TEST(RecordingDecoder, ATrackWithoutARateIsNeverChosen) {
  const TrackFacts video{.audio = false, .codec_known = true, .sample_rate = 0};
  const TrackFacts no_rate{.audio = true, .codec_known = true, .sample_rate = 0};
  const TrackFacts no_codec{.audio = true, .codec_known = false, .sample_rate = 44100};
  const TrackFacts sound{.audio = true, .codec_known = true, .sample_rate = 44100};
  // The expected value is an index into the list: `sound` stands fourth, so 3. A list with no
  // usable track, the empty one included, gives no index.
  const std::vector<std::pair<std::vector<TrackFacts>, std::optional<std::size_t>>> cases = {
      {{video, no_rate, no_codec, sound}, 3}, {{sound, no_rate}, 0}, {{no_rate}, std::nullopt}, {{}, std::nullopt}};
  for (const auto& [tracks, chosen] : cases) EXPECT_EQ(choose_track(tracks), chosen);

  // The same rule seen from outside: a WAV header stating a rate of zero leaves no track to
  // choose, so opening fails.
  const auto stated_zero = open_recording(generated_wav({.rate = 0, .channels = 1, .frames = 1000}), "zero.wav");
  EXPECT_FALSE(stated_zero);
}

TEST(RecordingDecoder, ATruncatedStreamGivesWhatItHolds) {
  Recordings& recordings = Recordings::get();
  const std::string mp3 = testing::read_file(recordings.path("speech.mp3", "-c:a libmp3lame -ar 44100"));
  const fs::path cut = recordings.folder() / "cut.mp3";
  testing::write_file(cut, mp3.substr(0, mp3.size() / 2));
  const Decoded decoded = decode_all(open_recording(cut));
  // MP3 frames need no index, so half the bytes hold about half the speech, and running out of
  // them counts as the end and not as a failure.
  EXPECT_FALSE(decoded.problem);
  EXPECT_NEAR(decoded.joined().size() / output_rate, recordings.seconds() / 2, 0.3);
}

TEST(RecordingDecoder, AReadFailingHalfwayKeepsTheBlocksBeforeIt) {
  const GeneratedWavShape failing{.rate = 16000, .channels = 1, .frames = 160000, .sample = 500, .fail_from = 160000};
  const Decoded decoded = decode_all(open_recording(generated_wav(failing), "failing.wav"));
  EXPECT_EQ(decoded.problem, std::string(unreadable_sound));
  // Reads fail from 160,000 of the 320,000 bytes of sound, so close to 80,000 samples can be
  // decoded. The lower bound shows that the blocks before the failure survive.
  EXPECT_GE(decoded.joined().size(), 3 * block_samples);
  EXPECT_LT(decoded.joined().size(), 160000u);
}

TEST(RecordingDecoder, AFileCutShortWhileItIsReadIsUnreadableAndADeletedOneReadsOn) {
  Recordings& recordings = Recordings::get();
  const fs::path source = recordings.path("long.flac", "-af apad=pad_dur=20 -c:a flac");
  // The count from an undisturbed run, against which the deleted file is measured.
  const std::size_t full = decode_all(open_recording(source)).joined().size();
  for (const bool deleted : {false, true}) {
    const fs::path copy = recordings.folder() / "vanishing.flac";
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    auto decoder = open_recording(copy);
    ASSERT_TRUE(decoder);
    const auto first = decode_samples(*decoder);
    // Two checks in one: the call did not fail, and it gave a block and not the end. At least one
    // block must be out before the file is changed under the decoder.
    ASSERT_TRUE(first && *first);
    if (deleted) {
      // On POSIX systems a removed file stays readable through a descriptor that is already open,
      // so no sample may be missing.
      fs::remove(copy);
    } else {
      // The file stays but its content goes. This must be told apart from a normal end, or a
      // shortened recording would pass for a complete one.
      fs::resize_file(copy, 0);
    }
    Decoded rest = decode_all(std::move(decoder));
    if (deleted) {
      EXPECT_FALSE(rest.problem);
      EXPECT_EQ((*first)->size() + rest.joined().size(), full);
    } else {
      EXPECT_EQ(rest.problem, std::string(unreadable_sound));
    }
  }
}

TEST(RecordingDecoder, TheLastBlockMayBeShortAndTheEndStaysTheEnd) {
  const auto first_block = [](std::uint64_t frames) {
    auto decoder = open_recording(generated_wav({.rate = 16000, .channels = 1, .frames = frames, .sample = 100}), "a.wav");
    return decode_samples(*decoder)->value_or(Block{}).size();
  };
  // The size of a first block is found by trying, not assumed, since blocks may exceed
  // `block_samples`. The two files below are then built to end exactly there and 10 samples later.
  const std::size_t boundary = first_block(100000);
  ASSERT_GE(boundary, block_samples);

  auto exact = open_recording(generated_wav({.rate = 16000, .channels = 1, .frames = boundary, .sample = 100}), "a.wav");
  EXPECT_EQ(decode_samples(*exact)->value_or(Block{}).size(), boundary);
  EXPECT_EQ(*decode_samples(*exact), std::nullopt);
  // Asked twice on purpose: a decoder that has reached its end keeps saying so and neither fails
  // nor starts over.
  EXPECT_EQ(*decode_samples(*exact), std::nullopt);

  auto longer = open_recording(generated_wav({.rate = 16000, .channels = 1, .frames = boundary + 10, .sample = 100}), "a.wav");
  EXPECT_EQ(decode_samples(*longer)->value_or(Block{}).size(), boundary);
  // The 10 samples left over come as a short block of their own and are not dropped for being
  // fewer than `block_samples`.
  EXPECT_EQ(decode_samples(*longer)->value_or(Block{}).size(), 10u);
  EXPECT_EQ(*decode_samples(*longer), std::nullopt);
}

TEST(RecordingLength, TakesOneSecondToThreeHours) {
  const std::vector<std::pair<double, std::optional<std::string_view>>> cases = {
      {0.5, too_short}, {1.0, std::nullopt}, {10800.0, std::nullopt}, {10801.0, too_long}};
  for (const auto& [seconds, sentence] : cases) {
    auto reads = std::make_shared<SourceReads>();
    // The seconds are multiples of a half, so the products are whole and the cast loses nothing:
    // 0.5 s gives 4,000 frames and 10,801 s gives 86,408,000.
    const auto frames = static_cast<std::uint64_t>(seconds * 8000);
    auto decoder = open_recording(generated_wav({.rate = 8000, .channels = 1, .frames = frames}, reads), "long.wav");
    ASSERT_TRUE(decoder) << seconds;
    ASSERT_EQ(decoder->duration(), std::optional<double>(seconds));
    // The longest source would be over 170 MB, so this bound shows that its length is taken from
    // the header alone.
    EXPECT_LT(reads->bytes, 200000u) << seconds;
    const auto checked = check_recording_length(*decoder->duration());
    // No sentence in the table means the length is accepted. Both ends of the range count as
    // inside: 1.0 and 10,800.0 pass.
    EXPECT_EQ(checked.ok(), !sentence) << seconds;
    if (sentence) {
      EXPECT_EQ(checked.error(), *sentence) << seconds;
    }
  }
}

}  // namespace
}  // namespace tirnel::upload
