#pragma once
// A temporary home, an in-memory credential store and the loopback Spotify fake, with the program
// pointed at it; helpers that play the browser at the fake's authorize page.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/program.h"
#include "features/spotify/account.h"
#include "features/spotify/sign_in.h"
#include "fakes/spotify/server.h"
#include "platform/secrets.h"
#include "peers/spotify/state.h"
#include "support/support.h"

namespace testing_support {

class SpotifyRig {
 public:
  SpotifyRig() {
    secrets::install(store);
    setenv("CORVULINE_SPOTIFY_ACCOUNTS_URL", fake.accountsUrl().c_str(), 1);
    setenv("CORVULINE_SPOTIFY_API_URL", fake.apiUrl().c_str(), 1);
  }
  ~SpotifyRig() {
    // The credentials file's rewrites without its tokens end with the test that started them.
    try {
      testing_support::run(secrets::settled(), std::chrono::seconds(5));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    unsetenv("CORVULINE_SPOTIFY_ACCOUNTS_URL");
    unsetenv("CORVULINE_SPOTIFY_API_URL");
  }

  spotify::SharedState& spotify() { return core->record<spotify::SharedState>(); }
  std::filesystem::path file() const { return home.path() / ".corvuline" / "spotify_credentials.json"; }
  std::optional<std::string> stored(const std::string& field) const {
    return store->peek(std::string(secrets::kService), secrets::fieldKey(spotify::kCredentialsFile, field));
  }

  // Plays the browser at the authorize page: where the page sends it back to.
  std::string authorize(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    httplib::Client browser("127.0.0.1", address.port());
    auto res = browser.Get(address.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
    if (!res || res->status != 302) return {};
    return res->get_header_value("Location");
  }
  static std::string queryValue(const std::string& url, const char* key) {
    return QUrlQuery(QUrl(QString::fromStdString(url))).queryItemValue(key, QUrl::FullyDecoded).toStdString();
  }

  // Signs in as the page does: the authorize address, the browser, the code exchange.
  core::Result<spotify::SpotifyState> signIn(const std::string& clientId = "test-client") {
    auto url = run(spotify::get_spotify_auth_url(clientId, spotify()));
    if (!url) return core::fail(url.error());
    const auto back = authorize(*url);
    return run(spotify::spotify_exchange_code(queryValue(back, "code"), queryValue(back, "state"), spotify()));
  }

  // The file an earlier run left, tokens in the clear, the fake knowing them.
  void signedInBefore(std::optional<std::int64_t> expiresAt, const std::string& access = "BQ-old-access",
                      const std::string& refresh = "AQ-old-refresh") {
    fake.issue("test-client", access, refresh);
    put(file(), fmt::format(R"({{"clientId":"test-client","accessToken":"{}","refreshToken":"{}","expiresAt":{}}})",
                            access, refresh, expiresAt ? std::to_string(*expiresAt) : "null"));
  }

  std::shared_ptr<secrets::MemoryStore> store = std::make_shared<secrets::MemoryStore>();
  TempHome home;
  fakes::SpotifyFake fake;
  std::unique_ptr<app::Program> core = std::make_unique<app::Program>();
};

}  // namespace testing_support
