/*
 * Saves and loads the page's timers through the save_timers and load_timers commands and compares
 * timers.json byte for byte. The value is kept as whatever JSON it is, written with sorted members
 * and an indent of two spaces. The failure tests plant a broken file or block the folder first,
 * then check the start of the error text and what remains on disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/program.h"
#include "core/folders.h"
#include "support/support.h"

using testing_support::call;

namespace {

using testing_support::slurp;

namespace fs = std::filesystem;

// Worked out on each call, because the home changes from test to test and even from case to case.
fs::path timersFile() { return core::folders::appSupport() / "timers.json"; }

TEST(Timers, NoFileLoadsAsAnEmptyListAndCreatesNothing) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "load_timers");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "[]");
  // Loading must not create even the folder, let alone an empty file.
  EXPECT_FALSE(fs::exists(core::folders::appSupport()));
}

struct FileCase {
  const char* sent;  // the page's `timers` argument
  const char* file;  // the exact bytes of timers.json
};

TEST(Timers, FileBytesAndTheValueReadBack) {
  const FileCase cases[] = {
      {"[]", "[]"},
      {"{}", "{}"},
      {"null", "null"},
      {"42", "42"},
      {"-2.5", "-2.5"},
      {R"("läuft")", R"("läuft")"},
      {R"([{"name":"Break","id":"b1","secs":300,"tags":[],"meta":{}}])",
       "[\n  {\n    \"id\": \"b1\",\n    \"meta\": {},\n    \"name\": \"Break\",\n    \"secs\": 300,\n"
       "    \"tags\": []\n  }\n]"},
      // Nested objects are sorted too, in byte order (upper case before lower case).
      {R"({"z":{"b":1,"a":[{"y":true,"x":null}]},"Z":0})",
       "{\n  \"Z\": 0,\n  \"z\": {\n    \"a\": [\n      {\n        \"x\": null,\n        \"y\": true\n      }\n"
       "    ],\n    \"b\": 1\n  }\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // A new home for each case keeps the previous case's timers.json out of the way.
    testing_support::TempHome home;
    app::Program core;
    // The text is spliced in unparsed, so the command gets it in the member order written above:
    // 42 is sent as {"timers":42}.
    auto saved = call(core, "save_timers", std::string(R"({"timers":)") + c.sent + "}");
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.json, "null");
    EXPECT_EQ(slurp(timersFile()), c.file);
    auto loaded = call(core, "load_timers");
    ASSERT_TRUE(loaded.ok) << loaded.json;
    // Compared as values: the members come back sorted.
    EXPECT_EQ(nlohmann::json::parse(loaded.json), nlohmann::json::parse(c.sent));
  }
}

TEST(Timers, BadFileFailsToLoadAndIsKeptAsideOnTheNextSave) {
  testing_support::TempHome home;
  fs::create_directories(core::folders::appSupport());
  std::ofstream(timersFile()) << "[{\"id\": ";
  app::Program core;
  auto loaded = call(core, "load_timers");
  ASSERT_FALSE(loaded.ok);
  EXPECT_TRUE(core::json::parse(loaded.json)->get<std::string>().starts_with("Failed to parse timers: "))
      << loaded.json;
  EXPECT_NE(loaded.json.find("line 1"), std::string::npos) << loaded.json;

  // A save must succeed over the broken file, or the user could never store timers again.
  ASSERT_TRUE(call(core, "save_timers", R"({"timers":[]})").ok);
  EXPECT_EQ(slurp(timersFile()), "[]");
  // Counted and not merely found: the failed load and the save together must leave exactly one
  // copy.
  int aside = 0;
  for (const auto& e : fs::directory_iterator(core::folders::appSupport()))
    aside += e.path().filename().string().starts_with("timers.json.bad-");
  EXPECT_EQ(aside, 1);
}

TEST(Timers, MissingArgumentAndBlockedFolderAreErrors) {
  testing_support::TempHome home;
  app::Program core;
  auto reply = call(core, "save_timers", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json,
            R"("invalid args `timers` for command `save_timers`: command save_timers missing required key timers")");

  // Only the parent is created, so that a plain file can take the folder's own name and block its
  // creation.
  fs::create_directories(core::folders::appSupport().parent_path());
  std::ofstream(core::folders::appSupport()) << "";
  reply = call(core, "save_timers", R"({"timers":[]})");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(core::json::parse(reply.json)->get<std::string>().starts_with("Failed to write timers file: "))
      << reply.json;
}

}  // namespace
