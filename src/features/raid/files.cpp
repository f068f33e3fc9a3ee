/*
 * Finds where a raid data file lives and writes a record's JSON there, giving the save templates
 * one shared path whose failure texts come from the caller.
 */
#include "features/raid/files.h"

#include <exception>
#include <system_error>

#include "core/folders.h"

namespace raid::files {

namespace fs = std::filesystem;

core::Result<fs::path> dataFile(std::string_view name, bool makeFolder) {
  const fs::path folder = core::folders::appSupport();
  if (folder.empty()) return core::fail("Could not find data directory");
  if (makeFolder) {
    std::error_code error;
    // A check that fails also answers false, so creation is tried and its own error is the one
    // reported.
    if (!fs::exists(folder, error)) {
      fs::create_directories(folder, error);
      if (error) return core::fail(fmt::format("Failed to create data directory: {}", error.message()));
    }
  }
  return folder / name;
}

core::Result<> saveText(const fs::path& path, const core::json::Json& value, SaveTexts texts,
                        const core::files::ContentCheck& check) {
  std::string text;
  try {
    // The whole text is built before the writer is called, so a record that cannot be serialized
    // leaves the stored file as it was.
    text = core::json::dumpPretty(value);
  } catch (const std::exception& e) {
    return core::fail(fmt::format(fmt::runtime(texts.serialize), e.what()));
  }
  // The writer makes the folder when it is missing, so the first save of a fresh home succeeds.
  if (auto written = core::files::writeWhole(path, text, {.check = check}); !written)
    return core::fail(fmt::format(fmt::runtime(texts.save), written.error().text));
  return {};
}

}  // namespace raid::files
