/*
 * Checks how the OBS settings and the leaderboard go to disk and come back, in a temporary home
 * folder with secrets held in memory. Tests put raw text in a file and load it, or save a record
 * and compare the file's text and the printed lines. The fixture installs its own store and keeps
 * a handle on it, so a test can look inside or make it unreachable. The password test runs
 * secrets::settled() before it inspects the store after a save.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "peers/storage.h"
#include "core/folders.h"
#include "platform/secrets.h"
#include "support/support.h"
#include "app/program.h"

namespace {

using testing_support::slurp;
using testing_support::put;

namespace fs = std::filesystem;
using testing_support::call;

class StorageTest : public ::testing::Test {
 protected:
  // Runs before each test body, so no load or save there meets a store left by an earlier test.
  void SetUp() override { secrets::install(store); }

  testing_support::TempHome home;
  // Shared, because the test goes on using the store after handing it to secrets::install.
  std::shared_ptr<secrets::MemoryStore> store = std::make_shared<secrets::MemoryStore>();
  // Only builds the path and makes nothing on disk, which the first test relies on when it expects
  // no folder yet.
  fs::path obsFile() const { return home.path() / ".corvuline" / "obs_config.json"; }
  fs::path boardFile() const { return home.path() / ".corvuline" / "leaderboard.json"; }
};

// The order matters: the folder must be seen missing before get_data_dir is called, since that
// call makes it.
TEST_F(StorageTest, TheDataFolderIsInTheHomeFolderAndMadeOnFirstUse) {
  EXPECT_FALSE(fs::exists(home.path() / ".corvuline"));
  EXPECT_EQ(storage::get_data_dir(), home.path() / ".corvuline");
  EXPECT_TRUE(fs::is_directory(home.path() / ".corvuline"));
  EXPECT_EQ(*storage::ensure_data_dir(), home.path() / ".corvuline");

  // A file where the folder should be: get_data_dir still answers, saves fail with the system's error.
  fs::remove(home.path() / ".corvuline");
  put(home.path() / "blocker", "");
  // HOME now names a regular file, so no folder can be made beneath it, whatever the user's
  // rights.
  setenv("HOME", (home.path() / "blocker").c_str(), 1);
  EXPECT_EQ(storage::get_data_dir(), home.path() / "blocker" / ".corvuline");
  EXPECT_FALSE(storage::ensure_data_dir());
  EXPECT_FALSE(testing_support::run(storage::LeaderboardData{}.save()));
  // Loading has no failure to report here: with no file to read it answers the defaults.
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).host, "localhost");
}

TEST_F(StorageTest, ObsConfigFilesAndWhatTheyLoadAs) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* page;  // what get_saved_obs_config answers
  };
  // A file is taken whole or not at all. With the port missing, or at 70000 (above 65535), even
  // the good host obs.lan gives way to localhost. A key given twice, text after the object and a
  // null host do the same, while an unknown key such as "extra" is passed over.
  const Case cases[] = {
      {nullptr, R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":"obs.lan","port":4456})", R"({"host":"obs.lan","port":4456,"password":null})"},
      {R"({"host":"obs.lan","port":4456,"password":"clear","extra":1})",
       R"({"host":"obs.lan","port":4456,"password":"clear"})"},
      {R"({"host":"obs.lan"})", R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":"obs.lan","port":70000})", R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":"obs.lan","port":-1})", R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":"a","host":"b","port":1})", R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":"obs.lan","port":4456} trailing)", R"({"host":"localhost","port":4455,"password":null})"},
      {R"({"host":null,"port":4456})", R"({"host":"localhost","port":4455,"password":null})"},
  };
  // One program serves all the rows, so each answer has to come from the file as it is now, not
  // from one read earlier.
  app::Program core;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(no file)");
    // Removing a file that does not exist is no error, so the row without a file needs no special
    // case.
    fs::remove(obsFile());
    if (c.file) put(obsFile(), c.file);
    auto reply = call(core, "get_saved_obs_config");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, c.page);
  }
}

TEST_F(StorageTest, LeaderboardFilesAndWhatTheyLoadAs) {
  struct Case {
    const char* file;
    std::map<std::string, std::uint32_t> wins, losses;
  };
  // A missing side loads as empty and the other is kept. 4294967295 is the largest 32-bit count;
  // one more, a negative, a fraction or a repeated key empties the whole board instead of being
  // clamped or rounded.
  const Case cases[] = {
      {R"({"wins":{"ann":3}})", {{"ann", 3}}, {}},
      {R"({"losses":{"bob":1}})", {}, {}},
      {R"({"wins":{"ann":4294967295},"losses":{"bob":2}})", {{"ann", 4294967295u}}, {{"bob", 2}}},
      {R"({"wins":{"ann":4294967296}})", {}, {}},
      {R"({"wins":{"ann":-1}})", {}, {}},
      {R"({"wins":{"ann":1.5}})", {}, {}},
      {R"({"wins":{},"wins":{}})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    put(boardFile(), c.file);
    auto board = testing_support::run(storage::LeaderboardData::load());
    EXPECT_EQ(board.wins, c.wins);
    EXPECT_EQ(board.losses, c.losses);
  }
}

TEST_F(StorageTest, SavesWriteTheFileFormAndSayWhereTheyWent) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(testing_support::run(storage::LeaderboardData{{{"ann", 2}}, {}}.save()));
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, std::nullopt}.save())));
  // Ends the capture before the checks. GoogleTest allows one stdout capture at a time, so the
  // second below can start only after this.
  auto out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("💾 Saved leaderboard to \"" + boardFile().string() + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("💾 Saved OBS config to \"" + obsFile().string() + "\""), std::string::npos) << out;
  // Compared byte for byte: two-space indent, an empty map as {}, no newline at the end. In the
  // OBS file an absent password is written as null, not left out.
  EXPECT_EQ(slurp(boardFile()), "{\n  \"wins\": {\n    \"ann\": 2\n  },\n  \"losses\": {}\n}");
  EXPECT_EQ(slurp(obsFile()), "{\n  \"host\": \"obs.lan\",\n  \"port\": 4456,\n  \"password\": null\n}");

  testing::internal::CaptureStdout();
  auto board = testing_support::run(storage::LeaderboardData::load());
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(board.losses.empty());
  EXPECT_NE(out.find("📂 Loaded leaderboard from \"" + boardFile().string() + "\""), std::string::npos) << out;
}

TEST_F(StorageTest, TheObsPasswordGoesToTheStore) {
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, "s3cret"}.save())));
  testing_support::run(secrets::settled());
  EXPECT_EQ(slurp(obsFile()).find("s3cret"), std::string::npos);
  // The field stays as an empty string, unlike the null of a save without a password.
  EXPECT_EQ(core::json::parse(slurp(obsFile()))->at("password"), "");
  // The entry is named after the file and the field, so renaming either would lose passwords
  // already stored.
  EXPECT_EQ(store->peek("corvuline", "obs_config.json:password"), "s3cret");
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).password, "s3cret");

  // Saved with an empty password or without one, the stored one goes too.
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, ""}.save())));
  // A password moved to the store also leaves "" in the file, so an old entry still in the store
  // could come back here as s3cret.
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).password, "");
  // Stores the password again, so that the save without one has an entry to remove.
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, "s3cret"}.save())));
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, std::nullopt}.save())));
  testing_support::run(secrets::settled());
  EXPECT_FALSE(store->peek("corvuline", "obs_config.json:password"));
  EXPECT_FALSE(testing_support::run(storage::ObsConfigData::load()).password);

  // While the store is unreachable a password stays in the owner-only file, through a restart.
  store->setReachable(false);
  // A password in clear in the file, with no store to move it to.
  put(obsFile(), R"({"host":"obs.lan","port":4456,"password":"clear"})");
  // The inner run loads and the outer one saves: this round trip must not drop the password it
  // cannot move.
  ASSERT_TRUE(testing_support::run(testing_support::run(storage::ObsConfigData::load()).save()));
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).password, "clear");
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 4456, "brand-new"}.save())));
  testing_support::run(secrets::settled());
  EXPECT_NE(slurp(obsFile()).find("brand-new"), std::string::npos);
  // The mask leaves out the set-id and sticky bits, so the check is for exactly 0600.
  EXPECT_EQ(fs::status(obsFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Installing the store again plays the restart. It is still unreachable, so brand-new can only
  // come from the file.
  secrets::install(store);
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).password, "brand-new");
}

TEST_F(StorageTest, AnUnreadableHomeFileIsSetAsideBeforeTheNextSave) {
  // JSON cut off in the middle, so the load below answers the default port 4455.
  put(obsFile(), "{\"host\":");
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).port, 4455);
  ASSERT_TRUE((testing_support::run(storage::ObsConfigData{"obs.lan", 1, std::nullopt}.save())));
  int aside = 0;
  // The end of the set-aside name is not fixed, so files are matched by prefix and counted.
  // Exactly one must exist, holding the original bytes, so nothing the user had is lost to the
  // save.
  for (auto& e : fs::directory_iterator(obsFile().parent_path()))
    if (e.path().filename().string().starts_with("obs_config.json.bad-")) {
      ++aside;
      EXPECT_EQ(slurp(e.path()), "{\"host\":");
    }
  EXPECT_EQ(aside, 1);
  // The new settings went in under the usual name, so the next load no longer falls back to
  // localhost.
  EXPECT_EQ(testing_support::run(storage::ObsConfigData::load()).host, "obs.lan");
}

}  // namespace
