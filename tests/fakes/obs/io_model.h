#pragma once
// What the fake OBS knows of inputs, filters, outputs and the replay buffer, answering as
// obs-websocket 5.1 does: the fields it sends, its status codes and its refusals. Installed as the
// fake's handler; requests it does not know fall through to the fake's scene model. The answers
// it does not model come from the snapshots in tests/snapshots/obs/.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/obs/server.h"
#include "fakes/snapshot.h"

namespace fakes {

struct ObsIoModel {
  struct Input {
    std::string name;
    std::string kind;
    double volumeDb = 0.0;
    bool muted = false;
  };
  std::vector<Input> inputs;
  std::map<std::string, Json> filters;  // source name -> array of filter entries as OBS lists them

  bool streaming = false;
  bool recording = false;
  bool replayAvailable = true;  // off in OBS's output settings: every replay request is refused
  bool replayActive = false;
  // A go-live OBS cannot carry out (a wrong stream key, a service that refuses): ToggleStream
  // answers as usual, the output reports starting and then stopped, and the stream stays off.
  bool streamStartFails = false;
  // A save's file appears only after this many "GetLastReplayBufferReplay" asks, as OBS writes
  // the file after it has answered "SaveReplayBuffer".
  int replayFileDelay = 1;
  std::string replayFolder = "/home/streamer/Videos";
  Json videoSettings = snapshot("obs", "GetVideoSettings");

  // Saves made and the path OBS reports for the last one.
  int saves = 0;
  std::optional<std::string> lastReplay;

  // The model's answer, or nullopt for a request it does not handle.
  std::optional<ObsReply> answer(const std::string& type, const Json& data);
  // Makes `fake` answer through this model (which must outlive it) and send its output events.
  void install(FakeObs& fake);

  // The outputs changing as OBS changes them, on a request or in OBS itself, with the state events
  // OBS sends (starting then started, stopping then stopped) once the answer is out.
  void setStreaming(bool on);
  void setRecording(bool on);
  void setReplayActive(bool on);
  // The stream's link to the service dropped (OBS reconnects on its own) or came back.
  void setStreamReconnecting(bool reconnecting);
  // One "InputVolumeMeters" event with every unmuted input at `level` on both channels.
  Json meters(double level) const;

 private:
  Input* find(const Json& data);
  void announce(const char* event, const char* state, std::chrono::milliseconds after = {});
  void change(bool& flag, bool on, const char* event);
  FakeObs* fake_ = nullptr;
  int pendingFileAsks_ = 0;
  std::optional<std::string> pendingReplay_;
};

// Typical inputs of a streamer's OBS on Linux.
std::vector<ObsIoModel::Input> typicalInputs();

}  // namespace fakes
