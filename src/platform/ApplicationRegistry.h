#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin::platform {

// The desktop's registry of installed application bundles.
class ApplicationRegistry {
public:
    virtual ~ApplicationRegistry() = default;

    // Every registered location of applications with this bundle identifier
    // (standardized directory URLs); empty when none is known.
    virtual std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) = 0;

    // Moves whenever applicationURLs() could answer differently; nothing for
    // a registry that cannot tell.
    virtual std::optional<uint64_t> generation() const { return std::nullopt; }

    // The handler runs on the main thread whenever another program announces
    // that applications were registered or unregistered or that the registry
    // changed, until the token ends. A registry that hears no announcements
    // never runs it: the application folders tell their own changes through
    // their catalog query.
    virtual ObservationTokenPtr observeRegistrations(std::function<void()> /*handler*/)
    {
        return ObservationToken::make({});
    }
};

// What a registry that follows file changes knows of one bundle's files: the
// bundle directory itself, Contents/Info.plist, Contents/Resources and every
// entry of Contents/Resources.
struct ApplicationBundleWatch {
    // While true, every change to those files moves changeCount.
    bool isCovered = false;
    // Moves with every change seen, by the latest at the next
    // synchronizeBundleWatches(). Two equal counts read while covered mean
    // that nothing changed in between.
    uint64_t changeCount = 0;
};

// Bundle watches, for readers that would otherwise read the attributes of the
// same files again and again to learn that nothing changed.
class ApplicationBundleWatching {
public:
    virtual ~ApplicationBundleWatching() = default;

    // Takes in every change reported so far. Cheap when nothing changed; a
    // reader calls it once before a series of checks.
    virtual void synchronizeBundleWatches() = 0;

    // Moves whenever any watch moves, is handed out new or stops covering its
    // bundle: while it stands still, no watched bundle changed.
    virtual uint64_t changeSequence() const = 0;

    // The watch of the bundle at an absolute standardized path, shared and
    // kept current; null where changes cannot be followed (not a bundle of
    // this registry, a link, a file system without reliable change events,
    // no watches left). A watch that stops being covered stays uncovered; a
    // later call may hand out a new one.
    virtual std::shared_ptr<const ApplicationBundleWatch> bundleWatch(const QString& bundlePath) = 0;
};

} // namespace vexlin::platform
