#pragma once
// Data files: read whole, written whole through QSaveFile (temporary file, flush, rename). A file
// that exists but failed to read or parse is moved aside as "<name>.bad-<UTC time stamp>" with an
// error log before anything writes over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace core::files {

// The file's bytes; nullopt when it does not exist; an error text when it exists but cannot be read.
Result<std::optional<std::string>> readIfExists(const std::filesystem::path& path);

// Remembers that `path` exists but could not be read or parsed (`reason` goes into the log when
// it is moved aside). The next writeWhole to that path moves it aside first.
void markUnreadable(const std::filesystem::path& path, std::string reason);

// Writes the whole file atomically, creating missing parent folders. Owner-only files get mode
// 0600 before any byte lands in them.
Result<> writeWhole(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false);

// Deletes the file; false when there was none. A file marked unreadable is moved aside instead,
// so removing it loses nothing either.
Result<bool> removeFile(const std::filesystem::path& path);

// Moves the file aside now; returns the new path.
Result<std::filesystem::path> setAside(const std::filesystem::path& path, std::string_view reason);

}  // namespace core::files
