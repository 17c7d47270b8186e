#pragma once

#include "foundation/FileUrl.h"

#include <QString>

namespace vexlin::platform {

// The running copy of Vexlin: the bundle holding the running executable
// ("Vexlin.app/Contents/MacOS/Vexlin"), or, for a build that runs outside a
// bundle, the executable's own folder.
struct MainBundle {
    // Standardized directory URL of the bundle.
    FileUrl bundleURL;
    // Absolute path of the running executable.
    QString executablePath;

    // The bundle that holds the executable at this absolute path.
    static MainBundle forExecutable(const QString& executablePath);
    // The bundle of this process. Needs a QCoreApplication.
    static MainBundle current();

    friend bool operator==(const MainBundle&, const MainBundle&) = default;
};

} // namespace vexlin::platform
