// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/app_info/app_info.h"

namespace app_info {

void registerCommands(commands::Registry& r) {
  // The application: its version, the system it runs on, and the data files set aside
  r.sync<&app_info::get_app_version>("get_app_version", {});
  r.sync<&app_info::get_platform>("get_platform", {});
  r.sync<&app_info::greet>("greet", {"name"});
  r.sync<&app_info::get_set_aside_files>("get_set_aside_files", {});
}

}  // namespace app_info
