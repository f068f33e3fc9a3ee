// The credential store against a real Secret Service, and against a session bus without one. Runs
// only under tests/keyring_test.sh, which starts the private session buses and sets
// CORVULINE_KEYRING_TEST ("absent" on the bus without a store).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "peers/settings.h"
#include "peers/storage.h"
#include "core/folders.h"
#include "platform/secrets.h"
#include "support/support.h"

namespace {

using testing_support::slurp;

class KeyringIntegration : public ::testing::Test {
 protected:
  static bool storeAbsent() {
    const char* mode = std::getenv("CORVULINE_KEYRING_TEST");
    return mode && std::string(mode) == "absent";
  }
  void SetUp() override {
    if (!std::getenv("CORVULINE_KEYRING_TEST")) GTEST_SKIP() << "needs tests/keyring_test.sh";
    previous = secrets::current();
    secrets::install(secrets::keychainStore());
  }
  void TearDown() override {
    if (previous) secrets::install(previous);
  }
  std::shared_ptr<secrets::Store> previous;
};

TEST_F(KeyringIntegration, SecretsRoundTripThroughTheSecretService) {
  if (storeAbsent()) GTEST_SKIP() << "no store on this bus";
  testing_support::TempHome home;
  auto store = secrets::current();
  const std::string svc{secrets::kService};

  EXPECT_EQ(store->get(svc, "keyring-test:absent").status, secrets::Status::NotFound);
  ASSERT_EQ(store->set(svc, "keyring-test:direct", "v1"), secrets::Status::Ok);
  auto got = store->get(svc, "keyring-test:direct");
  EXPECT_EQ(got.status, secrets::Status::Ok);
  EXPECT_EQ(got.value, "v1");
  EXPECT_EQ(store->remove(svc, "keyring-test:direct"), secrets::Status::Ok);
  EXPECT_EQ(store->get(svc, "keyring-test:direct").status, secrets::Status::NotFound);

  // Through the settings file: the file keeps an empty text, the keyring the token.
  ASSERT_TRUE(testing_support::run(settings::save_twitch_settings({"keyring-token", "7", "streamer"})));
  testing_support::run(secrets::settled());
  EXPECT_EQ(slurp(settings::get_settings_path().value()).find("keyring-token"), std::string::npos);
  secrets::install(store);  // a fresh start: read back from the keyring
  EXPECT_EQ(testing_support::run(settings::load_settings())->twitch->access_token, "keyring-token");
  ASSERT_TRUE(testing_support::run(settings::clear_twitch_settings()));
  testing_support::run(secrets::settled());
  EXPECT_EQ(store->get(svc, "settings.json:twitch.access_token").status, secrets::Status::NotFound);

  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"localhost", 4455, "obs-keyring-pass"}.save())));
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).password, "obs-keyring-pass");

  // Left behind on purpose: the script reads it back with secret-tool, outside this process.
  ASSERT_EQ(store->set(svc, "keyring-test:probe", "probe-value"), secrets::Status::Ok);
}

// Nothing on the bus can answer for a store: every call says so at once, without waiting for a
// time-out, and the sign-in stays in the owner-only file.
TEST_F(KeyringIntegration, ABusWithoutAStoreIsKnownAtOnce) {
  if (!storeAbsent()) GTEST_SKIP() << "this bus has a store";
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  auto store = secrets::current();
  EXPECT_EQ(store->get(std::string(secrets::kService), "keyring-test:absent").status, secrets::Status::Unavailable);
  EXPECT_EQ(store->set(std::string(secrets::kService), "keyring-test:absent", "v"), secrets::Status::Unavailable);
  ASSERT_TRUE(testing_support::run(settings::save_twitch_settings({"file-token", "7", "streamer"})));
  testing_support::run(secrets::settled());
  EXPECT_NE(slurp(settings::get_settings_path().value()).find("file-token"), std::string::npos);
  EXPECT_FALSE(logs.contains("did not answer in time"));
  EXPECT_TRUE(logs.contains("No credential store runs on the session bus"));
}

}  // namespace
