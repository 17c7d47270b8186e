/*
 * Keeps weak references to FileUserDefaults keyed by an identity path, so two spellings of one
 * file share a single store; an entry expires when its last owner lets go, and flushAll saves only
 * the stores still alive.
 */
#include "shell/composition/DefaultsStores.h"

#include "foundation/FileUrl.h"
#include "foundation/MainThread.h"

#include <vector>

namespace vexlin {

DefaultsStores::DefaultsStores(std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::DefaultsFileStorage> files,
    std::shared_ptr<platform::FileSystem> fileSystem)
    : queue_(std::move(queue))
    , files_(std::move(files))
    , fileSystem_(std::move(fileSystem))
{
}

QString DefaultsStores::identityPath(const QString& filePath) const
{
    const QString clean = standardizedPath(filePath);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // No slash (-1) or one at 0 ("/x") gives the root folder; name is everything after the slash.
    const QString folder = slash <= 0 ? QStringLiteral("/") : clean.left(slash);
    const QString name = clean.mid(slash + 1);
    const std::optional<QString> realFolder = fileSystem_->canonicalPath(folder);
    // A folder that cannot be resolved leaves the cleaned path as the identity.
    if (!realFolder) {
        return clean;
    }
    // Only a root folder ends in '/', so no slash is doubled.
    return realFolder->endsWith(QLatin1Char('/')) ? *realFolder + name : *realFolder + QLatin1Char('/') + name;
}

std::shared_ptr<FileUserDefaults> DefaultsStores::open(const QString& filePath)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Expired entries are dropped first so the map does not grow with closed stores.
    std::erase_if(stores_, [](const auto& entry) { return entry.second.expired(); });
    const QString identity = identityPath(filePath);
    // operator[] inserts an empty weak_ptr when absent; its lock is null and the slot is filled
    // below.
    if (auto existing = stores_[identity].lock()) {
        return existing;
    }
    // Opened by the path given, not by its identity.
    std::shared_ptr<FileUserDefaults> store = FileUserDefaults::open(filePath, queue_, files_);
    stores_[identity] = store;
    return store;
}

void DefaultsStores::flushAll()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Strong references taken first keep every store alive through the flushes; their results are
    // not looked at.
    std::vector<std::shared_ptr<FileUserDefaults>> alive;
    for (const auto& entry : stores_) {
        if (auto store = entry.second.lock()) {
            alive.push_back(std::move(store));
        }
    }
    for (const auto& store : alive) {
        [[maybe_unused]] const DefaultsWriteResult flushed = store->flush();
    }
}

} // namespace vexlin
