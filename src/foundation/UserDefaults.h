#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/PropertyList.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vexlin {

// The outcome of a write to a defaults store. A failed write changes nothing;
// a successful one is in effect at once (and, in a store that saves later,
// reported to the write-failure observers should saving it fail).
class [[nodiscard]] DefaultsWriteResult {
public:
    static DefaultsWriteResult success() { return DefaultsWriteResult(QString()); }
    static DefaultsWriteResult failure(QString error) { return DefaultsWriteResult(std::move(error)); }
    // A failure the store has logged itself, as it logs every failing save
    // (once for each kind of failure): whoever meets it adds no line of its
    // own, so that the log tells of a full disk once, not once per change.
    static DefaultsWriteResult loggedFailure(QString error)
    {
        DefaultsWriteResult result(std::move(error));
        result.logged_ = true;
        return result;
    }

    bool ok() const { return error_.isNull(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_; }
    bool isLogged() const { return logged_; }

private:
    explicit DefaultsWriteResult(QString error)
        : error_(std::move(error))
    {
    }
    QString error_;
    bool logged_ = false;
};

// Changes a store accepted but could not save afterwards. They stay in
// effect in memory for this run; the store tries again with its next write.
struct DefaultsWriteFailure {
    QString error;
    // The keys whose latest change is not saved, in key order.
    std::vector<QString> keys;
    // The reason alone, without file names, the same for every failure of
    // its kind (an error name such as "ENOSPC"): what tells failures apart.
    QString cause;

    friend bool operator==(const DefaultsWriteFailure&, const DefaultsWriteFailure&) = default;
};

using DefaultsWriteFailureHandler = std::function<void(const DefaultsWriteFailure&)>;

// A value another program changed in the store's file, as the store took it
// in: nothing before or after means the key was absent.
struct DefaultsChange {
    QString key;
    std::optional<PropertyListValue> before;
    std::optional<PropertyListValue> after;

    friend bool operator==(const DefaultsChange&, const DefaultsChange&) = default;
};

using DefaultsChangesHandler = std::function<void(const std::vector<DefaultsChange>&)>;

// A file another program left unreadable, moved aside before the store
// saved over its place: where its bytes are and why it could not be read.
struct DefaultsSetAside {
    QString path;
    QString reason;

    friend bool operator==(const DefaultsSetAside&, const DefaultsSetAside&) = default;
};

using DefaultsSetAsideHandler = std::function<void(const DefaultsSetAside&)>;

// A change made again on another value of its key: given what is stored under
// the key (nothing when it is absent), the key's new value (nothing removes
// it). Adding to a count is one. It may run on any thread and must not touch
// anything it did not capture by value.
using DefaultsReplay = std::function<std::optional<PropertyListValue>(const std::optional<PropertyListValue>& stored)>;

// A user defaults store: typed values under string keys, one domain.
//
// The typed readers keep the kinds apart: integer() reads only integers,
// boolean() only Booleans, string() only strings. A value of another kind
// reads as missing.
//
// set() and remove() answer at once. A store that saves later (see
// FileUserDefaults) reports a save that fails after the change was accepted
// to the observers of write failures, so each owner can tell whether one of
// its keys is among them.
// The keys of the values that begin with the prefix, in key order.
std::vector<QString> keysWithPrefixIn(const PropertyListValue::Dictionary& values, const QString& prefix);

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<PropertyListValue> object(const QString& key) const = 0;
    virtual DefaultsWriteResult set(const QString& key, const PropertyListValue& value) = 0;
    virtual DefaultsWriteResult remove(const QString& key) = 0;
    // The keys that begin with the prefix, in key order. A store that cannot
    // list its keys has none.
    virtual std::vector<QString> keysWithPrefix(const QString& prefix) const;
    // Sets the key to the value, which the caller made by applying `replay`
    // to the key's value as it last heard of it. A store that others write as
    // well (its file) applies `replay` again, when it saves, to what they
    // stored under the key meanwhile, so that both changes are kept (and at
    // once, when the key took such a value that its observers have not been
    // told of yet); and it keeps such a change in effect when saving it
    // fails, saving it with the next save that works (the answer still tells
    // of the failure). A store nobody else writes sets the value.
    virtual DefaultsWriteResult update(
        const QString& key, const PropertyListValue& value, const DefaultsReplay& replay);

    // The handler runs on the main thread for every later failure, never at
    // registration. A store that saves every change before answering never
    // calls it.
    [[nodiscard]] virtual ObservationTokenPtr observeWriteFailures(DefaultsWriteFailureHandler handler);
    // Told on the main thread, after the fact, of the values another program
    // changed in a store that others can write (its file), with the keys in
    // order. A store nobody else writes never calls it.
    [[nodiscard]] virtual ObservationTokenPtr observeOutsideChanges(DefaultsChangesHandler handler);
    // Told on the main thread when a file another program left unreadable
    // was moved aside so that the store could save.
    [[nodiscard]] virtual ObservationTokenPtr observeSetAside(DefaultsSetAsideHandler handler);

    std::optional<QString> string(const QString& key) const;
    // 0 when nothing, or no integer, is stored.
    int64_t integer(const QString& key) const;
    // false when nothing, or no Boolean, is stored.
    bool boolean(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
};

} // namespace vexlin
