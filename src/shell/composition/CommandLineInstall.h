#pragma once

#include "platform/linux/LivePlatform.h"

#include <QString>

#include <memory>

namespace vexlin {

// `Vexlin --install`: the installer run from the command line. Copies the
// bundle holding this executable into the application folder (replacing an
// installed copy), checks the copy, asks the copies already running from
// there, and the Vexlin running on this display, to quit, and starts the
// installed copy, which waits for this process and the one it replaces to
// end before it takes the keyboard, detached from this process with its
// output in Vexlin's log. Prints where Vexlin now lives, its process and its
// log. One install runs at a time: a second one ends at once with one line.
// Needs a Qt application object and runs its event loop.
class CommandLineInstall final {
public:
    // The process's exit code: 0 once the installed copy was started. The
    // platform needs no display connection, only its name.
    static int run(const QString& executablePath, const platform::LivePlatform& live);
};

} // namespace vexlin
