/*
 * Keeps defaults in one in-memory dictionary. Each write first passes the test's optional write
 * filter, then, for set, the same storability check a file-backed store would make. Reads return
 * copies of the stored values.
 */
#include "support/InMemoryUserDefaults.h"

namespace vexlin {

std::optional<PropertyListValue> InMemoryUserDefaults::object(const QString& key) const
{
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<QString> InMemoryUserDefaults::keysWithPrefix(const QString& prefix) const
{
    return keysWithPrefixIn(values_, prefix);
}

DefaultsWriteResult InMemoryUserDefaults::set(const QString& key, const PropertyListValue& value)
{
    if (writeFilter) {
        // The filter runs before any check or change, so a refused write leaves the stored values
        // untouched.
        if (auto error = writeFilter(key)) {
            return DefaultsWriteResult::failure(*error);
        }
    }
    // The value is checked inside a one-entry dictionary under its key, as it would sit in an XML
    // defaults file; a null reason means it can be stored.
    QString reason = PropertyList::unstorableReason(
        PropertyListValue(PropertyListValue::Dictionary{{key, value}}), PropertyList::Format::Xml);
    if (!reason.isNull()) {
        return DefaultsWriteResult::failure(std::move(reason));
    }
    values_.insert_or_assign(key, value);
    return DefaultsWriteResult::success();
}

DefaultsWriteResult InMemoryUserDefaults::remove(const QString& key)
{
    if (writeFilter) {
        if (auto error = writeFilter(key)) {
            return DefaultsWriteResult::failure(*error);
        }
    }
    // Erasing a missing key changes nothing and still reports success.
    values_.erase(key);
    return DefaultsWriteResult::success();
}

} // namespace vexlin
