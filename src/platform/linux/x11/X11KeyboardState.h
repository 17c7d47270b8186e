#pragma once

#include "platform/KeyboardState.h"

#include <memory>

namespace vexlin::platform {

class X11Keyboard;
class XConnection;

// The server's current key state (QueryKeymap) over the shared connection;
// every key reads as up once the connection is lost. While Vexlin handles a
// key event, the state as of that event: events are handled after the
// fact, when a quick tap may already be over on the server. A modifier is
// down when any key carrying it is.
class X11KeyboardState final : public KeyboardState {
public:
    X11KeyboardState(std::shared_ptr<XConnection> connection, std::shared_ptr<X11Keyboard> keyboard);

    bool isKeyDown(KeyPosition key) override;

private:
    std::shared_ptr<XConnection> connection_;
    std::shared_ptr<X11Keyboard> keyboard_;
};

} // namespace vexlin::platform
