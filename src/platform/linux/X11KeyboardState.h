#pragma once

#include "platform/KeyboardState.h"

#include <memory>

namespace vexlin::platform {

class X11KeyboardEventSource;
class XConnection;

// The server's current key state (QueryKeymap) over the shared connection;
// every key reads as up once the connection is lost. While the event tap
// handles a key event, the state as of that event: events are handled after
// the fact, when a quick tap may already be over on the server.
class X11KeyboardState final : public KeyboardState {
public:
    explicit X11KeyboardState(
        std::shared_ptr<XConnection> connection, std::weak_ptr<X11KeyboardEventSource> events = {});

    bool isKeyDown(uint16_t virtualKeyCode) override;

private:
    std::shared_ptr<XConnection> connection_;
    std::weak_ptr<X11KeyboardEventSource> events_;
};

} // namespace vexlin::platform
