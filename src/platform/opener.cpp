/*
 * Opens URLs and paths the same way: start() asks openCommand() for the platform's program and
 * launches it detached.
 */
#include "platform/opener.h"

#include <QProcess>
#include <QStringList>

namespace platform {

OpenCommand macOpenCommand(const std::string& target) { return {"open", {target}}; }

namespace {
core::Result<> start(const std::string& target) {
  auto cmd = openCommand(target);
  QStringList args;
  for (const auto& a : cmd.arguments) args << QString::fromStdString(a);
  // Only a failed launch is reported; the handler's own exit status is not waited for.
  if (!QProcess::startDetached(QString::fromStdString(cmd.program), args))
    return core::fail("Could not start " + cmd.program);
  return {};
}
}  // namespace

core::Result<> openUrl(const std::string& url) { return start(url); }
core::Result<> openPath(const std::string& path) { return start(path); }

}  // namespace platform
