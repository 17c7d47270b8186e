#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/PropertyList.h"

#include <QString>

#include <cstdint>

#include <functional>
#include <optional>

namespace vexlin::platform {

// The stored preferences of other applications, read only.
class PreferencesDomains {
public:
    virtual ~PreferencesDomains() = default;

    // Reloads what is stored for the domain. False when its store exists but
    // cannot be read; a domain with nothing stored synchronizes fine and
    // simply has no values.
    virtual bool synchronize(const QString& domain) = 0;

    // A copy of one value as last synchronized (the first access loads the
    // domain); nothing when the value is missing.
    virtual std::optional<PropertyListValue> copyValue(const QString& key, const QString& domain) = 0;
    // Changes whenever a synchronize read the domain's values anew (or failed
    // anew): while it stays, so do they, and a copy made earlier still holds.
    virtual uint64_t generation(const QString& domain) const = 0;
    // False when the domain's last synchronize found nothing stored for it
    // (no file yet), as against a store that lacks a value; true before the
    // first synchronize.
    virtual bool isStored(const QString& domain) const = 0;

    // Where the domain's values are kept, as a user would look for them (a
    // file's path); empty for a domain that cannot be kept anywhere.
    virtual QString location(const QString& domain) const = 0;
    // Why the domain's last synchronize failed; empty after a success.
    virtual QString failureReason(const QString& domain) const = 0;
    // Whether the domain's store looked damaged at the last synchronize in a
    // way a write in progress does (another program writing the file in
    // place): until it is looked at again a moment later, the values of the
    // read before stand (none, before the first read), nothing is failed or
    // logged, and the observers hear when that look is due.
    virtual bool isSettling(const QString& /*domain*/) const { return false; }

    // The handler runs on the main thread whenever the domain's stored values
    // may have changed, until the token ends; another program stores them.
    // The domain is followed while anyone observes it.
    virtual ObservationTokenPtr observeChanges(const QString& domain, std::function<void()> handler) = 0;
};

namespace domains {
// The Dock's preferences.
inline const QString kDock = QStringLiteral("com.apple.dock");
} // namespace domains

} // namespace vexlin::platform
