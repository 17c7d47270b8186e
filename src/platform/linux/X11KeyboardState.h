#pragma once

#include "platform/KeyboardState.h"

#include <memory>

namespace vexlin::platform {

class XConnection;

// The server's current key state (QueryKeymap) over the shared connection;
// every key reads as up once the connection is lost.
class X11KeyboardState final : public KeyboardState {
public:
    explicit X11KeyboardState(std::shared_ptr<XConnection> connection);

    bool isKeyDown(uint16_t virtualKeyCode) override;

private:
    std::shared_ptr<XConnection> connection_;
};

} // namespace vexlin::platform
