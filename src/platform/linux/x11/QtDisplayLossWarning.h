#pragma once

#include "foundation/ObservationToken.h"

#include <QString>

#include <functional>

namespace vexlin::platform {

// Qt's X11 platform ends the process with exit() as soon as it finds its own
// connection to the display broken, right after one warning ("The X11
// connection broke …"); no event and no signal comes first. This hears that
// warning, on the main thread, and tells the observers before the warning
// goes on to the log and Qt ends the process, so that the program can still
// stop in order. Vexlin's own connection usually reports the loss first;
// this covers the turns where Qt looks before it does.
class QtDisplayLossWarning final {
public:
    // The handler runs at most once per warning, on the main thread. Installs
    // a message handler in front of the one in place, once.
    static ObservationTokenPtr observe(std::function<void()> handler);

    // Whether a message is Qt's warning of a broken display connection.
    static bool isDisplayLossWarning(const char* category, const QString& text);
};

} // namespace vexlin::platform
