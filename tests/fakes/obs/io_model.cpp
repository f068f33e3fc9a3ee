/*
 * Plays the inputs, filters and outputs of OBS for a FakeObs: install() makes answer() its request
 * handler, and answer() reads or changes the state held in the members. Stream, recording and
 * replay buffer changes pass through change(), which flips the flag and has announce() send the
 * matching events. The same setters can be called directly, to imitate a user acting in OBS
 * itself. Events need install() first; without it the state changes silently.
 */
#include "fakes/obs/io_model.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "fakes/snapshot.h"

namespace fakes {
namespace {

// Null means that the field is absent or that object is no JSON object; a field holding JSON null
// still gives a pointer. The pointer refers into object and must not outlive it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

ObsReply missingField(const char* key) {
  return ObsReply::failure(300, fmt::format("Your request is missing the `{}` field.", key));
}

// OBS's status of an output, as the snapshot of a running or an idle one.
ObsReply outputStatus(bool active, bool stream) {
  if (stream) return ObsReply::success(snapshot("obs", active ? "GetStreamStatus-live" : "GetStreamStatus-idle"));
  return ObsReply::success(snapshot("obs", active ? "GetRecordStatus-recording" : "GetRecordStatus-idle"));
}

}  // namespace

std::vector<ObsIoModel::Input> typicalInputs() {
  // Covers the cases the requests treat differently: a muted input at -100 dB, the lowest volume
  // SetInputVolume accepts, and a webcam, whose kind meters() leaves out.
  return {{"Mic/Aux", "pulse_input_capture", -3.0, false},
          {"Desktop Audio", "pulse_output_capture", -12.0, false},
          {"Browser", "browser_source", -100.0, true},
          {"Webcam", "v4l2_input", 0.0, false}};
}

// The result points at the model's own input, so writing through it changes later answers. With
// duplicate names the first one wins.
ObsIoModel::Input* ObsIoModel::find(const Json& data) {
  const Json* name = member(data, "inputName");
  if (!name || !name->is_string()) return nullptr;
  for (auto& input : inputs)
    if (input.name == name->get<std::string>()) return &input;
  return nullptr;
}

std::optional<ObsReply> ObsIoModel::answer(const std::string& type, const Json& data) {
  // value() throws on JSON that is not an object, so this is called just after the name field has
  // been found. The fallback to sourceName serves the filter requests.
  auto noInput = [&] {
    return ObsReply::failure(600, fmt::format("No source was found by the name of `{}`.",
                                              data.value("inputName", data.value("sourceName", ""))));
  };
  if (type == "GetInputList") {
    Json list = Json::array();
    for (const auto& input : inputs)
      list.push_back({{"inputKind", input.kind}, {"inputName", input.name}, {"unversionedInputKind", input.kind}});
    return ObsReply::success(Json{{"inputs", list}});
  }
  if (type == "GetInputMute" || type == "SetInputMute" || type == "ToggleInputMute" || type == "GetInputVolume" ||
      type == "SetInputVolume") {
    // Checks run from field to input to value: a missing name gives 300, an unknown input 600, and
    // a bad value is refused before anything is stored. Mute and volume changes send no event.
    if (!member(data, "inputName")) return missingField("inputName");
    Input* input = find(data);
    if (!input) return noInput();
    if (type == "GetInputMute") return ObsReply::success(Json{{"inputMuted", input->muted}});
    if (type == "ToggleInputMute") {
      input->muted = !input->muted;
      return ObsReply::success(Json{{"inputMuted", input->muted}});
    }
    if (type == "SetInputMute") {
      const Json* muted = member(data, "inputMuted");
      if (!muted) return missingField("inputMuted");
      if (!muted->is_boolean()) return ObsReply::failure(400, "The field value of `inputMuted` must be a boolean.");
      input->muted = muted->get<bool>();
      return ObsReply::success();
    }
    // The multiplier is derived from the decibels, the one value stored: 0 dB gives 1, -20 dB
    // gives 0.1 and -100 dB gives 0.00001.
    if (type == "GetInputVolume")
      return ObsReply::success(
          Json{{"inputVolumeDb", input->volumeDb}, {"inputVolumeMul", std::pow(10.0, input->volumeDb / 20.0)}});
    const Json* db = member(data, "inputVolumeDb");
    if (!db) return missingField("inputVolumeDb");
    if (!db->is_number()) return ObsReply::failure(400, "The field value of `inputVolumeDb` must be a number.");
    const double value = db->get<double>();
    // Both ends are accepted: 26 passes, while 26.1 gives 402 and keeps the old volume.
    if (value < -100.0 || value > 26.0)
      return ObsReply::failure(402, "The field value of `inputVolumeDb` is outside the accepted range.");
    input->volumeDb = value;
    return ObsReply::success();
  }
  if (type == "GetSourceFilterList" || type == "SetSourceFilterEnabled") {
    const Json* source = member(data, "sourceName");
    if (!source || !source->is_string()) return missingField("sourceName");
    // Filters are looked up by source name in a map of their own, so an input without an entry
    // there gets 600 even though it is in inputs.
    auto it = filters.find(source->get<std::string>());
    if (it == filters.end()) return noInput();
    if (type == "GetSourceFilterList") return ObsReply::success(Json{{"filters", it->second}});
    const Json* name = member(data, "filterName");
    const Json* enabled = member(data, "filterEnabled");
    if (!name) return missingField("filterName");
    if (!enabled) return missingField("filterEnabled");
    // The filter is edited in place, so the next GetSourceFilterList shows the change.
    for (auto& filter : it->second)
      if (filter.value("filterName", "") == *name) {
        filter["filterEnabled"] = *enabled;
        return ObsReply::success();
      }
    return ObsReply::failure(600, "No filter was found in the source by that name.");
  }
  if (type == "GetStreamStatus") return outputStatus(streaming, true);
  if (type == "GetRecordStatus") return outputStatus(recording, false);
  if (type == "ToggleStream" || type == "StartStream" || type == "StopStream") {
    // Starting or stopping in so many words is refused when the output already is that way.
    if (type == "StartStream" && streaming) return ObsReply::failure(500, std::nullopt);
    if (type == "StopStream" && !streaming) return ObsReply::failure(501, std::nullopt);
    // Past the two refusals, StartStream implies an idle stream and StopStream a running one, so
    // flipping the flag is right for all three requests. It is read before setStreaming() changes
    // it.
    const bool starting = !streaming;
    // The request still succeeds, and ToggleStream even answers outputActive true. The failure
    // shows in the events alone: STARTING, then STOPPED 300 ms later, while streaming stays false
    // throughout.
    if (starting && streamStartFails) {
      announce("StreamStateChanged", "STARTING");
      announce("StreamStateChanged", "STOPPED", std::chrono::milliseconds(300));
    } else {
      setStreaming(starting);
    }
    if (type != "ToggleStream") return ObsReply::success();
    return ObsReply::success(Json{{"outputActive", starting}});
  }
  if (type == "ToggleRecord") {
    setRecording(!recording);
    return ObsReply::success(Json{{"outputActive", recording}});
  }
  if (type == "GetVideoSettings") return ObsReply::success(videoSettings);
  if (type == "GetOutputList") {
    Json list = snapshot("obs", "GetOutputList");
    for (auto& output : list["outputs"]) {
      const auto kind = output["outputKind"].get<std::string>();
      // Any kind other than these two takes the replay buffer's state, and the snapshot's own
      // values are overwritten.
      output["outputActive"] = kind == "rtmp_output" ? streaming : kind == "ffmpeg_muxer" ? recording : replayActive;
    }
    return ObsReply::success(list);
  }
  if (type == "StartReplayBuffer" || type == "StopReplayBuffer" || type == "ToggleReplayBuffer" ||
      type == "GetReplayBufferStatus" || type == "SaveReplayBuffer" || type == "GetLastReplayBufferReplay") {
    if (!replayAvailable) return ObsReply::failure(604, "Replay buffer is not available.");
    if (type == "GetReplayBufferStatus") return ObsReply::success(Json{{"outputActive", replayActive}});
    if (type == "StartReplayBuffer") {
      if (replayActive) return ObsReply::failure(500, std::nullopt);
      setReplayActive(true);
      return ObsReply::success();
    }
    if (type == "StopReplayBuffer") {
      if (!replayActive) return ObsReply::failure(501, std::nullopt);
      setReplayActive(false);
      return ObsReply::success();
    }
    if (type == "ToggleReplayBuffer") {
      setReplayActive(!replayActive);
      return ObsReply::success(Json{{"outputActive", replayActive}});
    }
    if (type == "SaveReplayBuffer") {
      if (!replayActive) return ObsReply::failure(501, std::nullopt);
      ++saves;
      // The last digit of the count goes into the name, so consecutive saves differ, and the
      // eleventh repeats the first one's name.
      pendingReplay_ = fmt::format("{}/Replay 2026-01-0{} 20-00-00.mkv", replayFolder, saves % 10);
      // The delay is counted in GetLastReplayBufferReplay requests, not in time: with 2, the next
      // two still get the previous file and the third gets the new one. With 0 the file is there
      // at once. Saving again before that replaces the pending name, which is then not reported.
      pendingFileAsks_ = replayFileDelay;
      if (pendingFileAsks_ == 0) lastReplay = std::exchange(pendingReplay_, std::nullopt);
      return ObsReply::success();
    }
    // GetLastReplayBufferReplay: the previous file until the new one is written.
    if (pendingReplay_ && pendingFileAsks_-- <= 0) lastReplay = std::exchange(pendingReplay_, std::nullopt);
    // Before the first finished save the request succeeds with an empty path.
    if (!lastReplay) return ObsReply::success(Json{{"savedReplayPath", ""}});
    return ObsReply::success(Json{{"savedReplayPath", *lastReplay}});
  }
  // Tells the caller that this model has no answer for the request type.
  return std::nullopt;
}

// Neither side owns the other: the handler holds this model and the model holds the fake, so each
// must stay alive while the other may still use it.
void ObsIoModel::install(FakeObs& fake) {
  fake_ = &fake;
  fake.handler = [this](const std::string& type, const Json& data) { return answer(type, data); };
}

// obs-websocket reports an output active only once it runs (started, reconnected, resumed).
void ObsIoModel::announce(const char* event, const char* state, std::chrono::milliseconds after) {
  if (!fake_) return;
  const std::string name = state;
  const bool active = name == "STARTED" || name == "RECONNECTED" || name == "RESUMED";
  fake_->sendEventLater(after, event, Json{{"outputActive", active}, {"outputState", "OBS_WEBSOCKET_OUTPUT_" + name}});
}

// Setting a flag to its present value sends nothing. The flag changes before the events go out, so
// a client that asks for the status on STARTING already reads the output as active, although that
// event says false.
void ObsIoModel::change(bool& flag, bool on, const char* event) {
  if (flag == on) return;
  flag = on;
  announce(event, on ? "STARTING" : "STOPPING");
  announce(event, on ? "STARTED" : "STOPPED");
}

void ObsIoModel::setStreaming(bool on) { change(streaming, on, "StreamStateChanged"); }
void ObsIoModel::setRecording(bool on) { change(recording, on, "RecordStateChanged"); }
void ObsIoModel::setReplayActive(bool on) { change(replayActive, on, "ReplayBufferStateChanged"); }

void ObsIoModel::setStreamReconnecting(bool reconnecting) {
  // streaming stays true during a reconnect, so GetStreamStatus goes on answering as live; an idle
  // stream sends nothing.
  if (streaming) announce("StreamStateChanged", reconnecting ? "RECONNECTING" : "RECONNECTED");
}

// A muted input stays in the list with zeros, and volumeDb has no effect on the level. With the
// typical inputs and 0.5, Mic/Aux and Desktop Audio show 0.5, Browser shows 0 and Webcam is
// missing.
Json ObsIoModel::meters(double level) const {
  Json list = Json::array();
  for (const auto& input : inputs) {
    if (input.kind == "v4l2_input") continue;  // no audio
    const double shown = input.muted ? 0.0 : level;
    list.push_back(
        {{"inputName", input.name},
         {"inputLevelsMul", Json::array({Json::array({shown, shown, shown}), Json::array({shown, shown, shown})})}});
  }
  return Json{{"inputs", list}};
}

}  // namespace fakes
