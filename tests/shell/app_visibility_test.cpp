// Focus mode hiding and restoring other programs' windows, against an X server and a window
// manager of the test's own (Xvfb and openbox), so no other test's display sees a manager.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/program.h"
#include "features/task_list/focus.h"
#include "support/support.h"

// Last: Xlib's macros (None, Status, Bool) would break the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testing_support::waitUntil;

class AppVisibility : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty())
      GTEST_SKIP() << "Xvfb or openbox is not installed";
    if (const char* old = std::getenv("DISPLAY")) savedDisplay = old;
    // Both die with the test even when it crashes, so no server is left behind.
    for (QProcess* p : {&xvfb, &wm}) p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine(); }, std::chrono::seconds(20))) << "Xvfb did not start";
    display = ":" + xvfb.readLine().trimmed().toStdString();
    setenv("DISPLAY", display.c_str(), 1);
    x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    wm.start("openbox", {"--sm-disable"});
    // The manager lists its clients once it manages windows; a loaded machine can take a while.
    const Atom clients = XInternAtom(x, "_NET_CLIENT_LIST", False);
    ASSERT_TRUE(waitUntil([&] { return listed(DefaultRootWindow(x), clients); }, std::chrono::seconds(30)))
        << "openbox did not start";
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
    for (QProcess* p : {&wm, &xvfb}) {
      p->kill();
      p->waitForFinished();
    }
    if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
    else unsetenv("DISPLAY");
  }

  bool listed(Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data) XFree(data);
    return type != None;
  }
  // A top-level window said to belong to the process `pid`, once the manager has taken it.
  Window window(unsigned long pid) {
    Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 120, 80, 0, 0, 0);
    XChangeProperty(x, w, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // A window mapped while the manager is still starting can be missed; mapped again, it is taken.
    for (int attempt = 0; attempt < 10 && state(w) != NormalState; ++attempt) {
      XUnmapWindow(x, w);
      XMapWindow(x, w);
      XFlush(x);
      waitUntil([&] { return state(w) == NormalState; }, std::chrono::seconds(3));
    }
    EXPECT_EQ(state(w), NormalState) << "the manager did not take the window";
    return w;
  }
  std::optional<long> state(Window w) {
    const Atom wmState = XInternAtom(x, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data);
    std::optional<long> out;
    if (data && count > 0) out = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return out;
  }
  bool becomes(Window w, long wanted) {
    return waitUntil([&] { return state(w) == wanted; });
  }

  // Made first: the window manager keeps its cache in it, not in the real home.
  testing_support::TempHome home;
  QProcess xvfb, wm;
  std::optional<std::string> savedDisplay;
  std::string display;
  Display* x = nullptr;
};

TEST_F(AppVisibility, HidingSparesOurWindowsAndRestoringBringsBackEveryHiddenOne) {
  const Window first = window(1), second = window(1), ours = window(static_cast<unsigned long>(getpid()));

  ASSERT_TRUE(task_list::hide_other_apps_internal());
  EXPECT_TRUE(becomes(first, IconicState));
  EXPECT_TRUE(becomes(second, IconicState));
  testing_support::spin(std::chrono::milliseconds(200));
  EXPECT_EQ(state(ours), NormalState);

  ASSERT_TRUE(task_list::restore_all_apps_internal());
  EXPECT_TRUE(becomes(first, NormalState));
  EXPECT_TRUE(becomes(second, NormalState));

  // A window the streamer minimised before focus mode comes back too.
  XIconifyWindow(x, first, DefaultScreen(x));
  XFlush(x);
  ASSERT_TRUE(becomes(first, IconicState));
  ASSERT_TRUE(task_list::restore_all_apps_internal());
  EXPECT_TRUE(becomes(first, NormalState));
}

TEST_F(AppVisibility, ToggleHidesThenRestoresAndAFailureLeavesTheFlag) {
  testing_support::TempHome home;
  app::Program core;
  const Window other = window(1);
  auto call = [&](const char* name) { return testing_support::call(core, name); };

  EXPECT_EQ(call("toggle_focus_mode").json, "true");
  EXPECT_TRUE(becomes(other, IconicState));
  EXPECT_EQ(call("get_focus_mode_status").json, "true");
  EXPECT_EQ(call("toggle_focus_mode").json, "false");
  EXPECT_TRUE(becomes(other, NormalState));

  // Closed from the page: the flag drops and the shell hears of it.
  int closed = 0;
  core.events.listen("focus-mode-ui-closed", [&](const core::json::Json&) { ++closed; });
  EXPECT_EQ(call("toggle_focus_mode").json, "true");
  EXPECT_TRUE(call("notify_focus_mode_closed").ok);
  EXPECT_TRUE(waitUntil([&] { return closed == 1; }));
  EXPECT_EQ(call("get_focus_mode_status").json, "false");
  // The page's own path hides without touching the flag.
  EXPECT_TRUE(call("hide_other_apps").ok);
  EXPECT_EQ(call("get_focus_mode_status").json, "false");
  unsetenv("DISPLAY");
  const auto refused = call("toggle_focus_mode");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, "\"Failed to hide apps: no X display (DISPLAY is not set)\"");
  EXPECT_EQ(call("restore_all_apps").json, "\"Failed to restore apps: no X display (DISPLAY is not set)\"");
  EXPECT_EQ(call("get_focus_mode_status").json, "false");
}

}  // namespace
