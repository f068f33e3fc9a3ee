#pragma once
// The controller of the external speech helper. Created idle at start (no helper process, not
// running) and handed to the commands that drive the helper.
#include <memory>

#include "core/guarded.h"

namespace native_speech {

struct NativeSpeechRecognizer {
  bool running = false;
};

using SpeechHolder = std::shared_ptr<core::Guarded<NativeSpeechRecognizer>>;

inline SpeechHolder makeIdleHolder() { return std::make_shared<core::Guarded<NativeSpeechRecognizer>>(); }

}  // namespace native_speech
