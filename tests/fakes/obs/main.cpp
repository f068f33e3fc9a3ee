// The loopback obs-websocket fake as a process of its own, for the end-to-end suite (launched by
// tests/e2e/harness.mjs): a small streamer's OBS (scenes, inputs, outputs, replay buffer) that
// sends audio meters ten times a second. Prints "port <n>" once it listens and
// "request <type> <data JSON>" for every request; reads commands on standard input
// ("set <json>": model fields to change, answered with "done"; the outputs change with OBS's
// state events, "itemTransform" sets a scene item's transform; "crash": stop listening and cut
// every client, as OBS crashing; "listen": listen again on the same port, as OBS started again,
// showing the scene it showed; "scene": prints "scene <name>", the program scene now) and quits
// at its end.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "core/logging.h"
#include "fakes/obs/server.h"
#include "fakes/obs/io_model.h"
#include "support/input_lines.h"

namespace {

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Outputs change as if the streamer used OBS itself, with OBS's state events; "itemTransform"
// ({"scene", "sceneItemId", "transform"}) gives a scene item the transform OBS reports for it.
void applyChanges(fakes::FakeObs& fake, fakes::ObsIoModel& model, const core::json::Json& changes) {
  if (!changes.is_object()) return;
  if (auto it = changes.find("itemTransform"); it != changes.end() && it->is_object()) {
    auto items = fake.sceneItems.find(it->value("scene", ""));
    if (items != fake.sceneItems.end())
      for (auto& item : items->second)
        if (item.value("sceneItemId", -1) == it->value("sceneItemId", -2))
          item["sceneItemTransform"] = it->value("transform", core::json::Json::object());
  }
  auto flag = [&](const char* key, auto apply) {
    if (auto it = changes.find(key); it != changes.end() && it->is_boolean()) apply(it->get<bool>());
  };
  flag("replayActive", [&](bool on) { model.setReplayActive(on); });
  flag("replayAvailable", [&](bool on) { model.replayAvailable = on; });
  flag("streaming", [&](bool on) { model.setStreaming(on); });
  flag("recording", [&](bool on) { model.setRecording(on); });
  flag("streamReconnecting", [&](bool on) { model.setStreamReconnecting(on); });
  flag("streamStartFails", [&](bool on) { model.streamStartFails = on; });
}

}  // namespace

int main(int argc, char** argv) {
  core::initLogging();
  QCoreApplication application(argc, argv);

  fakes::FakeObs fake;
  fakes::ObsIoModel model;
  model.inputs = fakes::typicalInputs();
  model.install(fake);
  auto answer = fake.handler;
  fake.handler = [&answer](const std::string& type, const core::json::Json& data) {
    print("request " + type + " " + core::json::dump(data));
    return answer(type, data);
  };
  fake.scenes = {"BRB", "Main"};
  fake.programScene = "Main";
  fake.sceneItems["Main"] = core::json::Json::array(
      {{{"sceneItemId", 1}, {"sourceName", "Webcam"}, {"inputKind", "v4l2_input"}, {"sceneItemEnabled", true}},
       {{"sceneItemId", 2}, {"sourceName", "Screen"}, {"inputKind", "xshm_input"}, {"sceneItemEnabled", true}}});
  fake.sceneItems["BRB"] = core::json::Json::array(
      {{{"sceneItemId", 1}, {"sourceName", "Browser"}, {"inputKind", "browser_source"}, {"sceneItemEnabled", true}}});

  QTimer meters;
  QObject::connect(&meters, &QTimer::timeout, [&] { fake.sendEvent("InputVolumeMeters", model.meters(0.5)); });
  meters.start(100);

  testing_support::InputLines input([&](const std::string& line) {
    if (line == "crash") {
      fake.crash();
      return print("done");
    }
    if (line == "listen") return print(fake.listen() ? "done" : "error the port is taken");
    if (line == "scene") {
      print("scene " + fake.programScene);
      return print("done");
    }
    if (!line.starts_with("set ")) return print("error unknown command");
    if (auto changes = core::json::parse(line.substr(4))) applyChanges(fake, model, *changes);
    print("done");
  });
  print("port " + std::to_string(fake.port()));
  return QCoreApplication::exec();
}
