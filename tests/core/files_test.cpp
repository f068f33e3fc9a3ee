#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/endpoint.h"
#include "core/files.h"
#include "core/folders.h"
#include "support/support.h"

namespace {

using testing_support::slurp;

namespace fs = std::filesystem;

// The writer looks at what it replaces: content that fails the file's check is kept aside, once,
// and anything else is simply replaced.
TEST(Files, WhatAWriteReplacesIsSetAsideOnlyWhenItFailsTheCheck) {
  core::files::SetAsideLog setAside;  // as the program owns one
  const core::files::ContentCheck parses = core::files::holds<core::json::Json>();
  struct Case {
    const char* before;  // nullptr: no file
    core::files::ContentCheck check;
    bool setAside;
  };
  const Case cases[] = {
      {"{broken", parses, true},
      {"{\"a\":1}", parses, false},
      {"{broken", nullptr, false},  // no check: any content is the file's own
      {nullptr, parses, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(none)");
    testing_support::TempHome home;
    testing_support::LogCapture logs;
    auto path = core::folders::appSupport() / "settings.json";
    if (c.before) testing_support::put(path, c.before);
    const auto listedBefore = core::files::setAsideFiles().size();
    ASSERT_TRUE(core::files::writeWhole(path, "{}", {.check = c.check}));
    EXPECT_EQ(slurp(path), "{}");
    auto aside = testing_support::setAsideCopies(path);
    ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
    EXPECT_EQ(core::files::setAsideFiles().size(), listedBefore + aside.size());
    if (!c.setAside) continue;
    EXPECT_EQ(slurp(aside[0]), c.before);
    EXPECT_EQ(core::files::setAsideFiles().back().copy, aside[0]);
    EXPECT_TRUE(logs.contains("is damaged"));
    // Only once: the new file is sound, and the next write replaces it as usual.
    ASSERT_TRUE(core::files::writeWhole(path, "{\"a\":1}", {.check = c.check}));
    EXPECT_EQ(testing_support::setAsideCopies(path).size(), 1u);
  }
}

TEST(Files, RemovingADamagedFileKeepsItAside) {
  testing_support::TempHome home;
  auto path = core::folders::homeData() / "game.json";
  const auto parses = core::files::holds<core::json::Json>();
  testing_support::put(path, "[1,");
  EXPECT_TRUE(*core::files::removeFile(path, parses));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(testing_support::setAsideCopies(path).size(), 1u);
  testing_support::put(path, "[1]");
  EXPECT_TRUE(*core::files::removeFile(path, parses));
  EXPECT_FALSE(*core::files::removeFile(path, parses));
  EXPECT_EQ(testing_support::setAsideCopies(path).size(), 1u);
}

// What cannot be read is no damage: the write fails with the system's reason and the file stays.
// Each owner has its own list: the newest log in use is the one told, and one that goes puts the
// one before it back, whatever the order they go in.
TEST(Files, TheSetAsideLogInUseIsTheNewestOwnersOwn) {
  testing_support::TempHome home;
  const auto parses = core::files::holds<core::json::Json>();
  const auto damage = [&](const std::string& name) {
    const auto path = core::folders::homeData() / name;
    testing_support::put(path, "{");
    EXPECT_TRUE(core::files::writeWhole(path, "{}", {.check = parses}));
    return path;
  };
  damage("before.json");  // no log yet: moved aside, listed nowhere
  EXPECT_TRUE(core::files::setAsideFiles().empty());

  auto first = std::make_unique<core::files::SetAsideLog>();
  std::vector<std::string> told;
  const int watch = first->watch([&](const core::files::SetAside& aside) { told.push_back(aside.file.string()); });
  const auto one = damage("one.json");
  auto second = std::make_unique<core::files::SetAsideLog>();
  const auto two = damage("two.json");
  ASSERT_EQ(first->files().size(), 1u);
  EXPECT_EQ(first->files()[0].file, one);
  ASSERT_EQ(second->files().size(), 1u);
  EXPECT_EQ(second->files()[0].file, two);
  EXPECT_EQ(told, std::vector<std::string>{one.string()});

  // The older goes first: the newer stays in use.
  first->unwatch(watch);
  first.reset();
  const auto three = damage("three.json");
  EXPECT_EQ(core::files::setAsideFiles().size(), 2u);
  EXPECT_EQ(core::files::setAsideFiles().back().file, three);
  second.reset();
  EXPECT_TRUE(core::files::setAsideFiles().empty());
  EXPECT_EQ(told.size(), 1u);
}

TEST(Files, AFileThatCannotBeReadIsNeitherReplacedNorSetAside) {
  testing_support::TempHome home;
  auto path = core::folders::appSupport() / "settings.json";
  fs::create_directories(path / "inside");  // exists, and does not read as a file
  auto read = core::files::readIfExists(path);
  ASSERT_FALSE(read);
  auto written = core::files::writeWhole(path, "{}", {.check = core::files::holds<core::json::Json>()});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, read.error().text);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_TRUE(testing_support::setAsideCopies(path).empty());
}

TEST(Files, OwnerOnlyAndMissingFiles) {
  testing_support::TempHome home;
  auto path = core::folders::homeData() / "secret.json";
  EXPECT_FALSE(core::files::readIfExists(path)->has_value());
  ASSERT_TRUE(core::files::writeWhole(path, "x", {.ownerOnly = true}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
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
  unsetenv("CORVULINE_HELIX_URL");
  EXPECT_EQ(core::endpoint("HELIX"), "https://api.twitch.tv");
  setenv("CORVULINE_HELIX_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(core::endpoint("HELIX"), "http://127.0.0.1:9");
  unsetenv("CORVULINE_HELIX_URL");
  EXPECT_THROW(core::endpoint("NOPE"), std::logic_error);
}

}  // namespace
