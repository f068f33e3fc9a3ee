// The commands of this module: name, argument keys in parameter order, kind.
#include "features/registry.h"

#include "features/raid/auto_raid.h"
#include "features/raid/candidates.h"
#include "features/raid/history.h"
#include "features/raid/lists.h"
#include "features/raid/matching.h"
#include "features/raid/raiding.h"

namespace raid {

void registerCommands(commands::Registry& r) {
  // Raids: the history, the starred and excluded channels, the matching preferences (their files
  // read and written off the event loop) and the target search
  r.async<&raid::record_raid>("record_raid", {"userId", "displayName", "profileImageUrl", "viewerCount", "raidType"});
  r.async<&raid::remove_raid_record>("remove_raid_record", {"id"});
  r.async<&raid::get_raid_history>("get_raid_history", {});
  r.async<&raid::get_raid_preferences>("get_raid_preferences", {});
  r.async<&raid::star_streamer>("star_streamer", {"entry"});
  r.async<&raid::unstar_streamer>("unstar_streamer", {"userId"});
  r.async<&raid::exclude_streamer>("exclude_streamer", {"entry"});
  r.async<&raid::unexclude_streamer>("unexclude_streamer", {"userId"});
  r.async<&raid::get_matching_preferences>("get_matching_preferences", {});
  r.async<&raid::save_matching_prefs>("save_matching_prefs", {"prefs"});
  r.async<&raid::get_followed_streams>("get_followed_streams", {});
  r.async<&raid::get_raid_candidates>("get_raid_candidates", {});
  r.async<&raid::start_raid>("start_raid", {"toBroadcasterId"});
  r.async<&raid::cancel_raid>("cancel_raid", {});
  r.async<&raid::get_auto_raid_config>("get_auto_raid_config", {});
  r.async<&raid::save_auto_raid_config>("save_auto_raid_config", {"config"});
  r.async<&raid::start_auto_raid_scheduler>("start_auto_raid_scheduler", {});
  r.sync<&raid::stop_auto_raid_scheduler>("stop_auto_raid_scheduler", {});
  r.sync<&raid::is_auto_raid_running>("is_auto_raid_running", {});
  r.async<&raid::get_auto_raid_status>("get_auto_raid_status", {});
}

}  // namespace raid
