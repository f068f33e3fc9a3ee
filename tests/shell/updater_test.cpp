// The self-updater against a loopback manifest: signed packages install, anything else is refused
// before the installed program is touched.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "app/program.h"
#include "fakes/update/server.h"
#include "shell/extensions.h"
#include "shell/minisign.h"
#include "shell/updater.h"
#include "support/support.h"

namespace {

using core::json::Json;
using testing_support::run;

// Binary mode and a read through the stream buffer keep each byte, zeros and line ends included,
// as packages are compared whole.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The span only points into the string, which must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Gives each test a temporary folder with an installed "old program", a fresh key, and a server
// that offers a correctly signed 9.9.9. A test then spoils only the part it is about.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    target = std::filesystem::path(dir.path().toStdString()) / "corvuline";
    writeFile(target, "old program");
    package = std::string(200000, '\0');
    // The pattern runs through all 256 byte values, as 7 and 256 share no factor: it starts 3, 10,
    // 17, and index 36 gives 255, index 37 wraps to 6. Index 219 gives a zero byte, so code that
    // treated the package as text would be caught.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = char(i * 7 + 3);
    server.setPackage(package);
    serve("9.9.9", key.sign(package));
  }

  void serve(const std::string& version, const std::string& signature) { server.publish(version, signature); }

  // An empty argument stands for the fixture's own key. A test that wants no key at all must clear
  // the field afterwards. The installed version is 1.0.1, which the offered ones are measured
  // against.
  shell::UpdaterConfig config(std::string publicKey = "") {
    return {server.url("/latest.json"), publicKey.empty() ? key.publicKey() : publicKey, target, "1.0.1",
            "linux-x86_64"};
  }

  QTemporaryDir dir;
  std::filesystem::path target;
  std::string package;
  fakes::MinisignKey key;
  fakes::UpdateServer server;
};

TEST_F(Updater, ASignedPackageInstallsThroughThePageOperations) {
  app::Program core;
  shell::Extensions extensions;
  ASSERT_TRUE(shell::addUpdater(extensions, core.events, config()));
  // dispatch() answers through a callback. The one-shot channel turns that into something to
  // await, and run() waits for it, so the test reads as plain calls.
  auto invoke = [&](const std::string& name) {
    auto [tx, rx] = core::OneShot<app::Reply>::make();
    extensions.dispatch(name, "{}", nullptr, [tx](app::Reply r) { tx->send(std::move(r)); });
    // The receiver is passed as a parameter because the coroutine keeps its parameters alive,
    // whereas captures would die with the temporary lambda.
    return run([](auto rx) -> QCoro::Task<app::Reply> { co_return *(co_await rx); }(std::move(rx)));
  };
  std::vector<Json> progress;
  // Registered before the install starts, so that the Started event is not missed.
  core.events.listen("updater-download-progress", [&](const Json& e) { progress.push_back(e); });

  // The install call below sends only {} and so names no update, which is why the check goes
  // first.
  auto checked = invoke("plugin:updater|check");
  ASSERT_TRUE(checked.ok) << checked.json;
  EXPECT_EQ(checked.json,
            R"({"version":"9.9.9","currentVersion":"1.0.1","date":"2026-12-01T10:00:00Z","body":"Faster chat"})");

  auto installed = invoke("plugin:updater|download_and_install");
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(readFile(target), package);
  // The old program was written through a plain stream, which sets no execute bit, so the bit
  // found here must come from the install.
  EXPECT_NE(std::filesystem::status(target).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  // Gives the event loop a turn, so that progress events still waiting are delivered before they
  // are counted.
  testing_support::spin(std::chrono::milliseconds(0));
  // Started, at least one Progress and Finished make three. The loop below skips the first and
  // last, and its chunk lengths must add up to the full 200000 bytes.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(progress.back(), (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_EQ(progress[i]["event"], "Progress");
    received += progress[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
}

TEST_F(Updater, APackageThatFailsTheCheckIsRefusedAndNothingChanges) {
  fakes::MinisignKey stranger;
  std::string changed = package;
  // Flips a single bit and keeps the length, so a comparison of sizes alone would not notice.
  changed[12345] ^= 0x01;
  auto signature = key.sign(package);
  auto otherComment = signature;
  // Both texts are 11 characters long, so only one digit of the comment changes. The package's own
  // signature still holds, which leaves the comment's signature as the only thing that can refuse
  // it.
  otherComment.replace(otherComment.find("timestamp:1"), 11, "timestamp:2");

  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    const char* reason;
  };
  // Each case spoils one thing, and the reason shows which check stopped it.
  const std::vector<Case> cases = {
      {"one byte changed", changed, signature, "the signature does not match the package"},
      {"trusted comment changed", package, otherComment, "the trusted comment's signature does not match"},
      {"another key", package, stranger.sign(package), "the package was signed with a different key"},
      {"no signature", package, "", "the signature is not in minisign's format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.setPackage(c.served);
    serve("9.9.9", c.signature);
    auto updater = shell::Updater::create(config()).value();
    auto offered = run(updater->check());
    // The update is still offered, as check() does not judge the signature; the refusal comes from
    // downloadAndInstall(). The outer value is the request's success, the inner one whether there
    // is an update.
    ASSERT_TRUE(offered && *offered);
    auto done = run(updater->downloadAndInstall(**offered, {}));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, fmt::format("Update refused: {}; nothing was installed", c.reason));
    EXPECT_EQ(readFile(target), "old program");
    // The folder may hold nothing but the old program: a refused download leaves no temporary or
    // backup file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
  }
}

TEST_F(Updater, OffersOnlyANewerVersion) {
  // Measured against the installed 1.0.1: the same and older versions are not offered, a leading v
  // is accepted, and 1.1.0-beta counts as newer despite being a prerelease.
  for (auto [version, offered] :
       {std::pair{"1.0.1", false}, {"1.0.0", false}, {"v1.0.2", true}, {"1.1.0-beta", true}}) {
    SCOPED_TRACE(version);
    serve(version, key.sign(package));
    auto updater = shell::Updater::create(config()).value();
    auto found = run(updater->check());
    // Having no newer version is a success with an empty optional, not an error.
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(found->has_value(), offered);
  }
}

TEST_F(Updater, RefusesWhatItCannotTrust) {
  auto plain = config();
  // The host is not the loopback one the other tests use, so plain http is refused, and already by
  // create().
  plain.manifestUrl = "http://updates.example.com/latest.json";
  EXPECT_EQ(shell::Updater::create(plain).error().text,
            "The update manifest address must use HTTPS: http://updates.example.com/latest.json");
  // A malformed key fails in create(), unlike the empty key below, which fails only at check().
  EXPECT_FALSE(shell::Updater::create(config("not a key")));

  // A build without a key adds the extension but takes no updates.
  auto keyless = config();
  // Cleared by hand, since config("") would put the fixture's key back.
  keyless.publicKey.clear();
  auto updater = shell::Updater::create(keyless).value();
  EXPECT_EQ(run(updater->check()).error().text, "Updates are not set up in this build (no public key)");

  // The signature is good, so only the version can be at fault. It must give an error and not pass
  // for "no update".
  serve("not a version", key.sign(package));
  EXPECT_EQ(run(shell::Updater::create(config()).value()->check()).error().text,
            "Invalid update manifest: no readable `version`");
}

// Signatures are interchangeable with the minisign tool's, in both directions.
TEST_F(Updater, SpeaksMinisignsFormat) {
  const auto minisign = QStandardPaths::findExecutable("minisign");
  if (minisign.isEmpty()) GTEST_SKIP() << "minisign is not installed";
  const std::filesystem::path d = dir.path().toStdString();
  const auto file = d / "package.bin";
  writeFile(file, package);
  auto runTool = [&](const QStringList& args) {
    QProcess p;
    p.start(minisign, args);
    // With its input closed, the tool gets end of file if it asks for something and cannot wait
    // for an answer.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(20000));
    return p.exitCode();
  };
  // -W makes a secret key without a password, so the signing step below needs no prompt.
  ASSERT_EQ(runTool({"-G", "-W", "-p", QString::fromStdString((d / "key.pub").string()), "-s",
                     QString::fromStdString((d / "key.sec").string())}),
            0);
  // No output name is given, so the tool writes its signature beside the package as
  // package.bin.minisig, which is read below.
  ASSERT_EQ(runTool({"-S", "-s", QString::fromStdString((d / "key.sec").string()), "-m",
                     QString::fromStdString(file.string()), "-t", "trusted release"}),
            0);
  // The whole .pub file goes in, with its comment line before the key.
  auto theirKey = shell::minisign::parsePublicKey(readFile(d / "key.pub"));
  ASSERT_TRUE(theirKey) << theirKey.error().text;
  const auto theirSignature = readFile(d / "package.bin.minisig");
  EXPECT_TRUE(shell::minisign::verify(*theirKey, theirSignature, bytesOf(package)));
  std::string changed = package;
  changed[0] ^= 0x01;
  EXPECT_FALSE(shell::minisign::verify(*theirKey, theirSignature, bytesOf(changed)));

  // Ours, in both forms, pass the tool's check.
  writeFile(d / "ours.pub", "untrusted comment: test key\n" + key.publicKey() + "\n");
  // Minisign can sign either the message itself or its BLAKE2b hash, and the tool must accept both
  // from the test key.
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed);
    writeFile(d / "ours.minisig", key.sign(package, "timestamp:1 file:package", prehashed));
    EXPECT_EQ(
        runTool({"-V", "-p", QString::fromStdString((d / "ours.pub").string()), "-m",
                 QString::fromStdString(file.string()), "-x", QString::fromStdString((d / "ours.minisig").string())}),
        0);
  }
}

}  // namespace
