#pragma once

#include "platform/DisplayConnection.h"

#include <memory>

namespace vexlin::platform {

class XConnection;

// The display over Vexlin's one X connection. Its loss is told by whichever
// notices first: that connection, or Qt's X11 platform through its last
// warning just before it ends the process (see QtDisplayLossWarning).
class X11DisplayConnection final : public DisplayConnection {
public:
    X11DisplayConnection(std::shared_ptr<XConnection> connection, QString name);

    QString name() const override { return name_; }
    ObservationTokenPtr observeLoss(std::function<void()> lost) override;

    // Whether an X server answers on $DISPLAY, asked without Qt: made before
    // the QApplication, which ends the process on Qt's X11 platform when
    // there is none.
    static bool isReachable();

private:
    std::shared_ptr<XConnection> connection_;
    QString name_;
};

} // namespace vexlin::platform
