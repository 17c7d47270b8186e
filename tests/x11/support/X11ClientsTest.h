#pragma once

#include "platform/linux/x11/XConnection.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ProbeApplications.h"
#include "x11/support/X11Desktop.h"

#include <gtest/gtest.h>

#include <memory>

namespace vexlin::testing {

// A test with two clients of the session's display: the desktop the test
// drives (input, and what the window manager says) and a connection of
// Vexlin's own, as its X11 backends would share it.
class X11ClientsTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Opens Vexlin's connection: a plain one, for the tests of the backends
    // that take it.
    virtual std::shared_ptr<platform::XConnection> openConnection(QString* error);

    // Starts a probe from the bundle, its events logged under the name, and
    // waits until its window is open and the active one; nothing (and a
    // failure) when it does not get there.
    std::unique_ptr<ProbeProcess> startActiveProbe(
        const ProbeBundle& bundle, const QString& logName, xcb_window_t& window);

    // A round trip on Vexlin's connection, then what it brought is handed
    // out: the server has taken every request sent before (a selection
    // takes effect before the test's next input) and every event it sent
    // before has been dispatched.
    void settle();

    TemporaryDirectory folder;
    std::unique_ptr<X11Desktop> desktop;
    std::shared_ptr<platform::XConnection> connection;
};

} // namespace vexlin::testing
