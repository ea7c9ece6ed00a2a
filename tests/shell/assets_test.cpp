// The embedded web interface: built from dist-ui, served by exact key under the main
// page's fallbacks, with the content security policy on pages only.

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <sstream>

#include "main/shell_context.h"
#include "shell/app.h"
#include "shell/asset_server.h"
#include "shell/headless_host.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::shell {
namespace {

namespace fs = std::filesystem;

const fs::path front_end = fs::path(TIRNEL_TEST_SOURCE_DIR) / ".." / "dist-ui";

std::vector<std::string> front_end_keys() {
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(front_end)) {
    if (entry.is_regular_file()) keys.push_back("/" + fs::relative(entry.path(), front_end).generic_string());
  }
  return keys;
}

std::string sha256_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char base64[64];
  int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

const Context& context() {
  static const Context built = main::build_shell_context();
  return built;
}

TEST(EmbeddedAssets, EveryFrontEndFileIsServedByItsKeyByteForByte) {
  const std::vector<std::string> keys = front_end_keys();
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(embedded_assets().assets.size(), keys.size());
  for (const std::string& key : keys) {
    const std::string plain = testing::read_file(front_end / key.substr(1));
    const Asset* asset = embedded_assets().find(key);
    ASSERT_NE(asset, nullptr) << key;
    EXPECT_EQ(asset->plain_size, plain.size()) << key;
    EXPECT_EQ(embedded_assets().get(key), plain) << key;

    AssetResponse response = serve_asset(embedded_assets(), context().content_security_policy, key);
    EXPECT_EQ(response.status, 200) << key;
    EXPECT_EQ(response.body, plain) << key;
    EXPECT_EQ(response.content_type, content_type_of(key)) << key;
    EXPECT_EQ(response.content_security_policy.has_value(), key.ends_with(".html")) << key;
  }
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
  for (std::string key : {"index.html", "/INDEX.HTML", "/index.html ", "//index.html", "/badges", "/nothing.js"}) {
    EXPECT_EQ(embedded_assets().find(key), nullptr) << key;
    EXPECT_FALSE(embedded_assets().get(key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_of("/index.html"), "text/html");
  EXPECT_EQ(content_type_of("/app.js"), "text/javascript");
  EXPECT_EQ(content_type_of("/app.css"), "text/css");
  EXPECT_EQ(content_type_of("/badges/chat.svg"), "image/svg+xml");
}

TEST(EmbeddedAssets, PagesGetThePolicyWithTheInjectedScriptHashes) {
  const AssetTable& table = embedded_assets();
  ASSERT_FALSE(table.scripts.empty());
  std::string hashes;
  for (const InjectedScript& script : table.scripts) {
    EXPECT_EQ(script.hash, sha256_source(script.source)) << script.name;
    EXPECT_EQ(script.hash.size(), 53u);
    hashes += " " + std::string(script.hash);
  }
  for (std::string page : {"/index.html", "/pill.html"}) {
    AssetResponse response = serve_asset(table, context().content_security_policy, page);
    ASSERT_TRUE(response.content_security_policy.has_value()) << page;
    EXPECT_EQ(*response.content_security_policy,
              "default-src 'self'; connect-src ipc: tirnel-ipc://localhost; img-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; script-src 'self'" + hashes);
  }
}

TEST(EmbeddedAssets, BridgeScriptIsInjectedIntoPages) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), nullptr);
  std::vector<std::string_view> scripts = host.injected_scripts();
  ASSERT_EQ(scripts.size(), embedded_assets().scripts.size());
  EXPECT_NE(scripts[0].find("__TIRNEL__"), std::string_view::npos);
  EXPECT_EQ(host.request("/pill.html").body, testing::read_file(front_end / "pill.html"));
}

TEST(EmbeddedAssets, HostsDrawEveryWindowWithTheDefaultIcon) {
  auto fake = std::make_unique<HeadlessHost>();
  HeadlessHost& host = *fake;
  App app(main::build_shell_context(), std::move(fake), nullptr);
  const Icon icon = host.window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.rgba.data(), app.context().default_icon.rgba.data());
}

TEST(AssetServing, EmptyPathAndRootServeTheMainPage) {
  const std::string index = testing::read_file(front_end / "index.html");
  for (std::string path : {"", "/"}) {
    AssetResponse response = serve_asset(embedded_assets(), context().content_security_policy, path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, index) << path;
    EXPECT_EQ(response.content_type, "text/html");
  }
  AssetResponse relative = serve_asset(embedded_assets(), "", "badges/chat.svg");
  EXPECT_EQ(relative.content_type, "image/svg+xml");
  EXPECT_EQ(relative.body, testing::read_file(front_end / "badges" / "chat.svg"));
}

// A table of our own, to see which fallback answers which path.
struct Fixture {
  std::vector<std::string> streams;
  std::vector<Asset> assets;
  std::vector<std::string> keys;

  using Files = std::vector<std::pair<std::string, std::string>>;
  explicit Fixture(Files files) {
    for (auto& [key, plain] : files) {
      std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                            reinterpret_cast<const uint8_t*>(plain.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      out.resize(size);
      streams.push_back(out);
      keys.push_back(key);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      assets.push_back({keys[i], std::span(reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size()),
                        files[i].second.size()});
    }
  }
  AssetTable table() const { return {assets, {}, {}}; }
};

// Each fallback taken is said in the log, with the key that is tried next.
TEST(AssetServing, UnknownPathsFallBackInOrder) {
  Fixture fixture({{"/index.html", "main"}, {"/notes.html", "notes page"}, {"/help/index.html", "help"},
                   {"/help.js", "script"}});
  struct Case {
    std::string path;
    std::string body;
    std::vector<std::string> tried;
  };
  const std::vector<Case> cases = {
      {"/notes", "notes page", {"/notes, trying /notes.html"}},
      {"/help", "help", {"/help, trying /help.html", "/help.html, trying /help/index.html"}},
      {"/help/", "help", {"/help/, trying /help/.html", "/help/.html, trying /help/index.html"}},
      {"/help.js", "script", {}},
      {"/missing",
       "main",
       {"/missing, trying /missing.html", "/missing.html, trying /missing/index.html",
        "/missing/index.html, trying /index.html"}},
      {"/missing/deeper.png",
       "main",
       {"/missing/deeper.png, trying /missing/deeper.png.html",
        "/missing/deeper.png.html, trying /missing/deeper.png/index.html",
        "/missing/deeper.png/index.html, trying /index.html"}},
  };
  for (const Case& c : cases) {
    testing::LogWatch log;
    AssetResponse response = serve_asset(fixture.table(), "", c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
    std::string said;
    for (const std::string& line : c.tried) said += "shell: debug: no asset " + line + "\n";
    std::string logged;
    std::istringstream lines(log.new_lines());
    // Each log line without its time stamp.
    for (std::string line; std::getline(lines, line);) logged += line.substr(line.find("  ") + 2) + "\n";
    EXPECT_EQ(logged, said) << c.path;
  }
}

TEST(AssetServing, TheRealTableServesTheMainPageForAnUnknownPath) {
  AssetResponse response = serve_asset(embedded_assets(), context().content_security_policy, "/notes");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, testing::read_file(front_end / "index.html"));
  EXPECT_TRUE(response.content_security_policy.has_value());
}

TEST(AssetServing, WithoutAMainPageAnUnknownPathFails) {
  Fixture fixture(Fixture::Files{{"/app.js", "x"}});
  EXPECT_EQ(serve_asset(fixture.table(), "", "/notes").status, 404);
  EXPECT_EQ(serve_asset(fixture.table(), "", "/app.js").status, 200);
}

TEST(AssetServing, ACorruptStreamIsAnErrorNotAPage) {
  Fixture fixture(Fixture::Files{{"/index.html", std::string(1000, 'a')}});
  std::vector<Asset> assets = fixture.assets;
  const unsigned char garbage[] = {1, 2, 3, 4, 5};
  assets[0].brotli = garbage;
  AssetResponse corrupt = serve_asset(AssetTable{assets, {}, {}}, "", "/");
  EXPECT_EQ(corrupt.status, 500);
  EXPECT_FALSE(corrupt.content_security_policy.has_value());

  // A stream holding more or fewer bytes than recorded is refused too.
  for (std::size_t size : {999u, 1001u}) {
    assets = fixture.assets;
    assets[0].plain_size = size;
    EXPECT_EQ(serve_asset(AssetTable{assets, {}, {}}, "", "/").status, 500) << size;
  }
}

TEST(AssetServing, PagePolicyAppendsHashesOnlyToScriptSource) {
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(page_policy("default-src 'self'; script-src 'self'; img-src data:", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; img-src data:");
  EXPECT_EQ(page_policy("default-src 'self'", hashes), "default-src 'self'");
  EXPECT_EQ(page_policy("script-src-elem 'self'; script-src 'self'", {}), "script-src-elem 'self'; script-src 'self'");
}

}  // namespace
}  // namespace tirnel::shell
