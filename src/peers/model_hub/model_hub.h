#pragma once
// Building a speech model from its repository on the model hub: the files the runtime reads are
// fetched into B/R/main when missing, each checked against the hub's size and checksum before it
// takes its name, and the model is then loaded on a worker thread.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "peers/model_hub/state.h"
#include "core/http.h"
#include "core/result.h"

namespace speech {
class Model;
}

namespace model_hub {

// Whether the file is a whole weight file, its size and header read (not its data): an empty,
// cut-off or garbage file is not, and does not count as a downloaded model.
bool is_sound_weight_file(const std::filesystem::path& path);

// A built model (a record of its own: g++ 12 cannot await a Result of a bare shared pointer).
struct BuiltModel {
  std::shared_ptr<const speech::Model> model;
};

// The repository's files under `base` (fetched from core::endpoint("MODEL_HUB") at
// /{repository}/resolve/main/{file} when missing), loaded. `abort` stops a running transfer.
// With `replaceUnsound`, a weight file that is not whole (empty, cut off, garbage) counts as
// missing and is fetched again in its place; a sound one is never fetched or touched. The weight
// file's announced size sits in `hub` while it comes; the caller keeps `hub` until the task ends.
QCoro::Task<core::Result<BuiltModel>> build_model(State& hub, std::string repository, std::filesystem::path base,
                                                  std::shared_ptr<core::http::Abort> abort = {},
                                                  bool replaceUnsound = false);

// The hub's size of the repository's weight file while it is being fetched; none otherwise.
std::optional<std::uint64_t> announced_weight_size(State& hub, std::string_view repository);

}  // namespace model_hub
