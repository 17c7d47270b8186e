/*
 * Opens the display keyboard through the platform's live factory, keeps it in x11, and returns its
 * connection.
 */
#include "x11/support/X11KeyboardTest.h"

namespace vexlin::testing {

std::shared_ptr<platform::XConnection> X11KeyboardTest::openConnection(QString* error)
{
    auto opened = platform::LivePlatform::DisplayKeyboard::open({}, error);
    if (!opened) {
        return nullptr;
    }
    x11 = std::move(*opened);
    return x11.connection;
}

} // namespace vexlin::testing
