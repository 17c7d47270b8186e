#pragma once

#include "foundation/PropertyList.h"

#include <QString>

#include <optional>

namespace vexlin {

// The outcome of a write to a defaults store. A failed write changes nothing.
class [[nodiscard]] DefaultsWriteResult {
public:
    static DefaultsWriteResult success() { return DefaultsWriteResult(QString()); }
    static DefaultsWriteResult failure(QString error) { return DefaultsWriteResult(std::move(error)); }

    bool ok() const { return error_.isNull(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_; }

private:
    explicit DefaultsWriteResult(QString error)
        : error_(std::move(error))
    {
    }
    QString error_;
};

// A user defaults store: typed values under string keys, one domain.
//
// The typed readers keep the kinds apart: integer() reads only integers,
// boolean() only Booleans, string() only strings. A value of another kind
// reads as missing.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<PropertyListValue> object(const QString& key) const = 0;
    virtual DefaultsWriteResult set(const QString& key, const PropertyListValue& value) = 0;
    virtual DefaultsWriteResult remove(const QString& key) = 0;

    std::optional<QString> string(const QString& key) const;
    // 0 when nothing, or no integer, is stored.
    int64_t integer(const QString& key) const;
    // false when nothing, or no Boolean, is stored.
    bool boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
};

} // namespace vexlin
