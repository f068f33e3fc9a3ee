#include "speech/runtime.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

#include <fmt/format.h>

namespace speech::runtime {
namespace {

struct Loaded {
  const Entry* entry = nullptr;
  std::string error;
};

// Beside the program first; then where the build put it, for the tests and benchmarks that run
// from their own folders of the build tree.
QStringList moduleCandidates() {
  QStringList folders;
  if (QCoreApplication::instance()) folders << QCoreApplication::applicationDirPath();
  folders << QStringLiteral(CORVULINE_SPEECH_RUNTIME_DIR);
  QStringList paths;
  for (const auto& folder : folders) paths << folder + "/" + QStringLiteral(CORVULINE_SPEECH_RUNTIME_FILE);
  paths.removeDuplicates();
  return paths;
}

Loaded load() {
  QStringList faults;
  for (const auto& path : moduleCandidates()) {
    // Never unloaded once taken: models made by the module outlive any one caller. The object
    // may go; the library stays loaded until the process ends.
    QLibrary library(path);
    if (!library.load()) {
      faults << library.errorString();
      continue;
    }
    using EntryFunction = const Entry* (*)();
    auto function = reinterpret_cast<EntryFunction>(library.resolve(kEntrySymbol));
    const Entry* entry = function ? function() : nullptr;
    if (!entry || entry->size != sizeof(Entry)) {
      faults << QStringLiteral("%1: not this build's speech runtime").arg(path);
      library.unload();
      continue;
    }
    return {entry, {}};
  }
  return {nullptr, fmt::format("The speech runtime could not be loaded: {}", faults.join("; ").toStdString())};
}

// Loaded once for the process, by whichever thread asks first.
const Loaded& loaded() {
  static const Loaded once = load();
  return once;
}

}  // namespace

core::Result<std::shared_ptr<const Model>> loadModel(const QString& folder) {
  const auto& runtime = loaded();
  if (!runtime.entry) return core::fail(runtime.error);
  return runtime.entry->loadModel(folder);
}

core::Result<std::vector<Segment>> transcribe(const std::shared_ptr<const Model>& model, std::span<const float> samples,
                                              std::uint32_t rate) {
  const auto& runtime = loaded();
  if (!runtime.entry) return core::fail(runtime.error);
  return runtime.entry->transcribe(model, samples, rate);
}

}  // namespace speech::runtime
