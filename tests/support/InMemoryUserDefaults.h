#pragma once

#include "foundation/UserDefaults.h"

#include <functional>

namespace vexlin {

// A defaults store that lives in memory only. Like the file store, it refuses
// values its file could not keep. Tests can make chosen writes fail through
// the write filter.
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<PropertyListValue> object(const QString& key) const override;
    DefaultsWriteResult set(const QString& key, const PropertyListValue& value) override;
    DefaultsWriteResult remove(const QString& key) override;
    std::vector<QString> keysWithPrefix(const QString& prefix) const override;

    const PropertyListValue::Dictionary& values() const { return values_; }

    // Called before every write with the key; a returned error fails the write.
    std::function<std::optional<QString>(const QString& key)> writeFilter;

private:
    PropertyListValue::Dictionary values_;
};

} // namespace vexlin
