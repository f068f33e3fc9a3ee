#pragma once
// The saved sign-ins of the settings file, as the Twitch commands use them.
#include <QCoro/QCoroTask>

#include <optional>
#include <string>

#include "core/result.h"

namespace twitch::saved {

struct Account {
  std::string access_token;
  std::string user_id;
  std::string user_name;
};

// The saved broadcaster sign-in: none when there is none; an error when the file cannot be read.
QCoro::Task<core::Result<std::optional<Account>>> broadcaster();
QCoro::Task<core::Result<>> saveBroadcaster(Account account);
QCoro::Task<core::Result<>> clearBroadcaster();

// The saved bot sign-in: none when there is none or the file cannot be read.
QCoro::Task<std::optional<Account>> bot();
QCoro::Task<core::Result<>> saveBot(Account account);
QCoro::Task<core::Result<>> clearBot();

}  // namespace twitch::saved
