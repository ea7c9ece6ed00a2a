#pragma once
// Sharing a meeting as an end-to-end encrypted link: the note becomes a small JSON document,
// sealed on this PC with a fresh AES-256-GCM key; only the sealed blob goes to the service,
// and the key travels in the link's fragment, which browsers do not send.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http/client.h"
#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::notes {

// The document a share page shows: {date, kind, minutes, notes, title, transcript (only
// `with_transcript`), v}, members sorted.
nlohmann::json share_payload(const Note& note, bool with_transcript);

// One {at, text, who} per line, `who` the speaker's label.
nlohmann::json share_transcript_lines(const std::vector<Line>& lines);

struct SealedShare {
  std::string blob;  // nonce (12 bytes), ciphertext, tag (16 bytes)
  std::string key;   // 32 bytes
};

// Seals `document` under a new random key and nonce.
runtime::Result<SealedShare> encrypt_for_share(std::string_view document);

// "{page}/s/#{share id}.{key in base64url}", `page` the share page's origin.
std::string share_link(std::string_view page, std::string_view share_id, std::string_view key);

// A note's `share` as the cloud copy carries it: the link cut before its key, so that the
// service never holds a key beside the blob it opens.
nlohmann::json share_without_key(const nlohmann::json& share);

// The share page's origin: the environment's TIRNEL_SHARE_BASE when set, else the one the
// program was built with; empty when neither names an https origin.
std::string share_page();

// Shares note `id` and stores its new share (replacing and deleting an earlier one); gives
// the link.
boost::asio::awaitable<runtime::Result<std::string>> share_note(std::shared_ptr<const http::Client> client,
                                                                std::filesystem::path data_folder, std::uint64_t id,
                                                                bool with_transcript);

// Deletes note `id`'s share on the service, then stores the note without it.
boost::asio::awaitable<runtime::Status> unshare_note(std::shared_ptr<const http::Client> client,
                                                     std::filesystem::path data_folder, std::uint64_t id);

}  // namespace tirnel::notes
