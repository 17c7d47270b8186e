#pragma once

#include "foundation/MainQueue.h"
#include "platform/DefaultsFileStorage.h"
#include "platform/FileSystem.h"
#include "preferences/FileUserDefaults.h"

#include <QString>

#include <map>
#include <memory>

namespace vexlin {

// The defaults stores of one run of the program, opened through here: one
// store per file, however its path is spelled, so that no writer of a file
// overwrites another's changes; and their saving when the program ends.
// Main thread only.
class DefaultsStores final {
public:
    DefaultsStores(std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::DefaultsFileStorage> files,
        std::shared_ptr<platform::FileSystem> fileSystem);

    // The store of the file at the absolute path: the one already open, or a
    // new one, opened (and loaded) now.
    std::shared_ptr<FileUserDefaults> open(const QString& filePath);

    // Saves the pending changes of every store still open and waits until
    // they are on disk. For the ends of the program: quitting, and the
    // display going away before Qt ends the process.
    void flushAll();

private:
    // The name a file is known by: clean, through its real folder when that
    // exists, so two spellings of one file meet.
    QString identityPath(const QString& filePath) const;

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<platform::DefaultsFileStorage> files_;
    std::shared_ptr<platform::FileSystem> fileSystem_;
    std::map<QString, std::weak_ptr<FileUserDefaults>> stores_;
};

} // namespace vexlin
