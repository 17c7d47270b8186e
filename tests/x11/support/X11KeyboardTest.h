#pragma once

#include "platform/linux/LivePlatform.h"
#include "x11/support/X11ClientsTest.h"

namespace vexlin::testing {

// A test of Vexlin's keyboard on the session's display: its connection and
// the keyboard over it (hot keys, event source, key state, layout,
// permissions) come from the program's own factory, wired as every run
// wires them.
class X11KeyboardTest : public X11ClientsTest {
protected:
    std::shared_ptr<platform::XConnection> openConnection(QString* error) override;

    // Set once SetUp has passed.
    platform::LivePlatform::DisplayKeyboard x11;
};

} // namespace vexlin::testing
