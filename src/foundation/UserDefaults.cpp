/*
 * Gives UserDefaults its default behaviour for stores that cannot list keys, replay changes or
 * report later events, and typed readers that read a value of another kind as missing.
 */
#include "foundation/UserDefaults.h"

namespace vexlin {

std::vector<QString> keysWithPrefixIn(const PropertyListValue::Dictionary& values, const QString& prefix)
{
    std::vector<QString> keys;
    // Relies on the dictionary's key order putting every key with the prefix right after
    // lower_bound(prefix); the first key without it ends the walk.
    for (auto found = values.lower_bound(prefix); found != values.end() && found->first.startsWith(prefix); ++found) {
        keys.push_back(found->first);
    }
    return keys;
}

std::vector<QString> UserDefaults::keysWithPrefix(const QString&) const
{
    return {};
}

// Without other writers the replay is never needed: the value the caller computed is set as is.
DefaultsWriteResult UserDefaults::update(const QString& key, const PropertyListValue& value, const DefaultsReplay&)
{
    return set(key, value);
}

ObservationTokenPtr UserDefaults::observeWriteFailures(DefaultsWriteFailureHandler)
{
    // The handler is discarded here, so it never runs.
    return ObservationToken::make({});
}

ObservationTokenPtr UserDefaults::observeOutsideChanges(DefaultsChangesHandler)
{
    return ObservationToken::make({});
}

ObservationTokenPtr UserDefaults::observeSetAside(DefaultsSetAsideHandler)
{
    return ObservationToken::make({});
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->asString() == nullptr) {
        return std::nullopt;
    }
    return *value->asString();
}

int64_t UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    return value && value->asInteger() != nullptr ? *value->asInteger() : 0;
}

bool UserDefaults::boolean(const QString& key) const
{
    const auto value = object(key);
    return value && value->asBoolean() != nullptr && *value->asBoolean();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = object(key);
    if (!value || value->asData() == nullptr) {
        return std::nullopt;
    }
    return *value->asData();
}

} // namespace vexlin
