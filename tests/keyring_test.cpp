// The credential store against a real Secret Service. Runs only under tests/keyring_test.sh, which
// starts gnome-keyring on a private session bus and sets CORVULINE_KEYRING_TEST.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/settings.h"
#include "commands/storage.h"
#include "core/folders.h"
#include "platform/secrets.h"
#include "support/support.h"

namespace {

using testing_support::slurp;

class KeyringIntegration : public ::testing::Test {
 protected:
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

}  // namespace
