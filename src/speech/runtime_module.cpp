// The speech runtime's module: everything it exports is this one entry.
#include <QtGlobal>

#include "speech/runtime.h"

namespace {

core::Result<std::shared_ptr<const speech::Model>> loadModel(const QString& folder) {
  return speech::Model::load(folder);
}

core::Result<std::vector<speech::Segment>> transcribe(const std::shared_ptr<const speech::Model>& model,
                                                      std::span<const float> samples, std::uint32_t rate) {
  return speech::transcribe(model, samples, rate);
}

// The program compares this size with its own sizeof(Entry) before it calls through either
// pointer.
const speech::runtime::Entry entry{sizeof(speech::runtime::Entry), &loadModel, &transcribe};

}  // namespace

// C linkage keeps the name unmangled, so it must stay equal to kEntrySymbol, the string the
// program resolves.
extern "C" Q_DECL_EXPORT const speech::runtime::Entry* corvuline_speech_runtime_entry() { return &entry; }
