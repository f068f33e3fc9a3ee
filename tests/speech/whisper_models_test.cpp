/*
 * Exercises the catalogue, the folder and the moving of speech models by calling the program's
 * commands on real files in a temporary home. A model lives at
 * base/repository/main/model.safetensors, and the size and header of that file decide whether it
 * counts as downloaded. The base comes from the saved settings or a default, so tests set it
 * through useModelDir or the command itself. Paths and the program depend on the temporary home,
 * which therefore comes first in each test that uses one. Moves report by events, which
 * moveAndWait gathers before a test looks at the folders.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include "app/program.h"
#include "features/whisper/catalogue.h"
#include "features/whisper/model_dir.h"
#include "features/whisper/settings.h"
#include "core/async.h"
#include "core/folders.h"
#include "platform/opener.h"
#include "support/stub_opener.h"
#include "support/support.h"

using core::json::Json;
using testing_support::call;
using testing_support::slurp;

namespace {

namespace fs = std::filesystem;

// The default text is not a sound weight file. It suits partial and companion files, while a model
// that has to count needs putWeights.
void put(const fs::path& p, const std::string& text = "weights") { testing_support::put(p, text); }
// A safetensors file: the header's length in 8 little-endian bytes, the header, the data.
std::string withHeader(const std::string& header, std::size_t dataBytes) {
  std::string length(8, '\0');
  // Lowest byte first: a header of 300 bytes is 0x012c, so the file starts with 2c 01 and six zero
  // bytes.
  for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
  return length + header + std::string(dataBytes, '\0');
}
// The smallest whole weight file: one tensor, the tag in its metadata to tell copies apart.
std::string soundWeights(const std::string& tag = "weights") {
  // One F32 value takes 4 bytes, which has to agree with the offsets 0 to 4 and with the 4 bytes
  // of data added here. Changing one of these alone makes the file unsound.
  return withHeader(core::json::dump(Json{{"__metadata__", {{"tag", tag}}},
                                          {"t", {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}}}}),
                    4);
}
void putWeights(const fs::path& p, const std::string& tag = "weights") { put(p, soundWeights(tag)); }
// The repository has a slash in it, as in "openai/whisper-tiny", so it becomes two folder levels.
fs::path weights(const fs::path& base, const std::string& repository) {
  return base / repository / "main" / "model.safetensors";
}
fs::path defaultBase() { return core::folders::appSupport() / "speech" / "cache"; }

// Writes the settings straight to their file, without the checks of set_whisper_model_dir. That
// allows untrimmed paths and missing folders, and puts all other settings back to their defaults.
void useModelDir(const std::optional<std::string>& dir) {
  whisper::WhisperSettings s;
  s.model_dir = dir;
  ASSERT_TRUE(whisper::save_whisper_settings(s));
}

// A failed reply is reported with its text, but the test goes on and the error is parsed as the
// result.
Json okJson(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.json;
  return *core::json::parse(reply.json);
}
std::string args(const Json& value) { return core::json::dump(value); }

// Sets one environment variable for the test's lifetime.
class ScopedEnv {
 public:
  // The old value is copied into a string, because the pointer from getenv may no longer hold once
  // setenv has run.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was not set before is removed again and not left empty, as programs can tell
  // the two apart.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object. The tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The order is part of the contract, and later tests pick models by index: 0 is tiny, 3 is small
// and 4 is distil-medium.en.
TEST(ModelCatalogue, ListsTheSevenModelsInOrderWithTheirDownloadedState) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  auto listed = okJson(call(core, "get_downloaded_models"));
  // Compared as text to fix the order of the keys as well as the values.
  EXPECT_EQ(core::json::dump(listed[4]),
            R"({"id":"distil-medium.en","name":"Distil Medium EN","size_label":"~750 MB",)"
            R"("cache_dir":"distil-whisper/distil-medium.en","downloaded":false,"recommended_for":"recommended"})");
  std::vector<std::string> ids;
  for (const auto& m : listed) {
    ids.push_back(m["id"]);
    EXPECT_FALSE(m["downloaded"].get<bool>());
    if (m["id"] != "distil-medium.en") {
      EXPECT_TRUE(m["recommended_for"].is_null());
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"tiny", "base.en", "small.en", "small", "distil-medium.en", "medium.en",
                                           "distil-large-v2"}));
  EXPECT_TRUE(logs.contains("[Whisper] Model scan: 0 downloaded out of 7"));

  // Only the finished weight file counts, under the runtime's default folder.
  putWeights(weights(defaultBase(), "openai/whisper-small"));
  put(defaultBase() / "openai/whisper-tiny/main/model.safetensors.partial");
  // Asked again of the same running program. The downloaded state is taken from the disk on each
  // call, so a model that appears later is seen without a restart.
  listed = okJson(call(core, "get_downloaded_models"));
  EXPECT_TRUE(listed[3]["downloaded"].get<bool>());
  EXPECT_FALSE(listed[0]["downloaded"].get<bool>());
  EXPECT_TRUE(logs.contains("[Whisper] Model scan: 1 downloaded out of 7"));
}

// Four views must agree on every file: the check itself, the listing, the folder's count and the
// progress. If one judged by the file's mere presence, a cut download would be offered as ready in
// one place and missing in another.
TEST(ModelCatalogue, AWeightFileCountsOnlyWhenItsSizeAndHeaderAreSound) {
  testing_support::TempHome home;
  app::Program core;
  const std::string whole = soundWeights();
  // The cuts fall in each part of the file: 6 bytes do not even hold the 8-byte length, 30 end
  // inside the header, and one byte less leaves 3 of the 4 data bytes. In the garbage and text
  // files the first 8 bytes read as a length far beyond the file. Tensor "b" ends at 12 with 8
  // bytes of data present. The BF16 file passes, since the check covers the layout and not whether
  // the runtime can use the type.
  const struct {
    const char* name;
    std::string bytes;
    bool sound;
  } cases[] = {
      {"whole", whole, true},
      {"empty", "", false},
      {"shorter than its length", whole.substr(0, 6), false},
      {"cut in the header", whole.substr(0, 30), false},
      {"cut in the data", whole.substr(0, whole.size() - 1), false},
      {"garbage", std::string(4096, '\x7f'), false},
      {"text", "not a model at all, just some words", false},
      {"header not an object", withHeader("[1, 2, 3]", 0), false},
      {"header not JSON", withHeader("{\"t\": ", 4), false},
      {"no tensors", withHeader(R"({"__metadata__":{"format":"pt"}})", 0), false},
      {"a tensor past the data",
       withHeader(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},)"
                  R"("b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})",
                  8),
       false},
      {"a dtype the runtime does not read", withHeader(R"({"t":{"dtype":"BF16","shape":[2],"data_offsets":[0,4]}})", 4),
       true},
  };
  const auto folder = defaultBase() / "openai/whisper-tiny/main";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(folder / "model.safetensors", c.bytes);
    EXPECT_EQ(model_hub::is_sound_weight_file(folder / "model.safetensors"), c.sound);
    EXPECT_EQ(okJson(call(core, "get_downloaded_models"))[0]["downloaded"], c.sound);
    EXPECT_EQ(okJson(call(core, "get_whisper_model_dir"))["downloaded_count"], c.sound ? 1 : 0);
    // An unsound finished file is not taken for a running download either. Without a partial file
    // the answer is null, not some percentage.
    const auto progress = okJson(call(core, "get_download_progress", R"({"modelId":"tiny"})"));
    if (c.sound) EXPECT_EQ(progress["percent"], 100.0);
    else EXPECT_TRUE(progress.is_null()) << "no download is seen: " << core::json::dump(progress);
  }
  // The file has to go first, because a folder cannot be created under a name that is in use.
  fs::remove(folder / "model.safetensors");
  fs::create_directory(folder / "model.safetensors");
  EXPECT_FALSE(model_hub::is_sound_weight_file(folder / "model.safetensors")) << "a folder of that name";
}

// The setting is saved here with its blanks, so the trimming tested is the one done on reading. A
// path of blanks alone counts as no choice and gives the default.
TEST(ModelCatalogue, BaseIsTheTrimmedCustomFolderOrTheRuntimeDefault) {
  testing_support::TempHome home;
  app::Program core;
  const auto custom = home.path() / "my models";
  const struct {
    std::optional<std::string> model_dir;
    fs::path base;
    bool is_custom;
  } cases[] = {
      {std::nullopt, defaultBase(), false},
      {"   ", defaultBase(), false},
      {"  " + custom.string() + "\t", custom, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model_dir.value_or("null"));
    useModelDir(c.model_dir);
    EXPECT_EQ(okJson(call(core, "get_model_cache_base_path")), c.base.string());
    auto info = okJson(call(core, "get_whisper_model_dir"));
    EXPECT_EQ(info["path"], c.base.string());
    EXPECT_EQ(info["is_custom"], c.is_custom);
    EXPECT_TRUE(fs::is_directory(c.base)) << "the folder is made when asked for";
    // The numbers belong to the disk the test runs on, so just their relation can be checked: some
    // space in total, and no more free than that.
    EXPECT_GT(info["total_bytes"].get<std::uint64_t>(), 0u);
    EXPECT_LE(info["free_bytes"].get<std::uint64_t>(), info["total_bytes"].get<std::uint64_t>());
    EXPECT_EQ(info["downloaded_count"], 0);
  }
  putWeights(weights(custom, "openai/whisper-tiny"));
  putWeights(weights(custom, "distil-whisper/distil-large-v2"));
  putWeights(weights(custom, "openai/whisper-large"));  // not a catalogue model
  auto info = okJson(call(core, "get_whisper_model_dir"));
  EXPECT_EQ(info["downloaded_count"], 2);
  // The reply has to begin with `path`. Looking for it at position 0 fails if the keys come out in
  // another order.
  EXPECT_EQ(core::json::dump(info).find(R"({"path":)"), 0u) << "keys in their order";
}

// Catalogue ids give their own repository. Some names outside the catalogue are known too, such as
// "medium", and "large-v3" leads to large-v2. Anything else, an empty name included, falls back to
// small.
TEST(ModelCatalogue, RuntimeSourceIgnoresCaseAndFallsBackToSmall) {
  for (const auto& entry : whisper::catalogue())
    EXPECT_EQ(whisper::model_size_to_runtime_source(entry.id), entry.repository) << entry.id;
  const std::pair<const char*, const char*> cases[] = {
      {"BASE.EN", "openai/whisper-base.en"},   {"Tiny.En", "openai/whisper-tiny.en"},
      {"large-v3", "openai/whisper-large-v2"}, {"medium", "openai/whisper-medium"},
      {"huge", "openai/whisper-small"},        {"", "openai/whisper-small"},
  };
  for (const auto& [size, source] : cases) EXPECT_EQ(whisper::model_size_to_runtime_source(size), source) << size;
  // "large" is not a catalogue id, so the size falls back to a flat 500,000,000 bytes and does not
  // fail.
  EXPECT_EQ(whisper::get_model_total_bytes("large"), 500'000'000u);
  // Unlike the runtime source, the cache path has no fallback: "Tiny" differs from "tiny" in case
  // and gives nothing.
  EXPECT_EQ(whisper::get_model_cache_rel_path("Tiny"), std::nullopt) << "ids are case-sensitive";
}

// Progress is worked out from the files found at the moment of asking: nothing partial gives null,
// a partial weight file gives its share of the catalogue size, and a sound finished file gives
// 100.
TEST(ModelCatalogue, DownloadProgressFollowsTheFilesOfTheModelFolder) {
  testing_support::TempHome home;
  // Set before the program starts and, being declared earlier, put back after it has gone. The
  // address shows up in `source_url` with the repository added.
  ScopedEnv hub("CORVULINE_MODEL_HUB_URL", "https://hub.example");
  app::Program core;
  const auto folder = defaultBase() / "distil-whisper/distil-medium.en/main";
  auto progress = [&] { return okJson(call(core, "get_download_progress", R"({"modelId":"distil-medium.en"})")); };
  // Empties the folder so that each size starts alone. The file has to exist before it can be
  // resized, and growing it this way avoids writing hundreds of megabytes.
  auto partialOf = [&](std::uintmax_t size) {
    fs::remove_all(folder);
    put(folder / "model.safetensors.partial", "");
    fs::resize_file(folder / "model.safetensors.partial", size);
  };

  EXPECT_TRUE(progress().is_null()) << "no folder";
  fs::create_directories(folder);
  EXPECT_TRUE(progress().is_null()) << "a folder with nothing partial";

  // Exactly half of the catalogue's 786,000,000 bytes, hence 50.0.
  partialOf(393'000'000);
  EXPECT_EQ(core::json::dump(progress()),
            R"({"model_id":"distil-medium.en","progress_bytes":393000000,"total_bytes":786000000,"percent":50.0,)"
            R"("source_url":"https://hub.example/distil-whisper/distil-medium.en"})");
  // More than the catalogue size would come to about 114 percent. A partial file is held at 99, so
  // 100 stays reserved for a finished one.
  partialOf(900'000'000);
  EXPECT_EQ(progress()["percent"], 99.0);

  // Just the small companion files have begun, so there are no weight bytes to count. The 0.5
  // tells a started download from none at all.
  fs::remove_all(folder);
  put(folder / "config.json.partial");
  put(folder / "tokenizer.json");
  auto started = progress();
  EXPECT_EQ(started["percent"], 0.5);
  EXPECT_EQ(started["progress_bytes"], 0);

  // The finished file wins over the leftover partial one. The bytes reported are the catalogue's
  // 786,000,000 and not the real size of this tiny file.
  putWeights(folder / "model.safetensors");
  put(folder / "model.safetensors.partial", "left over");
  auto done = progress();
  EXPECT_EQ(done["progress_bytes"], 786'000'000);
  EXPECT_EQ(done["total_bytes"], 786'000'000);
  EXPECT_EQ(done["percent"], 100.0);
}

TEST(ModelCatalogue, UnknownModelsAreRefused) {
  testing_support::TempHome home;
  app::Program core;
  for (const char* command : {"get_download_progress", "delete_model"}) {
    SCOPED_TRACE(command);
    // The two commands name their argument differently, so both names are sent and one call serves
    // either.
    auto reply = call(core, command, R"({"modelId":"large","modelSize":"large"})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Unknown model: large")");
  }
}

// Deleting twice gives the same answer, so a repeated request is harmless and only the log tells a
// deletion from a folder already gone. The neighbour's name begins with the deleted one, so a
// removal by prefix would take it as well.
TEST(ModelCatalogue, DeleteRemovesTheWholeModelFolderAndSucceedsWhenItIsGone) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  const auto target = defaultBase() / "openai/whisper-small";
  putWeights(target / "main/model.safetensors");
  // A partial file beside the weights must go too, or the next progress question would see a
  // download under way.
  put(target / "main/config.json.partial");
  putWeights(weights(defaultBase(), "openai/whisper-small.en"));

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(okJson(call(core, "delete_model", R"({"modelSize":"small"})")), target.string());
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_TRUE(logs.contains("[Whisper] Deleted model cache at: " + target.string()));
  EXPECT_TRUE(logs.contains("[Whisper] Model cache not found: " + target.string()));
  EXPECT_TRUE(fs::exists(weights(defaultBase(), "openai/whisper-small.en"))) << "its neighbour stays";
}

// Choosing a folder creates it, tries a write and then stores the setting. The models in the old
// folder are counted for the reply, so that the caller can offer to move them.
TEST(ModelFolder, ChoosingAFolderStoresItTrimmedAndCountsTheModelsLeftBehind) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  putWeights(weights(defaultBase(), "openai/whisper-tiny"));
  putWeights(weights(defaultBase(), "openai/whisper-base.en"));
  const auto chosen = home.path() / "new models";

  auto change = okJson(call(core, "set_whisper_model_dir", args({{"path", "  " + chosen.string() + " \n"}})));
  // The two models counted are those in the previous folder. The new one is empty at this point.
  EXPECT_EQ(core::json::dump(change),
            core::json::dump(Json{{"previous_dir", defaultBase().string()}, {"models_in_previous", 2}}));
  EXPECT_EQ(whisper::get_whisper_settings()->model_dir, chosen.string());
  EXPECT_TRUE(fs::is_directory(chosen));
  // The write test uses a file of this name, which must not stay behind in the streamer's folder.
  EXPECT_FALSE(fs::exists(chosen / ".corvuline-write-test"));
  EXPECT_TRUE(logs.contains("[Whisper] Model directory set to " + chosen.string() + " (previous " +
                            defaultBase().string() + " had 2 models)"));
  EXPECT_TRUE(fs::exists(weights(defaultBase(), "openai/whisper-tiny"))) << "choosing moves nothing";
}

// If paths were compared as text, "models/" or the link would look like a new folder, and the
// model inside would be reported as left behind although it is still in use.
TEST(ModelFolder, ChoosingTheCurrentFolderUnderAnotherSpellingLeavesNothingBehind) {
  testing_support::TempHome home;
  app::Program core;
  const auto current = home.path() / "models";
  putWeights(weights(current, "openai/whisper-tiny"));
  fs::create_directory_symlink(current, home.path() / "link");
  for (const auto& spelling : {current.string() + "/", (home.path() / "link").string(), current.string()}) {
    SCOPED_TRACE(spelling);
    // Set again on each pass, because the call below stores the spelling it was given and
    // `previous_dir` would otherwise name that one.
    useModelDir(current.string());
    auto change = okJson(call(core, "set_whisper_model_dir", args({{"path", spelling}})));
    EXPECT_EQ(change["previous_dir"], current.string());
    EXPECT_EQ(change["models_in_previous"], 0);
  }
}

// Each refusal must come before the setting is saved, otherwise the program would be left pointing
// at a folder it cannot use.
TEST(ModelFolder, FoldersThatCannotBeUsedAreRefusedAndTheSettingStays) {
  testing_support::TempHome home;
  app::Program core;
  put(home.path() / "a file");
  // A folder under the probe's own name makes the test write fail for any user. Removing the write
  // permission would not stop root.
  fs::create_directories(home.path() / "locked/.corvuline-write-test");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {" \t ", "Model directory path is empty"},
      {(home.path() / "a file/models").string(), "Could not create or access folder: "},
      {(home.path() / "locked").string(), "That folder isn't writable: "},
      // A relative folder would follow the program's working folder.
      {"str", "The model folder must be an absolute path"},
      {"--help", "The model folder must be an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = call(core, "set_whisper_model_dir", args({{"path", c.path}}));
    EXPECT_FALSE(reply.ok);
    // Only the start is compared, since some of these messages go on with a path or the system's
    // own words.
    EXPECT_TRUE(core::json::parse(reply.json)->get<std::string>().starts_with(c.error)) << reply.json;
  }
  // No settings file appeared, so none of the refused choices was stored, not even as defaults.
  EXPECT_FALSE(fs::exists(core::folders::appSupport() / "whisper_settings.json"));
  // Checked relative to the working folder, which is where a relative path would have been
  // created.
  EXPECT_FALSE(fs::exists("str"));
  EXPECT_FALSE(fs::exists("--help"));

  // Settings that cannot be read are not overwritten by a folder choice.
  const auto file = core::folders::appSupport() / "whisper_settings.json";
  // An empty object lacks `model_size`, so the settings cannot be read. The choice has to keep the
  // other settings, so it stops here even though the folder itself is fine.
  put(file, "{}");
  auto reply = call(core, "set_whisper_model_dir", args({{"path", (home.path() / "ok").string()}}));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, R"("Failed to parse whisper settings: missing field `model_size`")");
}

TEST(ModelFolder, AProbeWriteThatFailsLeavesNoProbeBehind) {
  testing_support::TempHome home;
  // A separate process, so that the file size limit below does not hit the test runner and its own
  // files.
  testing_support::Headless child;
  const auto chosen = home.path() / "full";
  child.limit(RLIMIT_FSIZE, 1);  // the probe file is made, its two bytes do not fit
  const auto reply = child.call("set_whisper_model_dir", core::json::dump(Json{{"path", chosen.string()}}));
  EXPECT_TRUE(reply.starts_with(R"(err "That folder isn't writable: )")) << reply;
  // The folder made for the choice stays, and only the cut probe is cleaned up.
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / ".corvuline-write-test"));
}

// The folder's name is full of characters that mean something to a shell. It has to reach the
// opener as one plain argument, so nothing in it is run or split.
TEST(ModelFolder, RevealOpensTheFolderAsTheOpenersOneArgument) {
  testing_support::TempHome home;
  testing_support::StubOpener opener(home.path());
  app::Program core;
  const auto folder = home.path() / "models; $(echo x) & more";
  useModelDir(folder.string());
  // Revealing has to make the folder itself, as an opener cannot show one that is not there.
  fs::remove_all(folder);
  auto reply = call(core, "reveal_model_cache_in_explorer");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // The opener is a process of its own and may still be running when the command answers, so its
  // record is read only after this wait.
  ASSERT_TRUE(opener.awaitRun());
  // The record holds the number of arguments and then each one in brackets, so a name split at its
  // blanks would give a number above 1.
  EXPECT_EQ(opener.recorded(), "1\n[" + folder.string() + "]\n");
  EXPECT_TRUE(fs::is_directory(folder));

  // Building the command is apart from running it, so the macOS form can be checked on any system.
  // The second check expects the form for the current system, which here means xdg-open.
  const auto mac = platform::macOpenCommand(folder.string());
  EXPECT_EQ(mac.program, "open");
  EXPECT_EQ(mac.arguments, std::vector<std::string>{folder.string()});
  const auto here = platform::openCommand(folder.string());
  EXPECT_EQ(here.program, "xdg-open");
  EXPECT_EQ(here.arguments, std::vector<std::string>{folder.string()});
}

TEST(ModelFolder, RevealWithoutAnOpenerKeepsTheFinderText) {
  testing_support::TempHome home;
  // Points at a folder that does not exist, so no opener can be found. The old PATH comes back
  // when the test ends.
  ScopedEnv path("PATH", (home.path() / "empty").string());
  app::Program core;
  auto reply = call(core, "reveal_model_cache_in_explorer");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(core::json::parse(reply.json)->get<std::string>().starts_with("Failed to open Finder: ")) << reply.json;
}

// ---- moving ----------------------------------------------------------------------------------

// Starts a move through the command and collects its events up to the last one.
std::vector<std::string> moveAndWait(app::Program& core, const std::string& from, const std::string& to) {
  // The command answers before the outcome is known, so a one-shot channel signals the end. The
  // event list is shared with the listeners, which hold it by copy of the pointer.
  auto [tx, rx] = core::OneShot<bool>::make();
  auto events = std::make_shared<std::vector<std::string>>();
  std::vector<int> ids;
  for (const char* name : {"model-move-progress", "model-move-complete", "model-move-error"}) {
    const std::string event = name;
    // The listeners are in place before the command is called, so that not even the first event of
    // a quick move is missed.
    ids.push_back(core.events.listen(event, [events, event, tx](const Json& payload) {
      events->push_back(event + " " + core::json::dump(payload));
      // A move ends with either complete or error. Progress must not signal, or the wait would end
      // after the first model.
      if (event != "model-move-progress") tx->send(true);
    }));
  }
  // The reply is null even for a move that fails later. Failures after the start arrive as
  // model-move-error.
  auto reply = call(core, "move_whisper_models", args({{"from", from}, {"to", to}}));
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // The receiver is handed over as a parameter and not captured. Parameters live in the
  // coroutine's own frame, while captures would go with the temporary lambda when the coroutine is
  // suspended.
  testing_support::run([](core::OneShot<bool>::Receiver r) -> QCoro::Task<> { co_await r; }(std::move(rx)));
  // Taken off again, so that a later move in the same program is not added to this list.
  for (int id : ids) core.events.unlisten(id);
  return *events;
}

// The models go in catalogue order, whatever the order in which they were put down here, and the
// total is known before the first one moves.
TEST(ModelMove, MovesEachModelAndKeepsACopyAlreadyAtTheDestination) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  const auto from = home.path() / "old", to = home.path() / "new";
  putWeights(weights(from, "openai/whisper-tiny"), "tiny from old");
  put(from / "openai/whisper-tiny/main/config.json", "{}");
  putWeights(weights(from, "distil-whisper/distil-medium.en"), "medium from old");
  // Both folders have this model whole. The tags tell which copy survives: the destination's is
  // kept and the source's is removed.
  putWeights(weights(to, "distil-whisper/distil-medium.en"), "medium already new");
  // A weight file at the destination that is not whole is no copy to keep: the source's replaces it.
  putWeights(weights(from, "openai/whisper-small"), "small from old");
  // 40 bytes end inside the header, so this copy is unsound.
  put(weights(to, "openai/whisper-small"), soundWeights("small cut off").substr(0, 40));

  // The source path is given with blanks around it, which are trimmed. The model already at the
  // destination counts as moved as well, hence 3 of 3.
  EXPECT_EQ(moveAndWait(core, " " + from.string() + " ", to.string()),
            (std::vector<std::string>{
                R"(model-move-progress {"current":1,"model":"openai/whisper-tiny","total":3})",
                R"(model-move-progress {"current":2,"model":"openai/whisper-small","total":3})",
                R"(model-move-progress {"current":3,"model":"distil-whisper/distil-medium.en","total":3})",
                R"(model-move-complete {"moved":3,"total":3})",
            }));
  EXPECT_FALSE(fs::exists(from / "openai/whisper-tiny"));
  EXPECT_FALSE(fs::exists(from / "openai/whisper-small"));
  EXPECT_FALSE(fs::exists(from / "distil-whisper/distil-medium.en"));
  EXPECT_EQ(slurp(weights(to, "openai/whisper-tiny")), soundWeights("tiny from old"));
  EXPECT_EQ(slurp(weights(to, "openai/whisper-small")), soundWeights("small from old"));
  EXPECT_EQ(slurp(weights(to, "distil-whisper/distil-medium.en")), soundWeights("medium already new"));
  EXPECT_TRUE(fs::exists(to / "openai/whisper-tiny/main/config.json"));
  EXPECT_TRUE(logs.contains("[Whisper] Moved 3/3 models to " + to.string()));
}

// A partial file alone is no model, so the total is 0 and no progress event is sent. The
// unfinished download stays where it was.
TEST(ModelMove, AFolderWithNoModelsOnlyCompletes) {
  testing_support::TempHome home;
  app::Program core;
  put(home.path() / "old/openai/whisper-tiny/main/model.safetensors.partial");
  EXPECT_EQ(moveAndWait(core, (home.path() / "old").string(), (home.path() / "new").string()),
            (std::vector<std::string>{R"(model-move-complete {"moved":0,"total":0})"}));
  EXPECT_TRUE(fs::exists(home.path() / "old/openai/whisper-tiny/main/model.safetensors.partial"));
}

// Taking the two spellings for two folders would be fatal: the model would be found at the
// destination already and its source removed, which is the only copy. The check therefore has to
// see through slashes, blanks and links.
TEST(ModelMove, OneFolderUnderTwoSpellingsIsRefusedAndNothingIsDeleted) {
  testing_support::TempHome home;
  app::Program core;
  const auto from = home.path() / "models";
  putWeights(weights(from, "openai/whisper-tiny"));
  fs::create_directory_symlink(from, home.path() / "link");
  const std::string spellings[] = {from.string() + "/", "  " + from.string() + " ", (home.path() / "link").string()};
  for (const auto& to : spellings) {
    SCOPED_TRACE(to);
    auto reply = call(core, "move_whisper_models", args({{"from", from.string()}, {"to", to}}));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Source and destination are the same")");
  }
  EXPECT_TRUE(fs::exists(weights(from, "openai/whisper-tiny")));
}

// Here the two base folders do differ, so the check on them lets the move begin. Each model's own
// folder has to be compared as well before anything is removed.
TEST(ModelMove, AModelThatIsAlreadyTheDestinationsIsNeverDeleted) {
  testing_support::TempHome home;
  app::Program core;
  const auto from = home.path() / "old", to = home.path() / "new";
  putWeights(weights(from, "openai/whisper-tiny"));
  fs::create_directories(to);
  // Just the "openai" level is a link, which makes the source's model folder and the destination's
  // one and the same.
  fs::create_directory_symlink(from / "openai", to / "openai");
  EXPECT_EQ(moveAndWait(core, from.string(), to.string()),
            (std::vector<std::string>{
                R"(model-move-progress {"current":1,"model":"openai/whisper-tiny","total":1})",
                R"(model-move-complete {"moved":1,"total":1})",
            }));
  EXPECT_TRUE(fs::exists(weights(from, "openai/whisper-tiny")));
}

// A folder left at the destination (an unfinished download) makes the rename fail, so these
// moves take the copying road.
TEST(ModelMove, ACopyReplacesAnUnfinishedFolderOnlyWhenComplete) {
  // The new folder must take the place of the old one as a whole. Merging would leave the stale
  // partial file beside the finished weights.
  testing_support::TempHome home;
  app::Program core;
  const auto from = home.path() / "old", to = home.path() / "new";
  putWeights(weights(from, "openai/whisper-tiny"), "tiny");
  put(home.path() / "elsewhere/tokenizer.json", "linked tokenizer");
  // The link points outside the model folder. Moved as a link, it would keep the new copy
  // dependent on a place that the program does not look after.
  fs::create_symlink(home.path() / "elsewhere/tokenizer.json", from / "openai/whisper-tiny/main/tokenizer.json");
  put(to / "openai/whisper-tiny/main/model.safetensors.partial", "half");

  EXPECT_EQ(moveAndWait(core, from.string(), to.string()).back(), R"(model-move-complete {"moved":1,"total":1})");
  EXPECT_FALSE(fs::exists(from / "openai/whisper-tiny"));
  const auto moved = to / "openai/whisper-tiny/main";
  EXPECT_TRUE(fs::exists(moved / "model.safetensors"));
  EXPECT_FALSE(fs::exists(moved / "model.safetensors.partial"));
  EXPECT_FALSE(fs::is_symlink(moved / "tokenizer.json")) << "a link's content is copied";
  EXPECT_EQ(slurp(moved / "tokenizer.json"), "linked tokenizer");
  // The destination held a single model, so a second entry beside it would be a temporary folder
  // that was not cleaned up.
  EXPECT_EQ(std::distance(fs::directory_iterator(to / "openai"), fs::directory_iterator()), 1)
      << "no staging folder is left";
}

// Removal of the source and replacement of the destination have to wait until the copy is
// complete, so a failure part of the way leaves both sides as they were.
TEST(ModelMove, AFailedCopyKeepsTheSourceAndLeavesNoStagingFolder) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  const auto from = home.path() / "old", to = home.path() / "new";
  putWeights(weights(from, "openai/whisper-tiny"));
  put(from / "openai/whisper-tiny/main/config.json", "{}");
  // A link to nothing. Copying follows links, so it fails here although the weights and the config
  // can be read.
  fs::create_symlink(home.path() / "missing", from / "openai/whisper-tiny/main/tokenizer.json");
  putWeights(weights(from, "openai/whisper-small"));
  put(to / "openai/whisper-tiny/main/model.safetensors.partial", "half");

  // Progress is sent after a model has been moved and not before, so the failing first model sends
  // none. The error is the single event and names the model.
  EXPECT_EQ(moveAndWait(core, from.string(), to.string()),
            (std::vector<std::string>{R"(model-move-error "openai/whisper-tiny: No such file or directory")"}));
  EXPECT_TRUE(logs.contains("[Whisper] Failed to move openai/whisper-tiny: No such file or directory"));
  EXPECT_TRUE(fs::exists(weights(from, "openai/whisper-tiny")));
  EXPECT_TRUE(fs::exists(from / "openai/whisper-tiny/main/config.json"));
  EXPECT_TRUE(fs::exists(weights(from, "openai/whisper-small"))) << "the move stopped at the failing model";
  EXPECT_EQ(std::distance(fs::directory_iterator(to / "openai"), fs::directory_iterator()), 1)
      << "only the unfinished folder that was there";
  // The unfinished download was not given up for a copy that never became whole.
  EXPECT_TRUE(fs::exists(to / "openai/whisper-tiny/main/model.safetensors.partial"));
}

}  // namespace
