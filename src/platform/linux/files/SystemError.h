#pragma once

#include <QString>

namespace vexlin::platform {

// "<what> <path>: <the text of errno>", for errors of system calls on a path.
// Reads errno: call it before anything else can change it.
QString systemError(const char* what, const QString& path);

// The text of an errno value.
QString errnoText(int error);

} // namespace vexlin::platform
