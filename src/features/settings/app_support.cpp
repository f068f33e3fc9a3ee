#include "features/settings/app_support.h"

#include "core/folders.h"

namespace settings {

core::Result<std::filesystem::path> appSupportFolder() {
  auto folder = core::folders::appSupport();
  // With no data location the helper's path is only the bare folder name.
  if (!folder.is_absolute()) return core::fail("Could not find data directory");
  return folder;
}

}  // namespace settings
