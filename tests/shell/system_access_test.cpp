/*
 * Drives the launch-at-login and open_url commands through call() and checks the JSON reply
 * together with what is left behind: the autostart entry, the saved settings, and the record of a
 * stub opener. These tests make their TempHome before the Program and work out paths only after
 * that. The functions that build the desktop entry, the plist and the launchctl arguments are
 * called directly with plain values, so the macOS text is checked without launchd. Desktop entries
 * also go through desktop-file-validate where it is installed, and the tests skip at that step
 * where it is not.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <fstream>

#include "app/program.h"
#include "features/settings/app_settings.h"
#include "core/folders.h"
#include "platform/autostart.h"
#include "support/stub_opener.h"
#include "support/support.h"

using testing_support::call;
using testing_support::StubOpener;

namespace {

using testing_support::slurp;

namespace fs = std::filesystem;

// A function and not a constant, so that the path is worked out after the test has made its
// TempHome.
fs::path entryFile() { return core::folders::config() / "autostart" / (platform::launchAgentLabel() + ".desktop"); }

// desktop-file-validate's verdict: empty when the file is valid without warnings.
std::optional<std::string> validate(const fs::path& file) {
  // A missing tool gives nullopt, which callers must keep apart from the empty string that means a
  // valid file.
  const auto tool = QStandardPaths::findExecutable("desktop-file-validate");
  if (tool.isEmpty()) return std::nullopt;
  QProcess p;
  // Complaints on either stream then arrive in the one text that readAll() returns.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, {QString::fromStdString(file.string())});
  p.waitForFinished(30000);
  auto out = p.readAll().toStdString();
  // A failure without a message would otherwise look like a valid file. Exit code 1 with no output
  // becomes "exit code 1".
  if (p.exitCode() != 0 && out.empty()) out = "exit code " + std::to_string(p.exitCode());
  return out;
}

TEST(LaunchAtLogin, EnableWritesAValidAutostartEntryAndRecordsTheChoice) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  for (int i = 0; i < 2; ++i) {  // twice: the second replaces the first
    auto reply = call(core, "set_launch_at_login", R"({"enabled":true})");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
  }
  // The entry must start the running program, which here is the test binary itself. The expected
  // text puts the path in quotes unescaped, so it matches only while the build folder's path has
  // no character that needs escaping.
  const auto exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(slurp(entryFile()),
            "[Desktop Entry]\nType=Application\nName=Corvuline\nExec=\"" + exe.string() + "\"\nTerminal=false\n");
  EXPECT_TRUE(logs.contains("[LaunchAtLogin] Enabled"));
  // The exact bytes are compared above this point because GTEST_SKIP leaves the test where the
  // tool is missing.
  auto verdict = validate(entryFile());
  if (!verdict) GTEST_SKIP() << "desktop-file-validate is not installed";
  EXPECT_EQ(*verdict, "");
  auto read = settings::get_app_settings();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->launchAtLogin);
}

TEST(LaunchAtLogin, DisableRemovesTheEntryAndWorksWithoutOne) {
  testing_support::TempHome home;
  testing_support::LogCapture logs;
  app::Program core;
  // darkMode is stored beforehand, so the last check can see whether switching the launch off
  // disturbs a neighbouring setting.
  ASSERT_TRUE(settings::save_app_settings({.darkMode = false, .launchAtLogin = true}));
  ASSERT_TRUE(call(core, "set_launch_at_login", R"({"enabled":true})").ok);
  // Without this check, the entry's absence at the end would prove nothing.
  ASSERT_TRUE(fs::exists(entryFile()));
  for (int i = 0; i < 2; ++i) {  // the second finds no entry
    auto reply = call(core, "set_launch_at_login", R"({"enabled":false})");
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  EXPECT_FALSE(fs::exists(entryFile()));
  EXPECT_TRUE(logs.contains("[LaunchAtLogin] Disabled"));
  auto read = settings::get_app_settings();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->launchAtLogin);
  EXPECT_FALSE(read->darkMode);  // the rest of the settings stay
}

TEST(LaunchAtLogin, UnreadableSettingsFallBackToDefaultsAndTheOldFileIsKept) {
  testing_support::TempHome home;
  const auto file = core::folders::appSupport() / "app_settings.json";
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // Program exists.
  std::ofstream(file) << "not json";
  app::Program core;
  ASSERT_TRUE(call(core, "set_launch_at_login", R"({"enabled":true})").ok);
  // Comparing the whole struct shows that each field other than the one just set has its default
  // value.
  settings::AppSettings expected;
  expected.launchAtLogin = true;
  EXPECT_EQ(*settings::get_app_settings(), expected);
  // The name of the kept copy ends in a part the test cannot predict, so the folder is searched.
  // Name prefix and contents must match on the same file.
  bool kept = false;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    kept |= e.path().filename().string().starts_with("app_settings.json.bad-") && slurp(e.path()) == "not json";
  EXPECT_TRUE(kept);
}

TEST(LaunchAtLogin, FolderThatCannotBeMadeFailsAndLeavesTheSettings) {
  testing_support::TempHome home;
  fs::create_directories(core::folders::config());
  // A plain file takes the name of the autostart folder. This makes creating the folder fail for
  // root too, which removing permissions would not.
  std::ofstream(core::folders::config() / "autostart") << "";
  app::Program core;
  auto reply = call(core, "set_launch_at_login", R"({"enabled":true})");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(
      core::json::parse(reply.json)->get<std::string>().starts_with("Failed to create LaunchAgents directory: "))
      << reply.json;
  // The choice may be recorded only after the entry has been written. A settings file here would
  // claim a launch at login that was never set up.
  EXPECT_FALSE(fs::exists(core::folders::appSupport() / "app_settings.json"));
}

TEST(AutostartEntry, ExecArgumentsReadBackAsThePath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping meet here. Quoting an Exec argument puts a backslash before a double
  // quote, backtick, dollar or backslash, and the desktop file's string rule then doubles each
  // backslash. So $ becomes \$ and then \\$, while a single backslash becomes two and then four. A
  // percent sign starts a field code and is doubled instead. Spaces, semicolons, ampersands and
  // pipes need only the surrounding quotes.
  const Case cases[] = {
      {"/opt/corvuline/corvuline", R"("/opt/corvuline/corvuline")"},
      {"/home/me/My Apps/corvuline", R"("/home/me/My Apps/corvuline")"},
      {"/tmp/100%/x", R"("/tmp/100%%/x")"},
      {"/tmp/$HOME/`id`/x", R"("/tmp/\\$HOME/\\`id\\`/x")"},
      {"/tmp/a\"b\\c/x", R"("/tmp/a\\"b\\\\c/x")"},
      {"/tmp/semi;colon&amp|pipe/x", R"("/tmp/semi;colon&amp|pipe/x")"},
  };
  testing_support::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::desktopExecArgument(c.path), c.exec);
    const auto file = home.path() / "check.desktop";
    // Each case overwrites the same file, and the stream closes with the statement, before the
    // validator reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << platform::autostartEntry(c.path);
    auto verdict = validate(file);
    if (!verdict) GTEST_SKIP() << "desktop-file-validate is not installed";
    EXPECT_EQ(*verdict, "");
  }
}

TEST(LaunchAgent, PlistAndLaunchctlArguments) {
  // The ampersand and angle brackets in the path must come out as XML entities, or the plist would
  // not parse. The expected text ends without a newline.
  EXPECT_EQ(
      platform::launchAgentPlist("app.corvuline.launcher", "/Applications/Tom & Jerry <1>.app"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <key>Label</key>\n"
      "    <string>app.corvuline.launcher</string>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array>\n"
      "        <string>open</string>\n"
      "        <string>-a</string>\n"
      "        <string>/Applications/Tom &amp; Jerry &lt;1&gt;.app</string>\n"
      "    </array>\n"
      "    <key>RunAtLoad</key>\n"
      "    <true/>\n"
      "</dict>\n"
      "</plist>");
  EXPECT_EQ(platform::launchAgentPath("/Users/me", "app.corvuline.launcher"),
            fs::path("/Users/me/Library/LaunchAgents/app.corvuline.launcher.plist"));
  // The space in the name shows that the path stays one list element and is not split as a shell
  // would split it.
  const auto agent = fs::path("/Users/me/Library/LaunchAgents/a b.plist");
  EXPECT_EQ(platform::launchctlArguments("load", agent), (std::vector<std::string>{"load", agent.string()}));
  EXPECT_EQ(platform::launchctlArguments("unload", agent), (std::vector<std::string>{"unload", agent.string()}));
}

TEST(LaunchAgent, BundleIsTheThirdAncestorWhateverItIs) {
  // The result is found by going up three times, with no look at the .app ending:
  // /usr/local/bin/corvuline gives /usr/local/bin, /usr/local, then /usr. /a/b/c just reaches the
  // root, while /a/b runs out of parents and gives nullopt.
  EXPECT_EQ(platform::appBundleOf("/Applications/Corvuline.app/Contents/MacOS/corvuline"),
            fs::path("/Applications/Corvuline.app"));
  EXPECT_EQ(platform::appBundleOf("/usr/local/bin/corvuline"), fs::path("/usr"));
  EXPECT_EQ(platform::appBundleOf("/a/b/c"), fs::path("/"));
  EXPECT_EQ(platform::appBundleOf("/a/b"), std::nullopt);
  EXPECT_EQ(platform::appBundleOf("/"), std::nullopt);
}

TEST(OpenUrl, PassesTheUrlAsOneArgumentAndRefusesAnythingButWebLinks) {
  testing_support::TempHome home;
  StubOpener opener(home.path());
  app::Program core;
  // These cover text an opener could take for an option, other schemes, http without its two
  // slashes, a link with no scheme and a leading space. All get the same reply.
  const char* refused[] = {"-x",
                           "file:///etc/passwd",
                           "",
                           "mailto:me@example.com",
                           "javascript:alert(1)",
                           "http:relative",
                           "//example.com/x",
                           " https://example.com",
                           "--help https://example.com"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    // Building the arguments as a Json value escapes the link properly, so a refusal is about the
    // link and not about broken JSON.
    auto reply = call(core, "open_url", core::json::dump(core::json::Json{{"url", url}}));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Failed to open URL: only http and https links can be opened")");
  }
  const std::string link = "https://example.com/search?q=a b&x=$HOME;rm -rf";
  auto bad = call(core, "open_url", core::json::dump(core::json::Json{{"url", link}}));
  EXPECT_FALSE(bad.ok);  // a space is no part of a link

  // The dollar sign and semicolon must reach the opener unchanged. A shell in between would expand
  // $HOME and cut the link at the semicolon.
  const std::string good = "https://example.com/search?q=a%20b&x=$HOME;rm%20-rf#top";
  auto reply = call(core, "open_url", core::json::dump(core::json::Json{{"url", good}}));
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json, "null");
  // The record is read only after a run has been seen, since the reply alone does not show that
  // the opener has written it.
  ASSERT_TRUE(opener.awaitRun());
  // Only the accepted link ever reached the opener.
  EXPECT_EQ(opener.recorded(), "1\n[" + good + "]\n");
}

TEST(OpenUrl, MissingOpenerIsAnError) {
  testing_support::TempHome home;
  const char* old = std::getenv("PATH");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  // The folder is never created, so a search along PATH finds no opener.
  setenv("PATH", (home.path() / "empty").c_str(), 1);
  app::Program core;
  // The link itself is acceptable, so the error must come from starting the opener and not from
  // the link check.
  auto reply = call(core, "open_url", R"({"url":"http://localhost:1/x"})");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(core::json::parse(reply.json)->get<std::string>().starts_with("Failed to open URL: ")) << reply.json;
}

}  // namespace
