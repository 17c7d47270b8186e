#pragma once

#include <QString>

namespace vexlin::platform {

// Where a program named on a command line is, the way execvp(3) looks for
// it, without a shell: a name with a "/" must be an absolute path; any other
// is looked for in each folder of the search path in turn ("" and "." in it
// are skipped: the working folder is nobody's choice here). Only a regular
// file this user may execute counts. Empty when none is found.
QString findProgram(const QString& program, const QString& searchPath);

// The search path of this process: $PATH, or the system's default when it
// is unset.
QString programSearchPath();

// The path with every symbolic link resolved; empty when it does not exist.
QString resolvedFilePath(const QString& path);

} // namespace vexlin::platform
