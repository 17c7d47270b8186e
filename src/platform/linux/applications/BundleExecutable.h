#pragma once

#include "foundation/FileUrl.h"

#include <QString>

#include <memory>
#include <optional>

namespace vexlin::platform {

class SoundFile;

// The program of an application bundle, by the rules Vexlin starts it by:
//
// - No other user can change what runs (see ItemOwnership.h): the bundle,
//   Contents/Info.plist and every step to the program, its links included,
//   pass the ownership rule; Info.plist is read only once it has passed.
// - Contents and Contents/MacOS are folders of the bundle itself: a symbolic
//   link in their place (which could lead anywhere) is refused. The bundle's
//   own path may be a link to a bundle folder.
// - CFBundleExecutable of Contents/Info.plist is a plain file name: no "/"
//   or NUL, not "." or "..", so the program is an entry of Contents/MacOS
//   (BundleInfoPlist::executableName, the rule every opener keeps).
// - Contents/MacOS/<name>, its symbolic links followed, is a regular file
//   this user may execute. The entry may be a link to a program installed
//   elsewhere (/usr/bin/xterm, say); the program runs under the entry's
//   path.
struct BundleExecutable {
    // The bundle folder with every symbolic link resolved, as /proc names
    // the executables inside it.
    QString bundlePath;
    // <bundlePath>/Contents/MacOS/<name>: what is started.
    QString path;
    // path with every symbolic link resolved: the file the kernel runs.
    QString resolvedPath;
    // The entry in Contents/MacOS is itself a symbolic link.
    bool isLink = false;
    // The program, opened where the checks found it: what is started.
    std::shared_ptr<const SoundFile> file;

    // Nothing when the bundle breaks a rule; refusal, when given, then holds
    // the user-visible reason, naming the bundle.
    static std::optional<BundleExecutable> locate(const FileUrl& bundleURL, QString* refusal = nullptr);
};

} // namespace vexlin::platform
