#include "features/settings/system_access.h"

#include <QString>
#include <QUrl>

#include "features/settings/app_settings.h"
#include "core/logging.h"
#include "platform/autostart.h"
#include "platform/opener.h"

namespace settings {
namespace {

// Only a plain web link goes to the opener: the opener would take a leading "-" as an option of
// its own and would happily open local files or other handlers' schemes.
bool isWebLink(const std::string& text) {
  const auto qtext = QString::fromStdString(text);
  if (!qtext.startsWith("http://", Qt::CaseInsensitive) && !qtext.startsWith("https://", Qt::CaseInsensitive))
    return false;
  const QUrl url(qtext, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const auto scheme = url.scheme().toLower();
  return scheme == "http" || scheme == "https";
}

}  // namespace

core::Result<> set_launch_at_login(bool enabled) {
  if (auto changed = platform::setLaunchAtLogin(enabled); !changed) return changed;
  core::log("settings")->info(enabled ? "[LaunchAtLogin] Enabled" : "[LaunchAtLogin] Disabled");

  // Only a file that does not parse gives way to the defaults (and is set aside by the save); one
  // that could not be read now may be whole, and is not replaced.
  auto current = get_app_settings();
  if (!current && current.error().kind != core::ErrorKind::BadInput) return core::fail(current.error());
  AppSettings updated = current ? *current : AppSettings{};
  updated.launchAtLogin = enabled;
  return save_app_settings(std::move(updated));
}

core::Result<> open_url(std::string url) {
  if (!isWebLink(url)) return core::fail("Failed to open URL: only http and https links can be opened");
  if (auto opened = platform::openUrl(url); !opened) return core::fail("Failed to open URL: " + opened.error().text);
  return {};
}

}  // namespace settings
