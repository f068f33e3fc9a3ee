/*
 * Exercises file writes, data folders and service addresses against a temporary home, so nothing
 * touches the real one. The file tests write through core::files and then look at the disk itself
 * for contents, neighbouring names and permission bits. TempHome comes first in a test because the
 * folder paths are derived from it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/endpoint.h"
#include "core/files.h"
#include "core/folders.h"
#include "support/support.h"

namespace {

using testing_support::slurp;

namespace fs = std::filesystem;

TEST(Files, UnreadableFileIsSetAsideBeforeTheNextWrite) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  auto path = core::folders::appSupport() / "settings.json";
  ASSERT_TRUE(core::files::writeWhole(path, "{broken"));
  // Marking alone is not what is checked: the bad text has to turn up under a ".bad-" name once
  // the following write has gone through.
  core::files::markUnreadable(path, "expected value at line 1");
  ASSERT_TRUE(core::files::writeWhole(path, "{}"));
  EXPECT_EQ(slurp(path), "{}");
  std::vector<fs::path> aside;
  for (auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().starts_with("settings.json.bad-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(slurp(aside[0]), "{broken");
  EXPECT_TRUE(logs.contains("could not be read"));
  // Only once: the next write replaces the new file as usual.
  ASSERT_TRUE(core::files::writeWhole(path, "{\"a\":1}"));
  size_t count = 0;
  for (auto& e : fs::directory_iterator(path.parent_path())) count += e.path().string().find(".bad-") != std::string::npos;
  EXPECT_EQ(count, 1u);
}

TEST(Files, OwnerOnlyAndMissingFiles) {
  testing_support::TempHome home;
  auto path = core::folders::homeData() / "secret.json";
  // Two layers: the outer result says the read went well, the inner optional is empty because
  // there is no file. Hence the double dereference below.
  EXPECT_FALSE(core::files::readIfExists(path)->has_value());
  ASSERT_TRUE(core::files::writeWhole(path, "x", true));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(**core::files::readIfExists(path), "x");
}

TEST(Folders, FollowHomeAndXdg) {
  testing_support::TempHome home;
  EXPECT_EQ(core::folders::homeData(), home.path() / ".corvuline");
  EXPECT_EQ(core::folders::appSupport(), home.path() / ".local/share/corvuline");
  EXPECT_EQ(core::folders::hueData(), home.path() / ".local/share/tollmoor");
}

TEST(Endpoint, EnvironmentFirstThenTheRealDefault) {
  // Cleared first, so a value inherited from the shell cannot hide the default.
  unsetenv("CORVULINE_HELIX_URL");
  EXPECT_EQ(core::endpoint("HELIX"), "https://api.twitch.tv");
  setenv("CORVULINE_HELIX_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(core::endpoint("HELIX"), "http://127.0.0.1:9");
  unsetenv("CORVULINE_HELIX_URL");
  EXPECT_THROW(core::endpoint("NOPE"), std::logic_error);
}

}  // namespace
