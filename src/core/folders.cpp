/*
 * Builds each path from what Qt answers at the moment of the call; nothing is cached or created
 * here, so a returned folder may not exist yet.
 */
#include "core/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace core::folders {
namespace {
// The generic location carries no application name, so callers append their own folder.
std::filesystem::path genericData() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}
}  // namespace

std::filesystem::path home() { return QDir::homePath().toStdString(); }
std::filesystem::path appSupport() { return genericData() / "corvuline"; }
std::filesystem::path homeData() { return home() / ".corvuline"; }
std::filesystem::path hueData() { return genericData() / "tollmoor"; }
std::filesystem::path config() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
}

}  // namespace core::folders
