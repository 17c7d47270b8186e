#pragma once

// The stored form of the letter mappings: one JSON array under
// "letterMappings.v1" in the user defaults store, read with normalisation and
// set aside (never deleted) when it cannot be read.

#include "foundation/FileUrl.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlin {

class ConfigurationFailureReporting;

// One stored letter.
struct LetterMappingRecord {
    QString letter;
    QString bundleIdentifier;
    QString displayName;
    FileUrl lastKnownURL;
    // Where the catalog last found the application, when that differs from
    // lastKnownURL.
    std::optional<FileUrl> catalogResolvedURL;

    // Texts compare as Unicode text, URLs by their complete text.
    friend bool operator==(const LetterMappingRecord& a, const LetterMappingRecord& b);
};

using LetterMappingRecords = std::map<QChar, LetterMappingRecord>;

// Where the letter data lives. Writes report their failure; they never throw.
class MappingDataPersisting {
public:
    virtual ~MappingDataPersisting() = default;

    // The value stored under "letterMappings.v1" as it is, or nothing. Only
    // data can be read as mappings; any other kind counts as unreadable.
    virtual std::optional<PropertyListValue> readMappingValue() const = 0;
    virtual DefaultsWriteResult writeMappingData(const QByteArray& data) = 0;
    // Sets an unreadable value aside under a backup key, unchanged.
    virtual DefaultsWriteResult writeBackup(const QString& key, const PropertyListValue& value) = 0;
};

// The letter data in one user defaults store.
class UserDefaultsMappingPersistence final : public MappingDataPersisting {
public:
    explicit UserDefaultsMappingPersistence(std::shared_ptr<UserDefaults> defaults);

    std::optional<PropertyListValue> readMappingValue() const override;
    DefaultsWriteResult writeMappingData(const QByteArray& data) override;
    DefaultsWriteResult writeBackup(const QString& key, const PropertyListValue& value) override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// A stored record that normalisation refuses. Never shown: it makes the stored
// value count as unreadable.
class PersistenceFormatError : public std::exception {
public:
    enum class Kind { invalidRecord };

    static PersistenceFormatError invalidRecord() { return PersistenceFormatError(); }

    Kind kind() const { return Kind::invalidRecord; }
    const char* what() const noexcept override { return "invalid letter mapping record"; }

    friend bool operator==(const PersistenceFormatError&, const PersistenceFormatError&) { return true; }

private:
    PersistenceFormatError() = default;
};

// Why the letter mappings could not be saved: they could not be encoded, or
// the defaults store refused the write. The description is shown to the user.
class MappingPersistenceError : public std::exception {
public:
    enum class Kind { encodingFailed, writeFailed };

    static MappingPersistenceError encodingFailed(QString message)
    {
        return MappingPersistenceError(Kind::encodingFailed, std::move(message));
    }
    static MappingPersistenceError writeFailed(QString message)
    {
        return MappingPersistenceError(Kind::writeFailed, std::move(message));
    }

    Kind kind() const { return kind_; }
    QString description() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const MappingPersistenceError& a, const MappingPersistenceError& b)
    {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    MappingPersistenceError(Kind kind, QString message);

    Kind kind_;
    QString message_;
    std::string what_;
};

// Why unreadable letter data could not be set aside.
class MappingQuarantineError : public std::exception {
public:
    enum class Kind { backupFailed, resetFailed };

    static MappingQuarantineError backupFailed(QString message)
    {
        return MappingQuarantineError(Kind::backupFailed, std::move(message));
    }
    static MappingQuarantineError resetFailed(QString message)
    {
        return MappingQuarantineError(Kind::resetFailed, std::move(message));
    }

    Kind kind() const { return kind_; }
    QString description() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const MappingQuarantineError& a, const MappingQuarantineError& b)
    {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    MappingQuarantineError(Kind kind, QString message);

    Kind kind_;
    QString message_;
    std::string what_;
};

namespace LetterMappingPersistence {

inline constexpr const char* kStorageKey = "letterMappings.v1";
inline constexpr const char* kBackupKeyPrefix = "letterMappings.v1.corrupt.";
// Stored data larger than this is not read: no real set of 26 letters comes
// near it.
inline constexpr qsizetype kMaximumDataSize = 1024 * 1024;

// The JSON array, compact, in the given order. Throws MappingPersistenceError
// (encodingFailed), also when the result would be larger than decode()
// accepts.
QByteArray encode(const std::vector<LetterMappingRecord>& records);

// The records of a JSON array, or nothing when the bytes are not such an
// array of well-formed records (wrong types, missing members, a last-known
// location that does not parse, oversized data). A catalog location that does
// not parse comes back as an empty URL, which normalisation drops.
std::optional<std::vector<LetterMappingRecord>> decode(const QByteArray& data);

// The normal form of one record. Throws PersistenceFormatError.
LetterMappingRecord normalizedRecord(const LetterMappingRecord& record);

// Every record normalised, sorted, and reduced to one record per letter and
// one letter per application. Throws PersistenceFormatError when any record
// is refused.
std::vector<LetterMappingRecord> normalizedRecords(const std::vector<LetterMappingRecord>& records);

// "letterMappings.v1.corrupt." followed by the milliseconds since 1970.
QString backupKey(const QDateTime& time);

// Reads the stored letters: normalises them (saving a changed normal form),
// or sets unreadable data aside. Never fails; reports what the user must know.
LetterMappingRecords load(MappingDataPersisting& persistence, ConfigurationFailureReporting& reporter,
    const std::function<QDateTime()>& clock);

// Writes the letters in ascending order. Throws MappingPersistenceError.
void save(MappingDataPersisting& persistence, const LetterMappingRecords& records);

// Copies an unreadable value aside under the backup key for the given time,
// resets the stored letters to "[]" and reports the outcome. Always returns
// no letters.
LetterMappingRecords quarantine(MappingDataPersisting& persistence, ConfigurationFailureReporting& reporter,
    const PropertyListValue& unreadable, const QDateTime& time);

} // namespace LetterMappingPersistence

} // namespace vexlin
