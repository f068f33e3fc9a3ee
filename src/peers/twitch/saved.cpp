/*
 * Translates between the settings module's two Twitch sections and Account, so that broadcaster
 * and bot have one shape for the commands. Nothing is cached here: each read asks the settings
 * module again, and each save or clear hands back that module's own task.
 */
#include "peers/twitch/saved.h"

#include "peers/settings.h"

namespace twitch::saved {
namespace {

Account fromSettings(const settings::TwitchSettings& s) { return {s.access_token, s.user_id, s.user_name}; }
Account fromSettings(const settings::TwitchBotSettings& s) { return {s.access_token, s.user_id, s.user_name}; }

}  // namespace

QCoro::Task<core::Result<std::optional<Account>>> broadcaster() {
  auto pendingLoaded = settings::load_settings();
  auto loaded = co_await std::move(pendingLoaded);
  // A failed load stays an error, while a load without a Twitch section is a success holding an
  // empty optional, so callers must test both layers.
  if (!loaded) co_return core::fail(loaded.error());
  if (!loaded->twitch) co_return std::optional<Account>();
  co_return std::optional<Account>(fromSettings(*loaded->twitch));
}

QCoro::Task<core::Result<>> saveBroadcaster(Account account) {
  return settings::save_twitch_settings({account.access_token, account.user_id, account.user_name});
}

QCoro::Task<core::Result<>> clearBroadcaster() { return settings::clear_twitch_settings(); }

QCoro::Task<std::optional<Account>> bot() {
  auto pendingSaved = settings::get_twitch_bot_settings();
  auto saved = co_await std::move(pendingSaved);
  if (!saved) co_return std::nullopt;
  co_return fromSettings(*saved);
}

QCoro::Task<core::Result<>> saveBot(Account account) {
  return settings::save_twitch_bot_settings({account.access_token, account.user_id, account.user_name});
}

QCoro::Task<core::Result<>> clearBot() { return settings::clear_twitch_bot_settings(); }

}  // namespace twitch::saved
