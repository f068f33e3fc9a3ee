/*
 * Runs the commands that download, load and unload speech models, and judges them by the events
 * sent, the files left on disk, the log and the status replies. A download command answers before
 * the transfer is over, so the tests wait for an end event before they look at the folder or the
 * hub's request list. Timeouts and retry delays run on a test clock, which lets ten minutes pass
 * at once. The last test compares the sound players' command lines without playing anything.
 */
#include <gtest/gtest.h>

#include <QString>

#include "features/whisper/catalogue.h"
#include "features/whisper/models.h"
#include "core/clock.h"
#include "core/folders.h"
#include "fakes/model_hub/server.h"
#include "speech/runtime.h"
#include "support/speech_rig.h"
#include "support/support.h"

using core::json::Json;
using testing_support::call;
using testing_support::slurp;
using testing_support::waitUntil;

namespace {

namespace fs = std::filesystem;

// Serves both as the folder below the cache and as the path on the hub, so the two must keep the
// same spelling.
constexpr const char* kTiny = "openai/whisper-tiny";

// Worked out anew on every call because the folder lies in the current rig's home. Call it after
// the rig is made.
fs::path base() { return core::folders::appSupport() / "speech" / "cache"; }
fs::path tinyFolder() { return base() / kTiny; }

// Puts a model in place as a finished download would leave it. The target includes the "main"
// folder, and existing files are overwritten.
void copyModel(const std::string& testModel, const fs::path& to) {
  fs::create_directories(to);
  for (const char* file : {"config.json", "model.safetensors"})
    fs::copy_file(testing_support::testModel(testModel) / file, to / file, fs::copy_options::overwrite_existing);
}

// A model hub on loopback that the program is pointed at.
struct HubRig : testing_support::SpeechRig {
  // The base rig and its core exist before this body runs, so the address has to be read when a
  // download starts, not when the core is built.
  HubRig() {
    setenv("CORVULINE_MODEL_HUB_URL", hub.url().c_str(), 1);
    hub.publishFolder(kTiny, testing_support::testModel("en-f16").string());
  }
  // The environment belongs to the whole process; without this, later tests would be pointed at a
  // hub that has gone.
  ~HubRig() { unsetenv("CORVULINE_MODEL_HUB_URL"); }

  // Records the three download events in order.
  void listen(app::Program& core) {
    // An entry is the event name, a space and the payload, as in "model-download-started tiny".
    // The payload must be a JSON string, or get throws. The listeners keep a pointer to this rig,
    // so it must not move.
    for (const char* name : {"model-download-started", "model-download-complete", "model-download-error"}) {
      std::string event = name;
      core.events.listen(
          event, [this, event](const Json& payload) { events.push_back(event + " " + payload.get<std::string>()); });
    }
  }
  // True for success and failure alike, so callers check afterwards which one came. Old entries
  // count too: clear the list before waiting for a second download.
  bool ended() const {
    return std::any_of(events.begin(), events.end(), [](const std::string& e) {
      return e.starts_with("model-download-complete") || e.starts_with("model-download-error");
    });
  }

  fakes::ModelHub hub;
  std::vector<std::string> events;
};

// A failed reply is reported but still parsed, so the caller goes on with the error's JSON. The
// text must be valid JSON, since the parse result is dereferenced unchecked.
Json okJson(const app::Reply& reply) {
  EXPECT_TRUE(reply.ok) << reply.json;
  return *core::json::parse(reply.json);
}

TEST(ModelDownload, FetchesTheFilesThroughTheHubsRedirectAndFillsNoSlot) {
  HubRig rig;
  auto& core = rig.core;
  rig.listen(core);
  // The null reply says that the download was accepted; how it ended comes later, as an event.
  EXPECT_TRUE(okJson(call(core, "download_model", R"({"modelSize":"tiny"})")).is_null());
  ASSERT_TRUE(waitUntil([&] { return rig.ended(); }, std::chrono::seconds(30)));
  EXPECT_EQ(rig.events, (std::vector<std::string>{"model-download-started tiny", "model-download-complete tiny"}));

  const auto main = tinyFolder() / "main";
  for (const char* file : {"config.json", "model.safetensors"})
    EXPECT_EQ(slurp(main / file), slurp(testing_support::testModel("en-f16") / file)) << file;
  // A finished transfer leaves no file under the temporary name.
  EXPECT_FALSE(fs::exists(main / "model.safetensors.partial"));
  const std::string resolve = std::string("/") + kTiny + "/resolve/main/";
  const std::string cached = std::string("/api/resolve-cache/models/") + kTiny + "/main/config.json";
  // The exact list fixes the order too. The config takes four requests, because both HEAD and GET
  // follow the redirect to the cache path. The weights take three: the HEAD stops at the first
  // answer and the GET alone goes on to the store.
  EXPECT_EQ(rig.hub.requests(),
            (std::vector<std::string>{"HEAD " + resolve + "config.json", "HEAD " + cached,
                                      "GET " + resolve + "config.json", "GET " + cached,
                                      "HEAD " + resolve + "model.safetensors", "GET " + resolve + "model.safetensors",
                                      std::string("GET /store/") + kTiny + "/model.safetensors"}));
  // Downloading must not load the model for dictation: model_loaded stays false and model_size
  // null. The comparison is on text, so key order and number format count as well.
  EXPECT_EQ(core::json::dump(okJson(call(core, "get_whisper_status"))),
            R"({"model_loaded":false,"model_size":null,"model_downloading":false,"download_progress":0.0,)"
            R"("is_recording":false,"is_transcribing":false})");
  EXPECT_TRUE(okJson(call(core, "get_download_status")).is_null());
  EXPECT_TRUE(rig.logs.contains("[Whisper] Starting background download for model: tiny"));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Model tiny downloaded successfully"));

  // Complete files are built from the folder: the same events, and the hub is not asked again.
  rig.events.clear();
  // Taken before the second command, so that even one more HEAD would show.
  const auto asked = rig.hub.requests().size();
  okJson(call(core, "download_model", R"({"modelSize":"tiny"})"));
  ASSERT_TRUE(waitUntil([&] { return rig.ended(); }, std::chrono::seconds(30)));
  EXPECT_EQ(rig.events, (std::vector<std::string>{"model-download-started tiny", "model-download-complete tiny"}));
  EXPECT_EQ(rig.hub.requests().size(), asked);
}

// Each case starts with a whole config beside damaged weights. The program must notice the damage,
// fetch the weights alone and then count the model as downloaded.
TEST(ModelDownload, AWeightFileThatIsNotWholeIsFetchedAgainAndASoundOneIsNeverDeleted) {
  const std::string whole = slurp(testing_support::testModel("en-f16") / "model.safetensors");
  // The count below matches the whole string, so the redirected GET to the store is not counted as
  // a second fetch.
  const std::string weightsGet = std::string("GET /") + kTiny + "/resolve/main/model.safetensors";
  // Half a file still begins with a genuine header, so a check of the first bytes would not catch
  // the "cut off" case.
  const std::pair<const char*, std::string> unsound[] = {
      {"empty", ""}, {"cut off", whole.substr(0, whole.size() / 2)}, {"garbage", std::string(1000, 'x')}};
  for (const auto& [name, bytes] : unsound) {
    SCOPED_TRACE(name);
    HubRig rig;  // its home holds the model folder
    const auto main = tinyFolder() / "main";
    copyModel("en-f16", main);
    testing_support::put(main / "model.safetensors", bytes);
    auto& core = rig.core;
    rig.listen(core);
    // Entry 0 of the list is the tiny model. A file that merely exists must not count as
    // downloaded.
    EXPECT_FALSE(okJson(call(core, "get_downloaded_models"))[0]["downloaded"].get<bool>());
    okJson(call(core, "download_model", R"({"modelSize":"tiny"})"));
    ASSERT_TRUE(waitUntil([&] { return rig.ended(); }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.events, (std::vector<std::string>{"model-download-started tiny", "model-download-complete tiny"}));
    EXPECT_EQ(slurp(main / "model.safetensors"), whole);
    const auto requests = rig.hub.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), weightsGet), 1);
    // Searches for the name anywhere in the request, which covers HEAD, GET and the redirected
    // path.
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const std::string& r) {
      return r.find("config.json") != std::string::npos;
    })) << "the whole config stays";
    EXPECT_TRUE(okJson(call(core, "get_downloaded_models"))[0]["downloaded"].get<bool>());
  }

  // A download that fails beside a sound weight file leaves that file where it is.
  HubRig rig;
  const auto main = tinyFolder() / "main";
  // With the config withdrawn the download has to fail although the weights are already whole.
  rig.hub.withdraw(kTiny, "config.json");
  fs::create_directories(main);
  fs::copy_file(testing_support::testModel("en-f16") / "model.safetensors", main / "model.safetensors");
  auto& core = rig.core;
  rig.listen(core);
  okJson(call(core, "download_model", R"({"modelSize":"tiny"})"));
  ASSERT_TRUE(waitUntil([&] { return rig.ended(); }, std::chrono::seconds(30)));
  // Stops here on a wrong count, because the next line reads the second entry.
  ASSERT_EQ(rig.events.size(), 2u);
  EXPECT_TRUE(rig.events[1].starts_with("model-download-error tiny: ")) << rig.events[1];
  EXPECT_EQ(slurp(main / "model.safetensors"), whole);
  // The clean-up that follows other failures must be skipped entirely here, since it would take
  // the sound weights with the folder.
  EXPECT_FALSE(rig.logs.contains("[Whisper] Cleaned up partial download"));
}

TEST(ModelDownload, StalledTransferShowsProgressRefusesASecondAndTimesOutOnTheClock) {
  HubRig rig;
  // In place before the command is sent, so that the time limit is counted on this clock.
  core::TestClock clock;
  rig.hub.setFault(fakes::ModelHub::Fault::Stall);
  const auto size = fs::file_size(testing_support::testModel("en-f16") / "model.safetensors");
  auto& core = rig.core;
  rig.listen(core);
  okJson(call(core, "download_model", R"({"modelSize":"tiny"})"));

  // Progress is measured against the hub's size of the file, not the catalogue's figure.
  Json progress;
  // The stalled hub sends half of the weights and then nothing, so progress settles at size / 2.
  // It is null until there is something to report, hence the check before the field is read.
  ASSERT_TRUE(waitUntil(
      [&] {
        progress = okJson(call(core, "get_download_progress", R"({"modelId":"tiny"})"));
        return !progress.is_null() && progress["progress_bytes"] == size / 2;
      },
      std::chrono::seconds(30)))
      << core::json::dump(progress);
  EXPECT_EQ(progress["total_bytes"], size);
  // An odd size rounds the half down, which puts the percentage a little under 50; the tolerance
  // allows for that.
  EXPECT_NEAR(progress["percent"].get<double>(), 50.0, 0.01);
  EXPECT_EQ(okJson(call(core, "get_download_status")), "tiny");

  // A different model is refused as well: there is one download at a time, whatever its size name.
  // The refusal is the reply itself and sends no event.
  auto second = call(core, "download_model", R"({"modelSize":"base.en"})");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.json, R"("Another model is already downloading")");
  EXPECT_EQ(rig.events, (std::vector<std::string>{"model-download-started tiny"}));

  // 599 seconds is one short of the limit. The short spin gives a timeout that fired too early the
  // chance to send its event.
  clock.advance(std::chrono::seconds(599));
  testing_support::spin(std::chrono::milliseconds(50));
  EXPECT_FALSE(rig.ended()) << "the limit is ten minutes";
  // Completes 599 + 1 = 600 seconds, the ten minutes at which the download must give up.
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitUntil([&] { return rig.ended(); }));
  EXPECT_EQ(rig.events.back(),
            "model-download-error tiny: Download timed out after 10 minutes. Check your internet connection and "
            "try again.");
  EXPECT_TRUE(rig.logs.contains("[Whisper] Download timed out for model: tiny"));
  // The model's whole folder is gone, not just "main" with the half file in it.
  EXPECT_FALSE(fs::exists(tinyFolder()));
  // The download slot is free again after a timeout; otherwise later downloads would be refused.
  EXPECT_TRUE(okJson(call(core, "get_download_status")).is_null());
  EXPECT_TRUE(okJson(call(core, "get_download_progress", R"({"modelId":"tiny"})")).is_null());
}

// The errors all name the weights, so the config had already arrived. An absent folder therefore
// shows that files fetched before the failure are removed too.
TEST(ModelDownload, FaultyTransfersRenameNothingAndRemoveTheFolder) {
  const struct {
    const char* name;
    fakes::ModelHub::Fault fault;
    bool weightsMissing;
    const char* error;
  } cases[] = {
      {"cut body", fakes::ModelHub::Fault::CutBody, false, "The download of model.safetensors broke off"},
      {"wrong hash", fakes::ModelHub::Fault::WrongHash, false,
       "model.safetensors does not match the model hub's checksum"},
      {"missing file", fakes::ModelHub::Fault::None, true,
       "The model hub has no file model.safetensors for openai/whisper-tiny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubRig rig;
    rig.hub.setFault(c.fault);
    // Withdrawn after the rig has published the whole model, so the config can still be fetched.
    if (c.weightsMissing) rig.hub.withdraw(kTiny, "model.safetensors");
    auto& core = rig.core;
    rig.listen(core);
    okJson(call(core, "download_model", R"({"modelSize":"tiny"})"));
    ASSERT_TRUE(waitUntil([&] { return rig.ended(); }, std::chrono::seconds(30)));
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_TRUE(rig.events[1].starts_with(std::string("model-download-error tiny: Failed to load model: ") + c.error))
        << rig.events[1];
    EXPECT_FALSE(fs::exists(tinyFolder())) << "nothing is left of the model";
    EXPECT_TRUE(rig.logs.contains("[Whisper] Cleaned up partial download at \"" + tinyFolder().string() + "\""));
    EXPECT_TRUE(okJson(call(core, "get_download_status")).is_null());
  }
}

TEST(ModelLoading, LoadsReplacesAndUnloadsTheDictationModelThenWarmsUp) {
  testing_support::SpeechRig rig;
  // Set before the first load, because the audio warm-up after a load looks for an input device.
  rig.input->present = false;
  copyModel("en-f16", tinyFolder() / "main");
  copyModel("en-f32", base() / "openai/whisper-base.en" / "main");
  auto& core = rig.core;

  EXPECT_TRUE(okJson(call(core, "load_whisper_model", R"({"modelSize":"tiny"})")).is_null());
  EXPECT_EQ(okJson(call(core, "get_whisper_status"))["model_size"], "tiny");
  EXPECT_TRUE(rig.logs.contains("[Whisper] Model tiny loaded successfully (attempt 1)"));
  // Loaded with tiny still in place and no unload between, so the new model has to take over the
  // slot.
  okJson(call(core, "load_whisper_model", R"({"modelSize":"base.en"})"));
  auto status = okJson(call(core, "get_whisper_status"));
  EXPECT_EQ(status["model_loaded"], true);
  EXPECT_EQ(status["model_size"], "base.en");

  // Each load warms the audio up: no input device here, and the near-silent tick all the same.
  ASSERT_TRUE(waitUntil([&] { return rig.sounds().size() == 2; }));
  // Two loads give two ticks. They may come after the load's reply, which is why the count is
  // waited for.
  EXPECT_EQ(rig.sounds()[0], std::pair(platform::sounds::Sound::Tink, 0.01));
  EXPECT_TRUE(rig.logs.contains("[Whisper] Audio warmup failed (non-fatal): No input device"));

  EXPECT_TRUE(okJson(call(core, "unload_whisper_model")).is_null());
  EXPECT_EQ(okJson(call(core, "get_whisper_status"))["model_loaded"], false);
  EXPECT_TRUE(okJson(call(core, "unload_whisper_model")).is_null()) << "also with nothing loaded";
  EXPECT_TRUE(rig.logs.contains("[Whisper] Model unloaded"));
}

// A load is tried three times, with pauses of 2 and 4 seconds, and a final failure must leave the
// earlier model usable.
TEST(ModelLoading, ThreeFailedAttemptsWaitOnTheClockAndKeepTheLoadedModel) {
  testing_support::SpeechRig rig;
  rig.input->present = false;
  copyModel("en-f16", tinyFolder() / "main");
  const auto broken = base() / "openai/whisper-base.en" / "main";
  copyModel("en-f16", broken);
  testing_support::put(broken / "model.safetensors", "not a model");
  // Asks the runtime directly for its error on the same folder, so the expected messages follow
  // its wording.
  const auto runtimeError = speech::runtime::loadModel(QString::fromStdString(broken.string())).error().text;
  auto& core = rig.core;
  // Loaded before the test clock exists; this model must survive the failures below.
  okJson(call(core, "load_whisper_model", R"({"modelSize":"tiny"})"));

  core::TestClock clock;
  std::optional<app::Reply> reply;
  // Sent with a callback instead of call, since the reply cannot come until this test has moved
  // the clock through both pauses.
  core.invoke("load_whisper_model", R"({"modelSize":"base.en"})", [&](app::Reply r) { reply = std::move(r); });
  for (auto delay : {2000, 4000}) {
    // Wait until the pause has begun before moving the clock. Time moved earlier would not count
    // towards it.
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; })) << delay;
    // The attempt number comes from the delay: 2000 / 2000 + 1 = 2 and 4000 / 2000 + 1 = 3.
    EXPECT_TRUE(rig.logs.contains(fmt::format("[Whisper] Retry {}/3 after {}ms delay...", delay / 2000 + 1, delay)));
    // One millisecond short must leave the load waiting; the next one releases it.
    clock.advance(std::chrono::milliseconds(delay - 1));
    EXPECT_EQ(clock.waiting(), 1u) << "not before " << delay << " ms";
    clock.advance(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(*core::json::parse(reply->json),
            "Failed to load model: " + runtimeError +
                " (after 3 attempts \u2014 Metal GPU may be under heavy load from OBS)");
  EXPECT_TRUE(rig.logs.contains("[Whisper] Model load attempt 3 failed: Failed to load model: " + runtimeError));
  EXPECT_EQ(okJson(call(core, "get_whisper_status"))["model_size"], "tiny");
}

TEST(ModelLoading, AppHandleIsStoredForEventsFromCodeWithoutOne) {
  testing_support::SpeechRig rig;
  auto& core = rig.core;
  EXPECT_TRUE(okJson(call(core, "set_whisper_app_handle")).is_null());
  EXPECT_TRUE(rig.logs.contains("[Whisper] App handle set"));
  // The state comes in as a parameter, not a capture, so the coroutine's frame holds the reference
  // across its suspension. The bus pointer is copied out while the handle is still held.
  auto stored = testing_support::run([](whisper::State& state) -> QCoro::Task<shell::EventBus*> {
    auto pendingHandle = state.WHISPER_APP_HANDLE.lock();
    auto handle = co_await std::move(pendingHandle);
    shell::EventBus* events = (*handle)->events;
    co_return events;
  }(rig.whisper));
  // Compares addresses: the handle must lead to the core's own bus, not to another one.
  EXPECT_EQ(stored, &core.events);
}

TEST(Sounds, PlayersGetTheSoundAndVolumeAsSeparateArguments) {
  using platform::sounds::Sound;
  const struct {
    Sound sound;
    double volume;
    std::vector<std::string> paplay, afplay;
  } cases[] = {
      {Sound::Tink,
       0.01,
       {"--volume=655", "/usr/share/sounds/freedesktop/stereo/audio-volume-change.oga"},
       {"/System/Library/Sounds/Tink.aiff", "-v", "0.01"}},
      {Sound::Pop,
       1.0,
       {"--volume=65536", "/usr/share/sounds/freedesktop/stereo/message.oga"},
       {"/System/Library/Sounds/Pop.aiff", "-v", "1"}},
      {Sound::Basso,
       0.5,
       {"--volume=32768", "/usr/share/sounds/freedesktop/stereo/dialog-error.oga"},
       {"/System/Library/Sounds/Basso.aiff", "-v", "0.5"}},
  };
  for (const auto& c : cases) {
    auto paplay = platform::sounds::paplayCommand(c.sound, c.volume);
    EXPECT_EQ(paplay.program, "paplay");
    EXPECT_EQ(paplay.arguments, c.paplay);
    auto afplay = platform::sounds::afplayCommand(c.sound, c.volume);
    EXPECT_EQ(afplay.program, "afplay");
    EXPECT_EQ(afplay.arguments, c.afplay);
  }
}

}  // namespace
