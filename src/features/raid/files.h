#pragma once
// The raid module's data files in the application-support folder, each one record read and
// written whole. Reading never fails: a file that is missing, unreadable or does not hold its
// record reads as the record's defaults. Before a save replaces a file that does not hold its
// record, the core writer sets it aside as "<name>.bad-<stamp>", so a damaged file loses nothing
// to the save that follows. Blocking: call off the event loop, under the file's lock.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/result.h"

namespace raid::files {

// The file `name` in the application-support folder; "Could not find data directory" without
// one. With `makeFolder`, the folder is made when missing ("Failed to create data directory: {}").
core::Result<std::filesystem::path> dataFile(std::string_view name, bool makeFolder);

// A file's record as the loaders read it: each record under its own policy, a repeated key or
// trailing text refused.
template <class T>
core::Result<T> readRecord(std::string_view text) {
  return core::json::readFile<T>(text);
}

template <class T>
T load(const core::Result<std::filesystem::path>& path) {
  if (!path) return T{};
  auto bytes = core::files::readIfExists(*path);
  if (!bytes || !*bytes) return T{};
  auto record = readRecord<T>(**bytes);
  if (!record) return T{};
  return std::move(*record);
}

// What a save's failures say: "{}" is the reason.
struct SaveTexts {
  std::string_view serialize;
  std::string_view save;
};

core::Result<> saveText(const std::filesystem::path& path, const core::json::Json& value, SaveTexts texts,
                        const core::files::ContentCheck& check);

template <class T>
core::Result<> save(const core::Result<std::filesystem::path>& path, const T& record, SaveTexts texts) {
  if (!path) return core::fail(path.error());
  core::files::ContentCheck check = [](std::string_view bytes) -> core::Result<> {
    if (auto read = readRecord<T>(bytes); !read) return core::fail(read.error());
    return {};
  };
  return saveText(*path, core::json::write(record), texts, check);
}

}  // namespace raid::files
