#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ManualMainQueue.h"
#include "platform/DesktopEntries.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "platform/linux/workspace/X11Workspace.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ChildProcess.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vexlin::testing {

// A test of switching to real programs: the session's display, the running
// list and the workspace over it, as the program makes them, a probe's
// window to switch away to, and the steps that open a program and wait for
// its window.
class X11SwitchingTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The desktop entries the running list follows and the workspace opens;
    // none by default. Made after the display is connected, before the
    // running list.
    virtual std::shared_ptr<platform::DesktopEntries> makeDesktopEntries() { return nullptr; }

    std::vector<xcb_window_t> windowsOfClass(const char* windowClass);

    // The one window of the class once it is there and the active one, and
    // the workspace has seen it: the test reads the active window ahead of
    // the events still queued for the workspace, and acting before it sees
    // them would race with its bringing the window forward.
    xcb_window_t awaitActiveWindowOfClass(const char* windowClass);

    // Opens through the desktop adapter, as the switch queue does; the open
    // ends before it returns.
    void open(const FileUrl& url);

    // Brings the probe's window forward.
    void switchAway();

    TemporaryDirectory folder;
    std::unique_ptr<X11Desktop> desktop;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<platform::DisplayRunningApplications> running;
    std::shared_ptr<platform::X11Workspace> workspace;
    ProbeBundle probe;
    std::unique_ptr<ProbeProcess> other;
    xcb_window_t otherWindow = XCB_WINDOW_NONE;
    // Programs the test started itself, ended when it ends.
    std::vector<std::unique_ptr<ChildProcess>> started;
};

} // namespace vexlin::testing
