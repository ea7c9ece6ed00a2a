#include "notes/share.h"

#include <date/date.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstdlib>

#include "cloud/sender.h"
#include "notes/note_time.h"
#include "notes/speaker_label.h"
#include "notes/store.h"
#include "runtime/log.h"
#include "text/text.h"
#include "text/url_encode.h"

namespace tirnel::notes {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

constexpr const char* kNoNotes = "Write the notes first, then share them.";
constexpr const char* kNoKey = "Couldn't make a sharing key.";
constexpr const char* kNotSealed = "Couldn't encrypt the note.";
constexpr const char* kNotShared = "Couldn't share the note.";
constexpr const char* kNoSharePage = "This copy of Tirnel has no share page address, so it can't share notes.";

// RFC 3339 in UTC, "+00:00", milliseconds only when there are some.
std::string share_date(std::uint64_t id) {
  auto at = note_time(id);
  if (!at) return {};
  const auto millis = std::chrono::time_point_cast<std::chrono::milliseconds>(*at);
  std::string text = date::format("%Y-%m-%dT%H:%M:%S", date::floor<std::chrono::seconds>(millis));
  if (const auto part = id % 1000; part != 0) text += fmt::format(".{:03}", part);
  return text + "+00:00";
}

std::string base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string base64url_unpadded(std::string_view bytes) {
  std::string text = base64(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

std::string random_bytes(std::size_t count, bool& drawn) {
  std::string bytes(count, '\0');
  drawn = drawn && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) == 1;
  return bytes;
}

// The share's id, when the note holds one as text.
std::optional<std::string> share_id(const nlohmann::json& share) {
  if (!share.is_object()) return std::nullopt;
  auto id = share.find("id");
  if (id == share.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

std::string share_path(const std::string& id) { return "/v1/shares/" + text::encode_path_segment(id); }

}  // namespace

nlohmann::json share_transcript_lines(const std::vector<Line>& lines) {
  auto items = nlohmann::json::array();
  for (const Line& line : lines) items.push_back({{"at", line.at}, {"text", line.text}, {"who", speaker_label(line)}});
  return items;
}

nlohmann::json share_payload(const Note& note, bool with_transcript) {
  nlohmann::json document = {
      {"date", share_date(note.id)},
      {"kind", note.kind},
      {"minutes", std::round(static_cast<double>(note.seconds) / 60.0)},
      {"notes", note.notes},
      {"title", note.title},
      {"v", 1},
  };
  if (with_transcript) document["transcript"] = share_transcript_lines(note.lines);
  return document;
}

runtime::Result<SealedShare> encrypt_for_share(std::string_view document) {
  bool drawn = true;
  std::string key = random_bytes(kKeySize, drawn);
  const std::string nonce = random_bytes(kNonceSize, drawn);
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  const auto* nonce_bytes = reinterpret_cast<const unsigned char*>(nonce.data());
  if (!drawn || !context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_bytes, nonce_bytes) != 1) {
    return runtime::fail(kNoKey);
  }
  std::string blob = nonce;
  blob.resize(kNonceSize + document.size() + kTagSize);
  auto* out = reinterpret_cast<unsigned char*>(blob.data() + kNonceSize);
  int written = 0;
  int finished = 0;
  if (EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(document.data()),
                        static_cast<int>(document.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + written, &finished) != 1 ||
      static_cast<std::size_t>(written + finished) != document.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          blob.data() + kNonceSize + document.size()) != 1) {
    return runtime::fail(kNotSealed);
  }
  return SealedShare{std::move(blob), std::move(key)};
}

std::string share_link(std::string_view page, std::string_view share_id, std::string_view key) {
  return fmt::format("{}/s/#{}.{}", page, share_id, base64url_unpadded(key));
}

nlohmann::json share_without_key(const nlohmann::json& share) {
  if (!share.is_object()) return share;
  nlohmann::json kept = share;
  auto link = kept.find("link");
  if (link == kept.end() || !link->is_string()) return kept;
  std::string& text = link->get_ref<std::string&>();
  // The key is what follows the last full stop of the fragment; a fragment without one is
  // dropped whole, since it can only be the key's place.
  if (const auto fragment = text.find('#'); fragment != std::string::npos) {
    const auto dot = text.rfind('.');
    text.resize(dot != std::string::npos && dot > fragment ? dot : fragment);
  }
  return kept;
}

std::string share_page() {
  const char* given = std::getenv("TIRNEL_SHARE_BASE");
  std::string page = given != nullptr && given[0] != '\0' ? given : TIRNEL_SHARE_BASE;
  while (!page.empty() && page.back() == '/') page.pop_back();
  return page.starts_with("https://") && page.size() > 8 ? page : std::string();
}

boost::asio::awaitable<runtime::Result<std::string>> share_note(std::shared_ptr<const http::Client> client,
                                                                std::filesystem::path data_folder, std::uint64_t id,
                                                                bool with_transcript) {
  auto note = notes_get(data_folder, id);
  if (!note) co_return runtime::fail(note.take_error());
  if (text::trim(note->notes).empty()) co_return runtime::fail(kNoNotes);
  const std::string page = share_page();
  if (page.empty()) co_return runtime::fail(kNoSharePage);
  const std::string document =
      share_payload(*note, with_transcript).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto sealed = encrypt_for_share(document);
  if (!sealed) co_return runtime::fail(sealed.take_error());

  auto answer =
      co_await cloud::request_by_method(client, "POST", "/v1/shares", nlohmann::json{{"blob", base64(sealed->blob)}});
  if (!answer) co_return runtime::fail(answer.take_error());
  auto new_id = share_id(*answer);
  if (!new_id) co_return runtime::fail(kNotShared);

  std::string link = share_link(page, *new_id, sealed->key);
  OPENSSL_cleanse(sealed->key.data(), sealed->key.size());  // from here on it lives in the link only
  // The share replaced is the one stored now, which a share made meanwhile may have set.
  std::optional<std::string> replaced;
  auto stored = change_note(data_folder, id, [&](Note& shared) {
    replaced = share_id(shared.share);
    shared.share = {{"id", *new_id}, {"link", link}, {"transcript", with_transcript}};
    return runtime::Status();
  });
  if (!stored) {
    // A share that no note records could never be turned off: whoever has its link could read
    // the meeting (deleted, or not kept for a failed write) for good.
    if (auto withdrawn = co_await cloud::request_by_method(client, std::string("DELETE"), share_path(*new_id), std::nullopt);
        !withdrawn) {
      runtime::log("notes: a share that could not be kept could not be withdrawn either: " + withdrawn.error());
    }
    co_return runtime::fail(stored.take_error());
  }
  // The earlier share goes only once the new one is kept; whether it went changes nothing here.
  if (replaced && *replaced != *new_id) {
    (void)co_await cloud::request_by_method(client, std::string("DELETE"), share_path(*replaced), std::nullopt);
  }
  co_return link;
}

boost::asio::awaitable<runtime::Status> unshare_note(std::shared_ptr<const http::Client> client,
                                                     std::filesystem::path data_folder, std::uint64_t id) {
  auto note = notes_get(data_folder, id);
  if (!note) co_return runtime::fail(note.take_error());
  const std::optional<std::string> withdrawn = share_id(note->share);
  if (withdrawn) {
    auto deleted = co_await cloud::request_by_method(client, std::string("DELETE"), share_path(*withdrawn), std::nullopt);
    if (!deleted) co_return runtime::fail(deleted.take_error());
  }
  // A share made while this one was withdrawn is live, and its record is what turns it off.
  auto stored = change_note(data_folder, id, [&withdrawn](Note& unshared) {
    if (share_id(unshared.share) == withdrawn) unshared.share = nullptr;
    return runtime::Status();
  });
  if (!stored) co_return runtime::fail(stored.take_error());
  co_return runtime::Status();
}

}  // namespace tirnel::notes
