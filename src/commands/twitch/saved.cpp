/*
 * Loads, saves and clears two stored Twitch accounts, the broadcaster's and the bot's, through the
 * settings helpers. Each function wraps its settings call in a std::function, hands it to
 * `offThread` and awaits the result. Nothing is cached here, and nothing orders calls that
 * overlap, so a caller that needs a save finished before a load must await the save first.
 */
#include "commands/twitch/saved.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrent>

#include <functional>

#include "commands/settings.h"

namespace twitch::saved {
namespace {

// The settings helpers may wait for the credential store: keep that off the event loop. Callers
// name the work and the task before awaiting: g++ 12 frees a lambda temporary inside a co_await
// expression twice.
template <class T>
QCoro::Task<T> offThread(std::function<T()> work) {
  // The work starts on Qt's global thread pool right away, not at the await.
  QFuture<T> future = QtConcurrent::run(std::move(work));
  co_return co_await future;
}

// The fields are matched by position: token, user id, user name. The save functions below list
// them in the same order.
Account fromSettings(const settings::TwitchSettings& s) { return {s.access_token, s.user_id, s.user_name}; }
Account fromSettings(const settings::TwitchBotSettings& s) { return {s.access_token, s.user_id, s.user_name}; }

}  // namespace

QCoro::Task<core::Result<std::optional<Account>>> broadcaster() {
  std::function<core::Result<std::optional<Account>>()> work = []() -> core::Result<std::optional<Account>> {
    auto loaded = settings::load_settings();
    if (!loaded) return core::fail(loaded.error());
    // Settings that load but hold no Twitch account give an empty optional, which is a success;
    // only a failed load is an error.
    if (!loaded->twitch) return std::optional<Account>();
    return std::optional<Account>(fromSettings(*loaded->twitch));
  };
  auto task = offThread<core::Result<std::optional<Account>>>(std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> saveBroadcaster(Account account) {
  // Captures the account by copy, so the pool thread works on its own strings and not on the
  // coroutine's.
  std::function<core::Result<>()> work = [account] {
    return settings::save_twitch_settings({account.access_token, account.user_id, account.user_name});
  };
  auto task = offThread<core::Result<>>(std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> clearBroadcaster() {
  std::function<core::Result<>()> work = [] { return settings::clear_twitch_settings(); };
  auto task = offThread<core::Result<>>(std::move(work));
  co_return co_await std::move(task);
}

// Has no error to return, unlike `broadcaster`: the caller gets an account or nothing.
QCoro::Task<std::optional<Account>> bot() {
  std::function<std::optional<Account>()> work = []() -> std::optional<Account> {
    auto saved = settings::get_twitch_bot_settings();
    if (!saved) return std::nullopt;
    return fromSettings(*saved);
  };
  auto task = offThread<std::optional<Account>>(std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> saveBot(Account account) {
  std::function<core::Result<>()> work = [account] {
    return settings::save_twitch_bot_settings({account.access_token, account.user_id, account.user_name});
  };
  auto task = offThread<core::Result<>>(std::move(work));
  co_return co_await std::move(task);
}

QCoro::Task<core::Result<>> clearBot() {
  std::function<core::Result<>()> work = [] { return settings::clear_twitch_bot_settings(); };
  auto task = offThread<core::Result<>>(std::move(work));
  co_return co_await std::move(task);
}

}  // namespace twitch::saved
