#pragma once
// The program's way into the speech runtime. The runtime and its numeric libraries (OpenBLAS, which
// starts its threads as it loads, FFTW, libsamplerate, Oniguruma) live in a module of their own,
// loaded the first time a model is loaded rather than before the program's first frame. The
// module sits beside the program; in the build tree, tests and benchmarks find it where it is
// built. Safe from any thread.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"
#include "speech/model.h"
#include "speech/transcribe.h"

namespace speech::runtime {

// Model::load with the default options.
core::Result<std::shared_ptr<const Model>> loadModel(const QString& folder);

// transcribe() with the default options, for a model loadModel gave.
core::Result<std::vector<Segment>> transcribe(const std::shared_ptr<const Model>& model, std::span<const float> samples,
                                              std::uint32_t rate);

// What the module hands the program: built from the same sources, so only its size is checked.
struct Entry {
  std::size_t size = sizeof(Entry);
  core::Result<std::shared_ptr<const Model>> (*loadModel)(const QString& folder) = nullptr;
  core::Result<std::vector<Segment>> (*transcribe)(const std::shared_ptr<const Model>& model,
                                                   std::span<const float> samples, std::uint32_t rate) = nullptr;
};

// The name of the module's one exported function, which returns its Entry.
inline constexpr const char* kEntrySymbol = "corvuline_speech_runtime_entry";

}  // namespace speech::runtime
