#pragma once
// The self-updater: one manifest at an HTTPS address set at build time, packages checked against a
// public key set at build time before anything is installed.
//
// Manifest ("latest.json"): {"version", "notes"?, "pub_date"?, "platforms": {"linux-x86_64":
// {"url", "signature"}}}, where "signature" is the text of the package's ".minisig" file.
// Installing replaces the program file with the checked package; the page then restarts the
// process through the process extension.
#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "shell/minisign.h"

namespace shell {

class EventBus;
class Extensions;

struct UpdaterConfig {
  std::string manifestUrl;
  std::string publicKey;                // minisign public key; empty: this build takes no updates
  std::filesystem::path installTarget;  // the file a package replaces
  std::string currentVersion;
  std::string platform;  // the manifest's key for this machine, e.g. "linux-x86_64"
};

// From the build settings: core::endpoint("UPDATE_MANIFEST"), CORVULINE_UPDATE_PUBKEY, the
// running program file and version.
UpdaterConfig buildUpdaterConfig();

struct UpdateInfo {
  std::string version;
  std::string currentVersion;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  // Progress of a download: {"event":"Started","data":{"contentLength":n|null}},
  // {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
  using Progress = std::function<void(const core::json::Json& event)>;

  // Fails when the address or the key cannot be used.
  static core::Result<std::unique_ptr<Updater>> create(UpdaterConfig config);
  ~Updater();

  // The update on offer, or none when the manifest's version is not newer.
  QCoro::Task<core::Result<std::optional<UpdateInfo>>> check();
  // Downloads, checks the signature, and only then replaces the install target.
  QCoro::Task<core::Result<>> downloadAndInstall(UpdateInfo update, Progress progress);

 private:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  UpdaterConfig config_;
  std::optional<minisign::PublicKey> key_;
};

// "plugin:updater|check" -> null | {version, currentVersion, date, body};
// "plugin:updater|download_and_install" -> null, with the progress as events
// "updater-download-progress" to the calling window.
core::Result<> addUpdater(Extensions& extensions, EventBus& events, UpdaterConfig config);

}  // namespace shell
