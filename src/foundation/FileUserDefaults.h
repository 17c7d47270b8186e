#pragma once

#include "foundation/UserDefaults.h"

namespace vexlin {

// A defaults domain kept as one XML property list file.
//
// The file is read once, when the store is made. A file that cannot be read
// as a dictionary is moved aside (its name plus ".corrupt." and a millisecond
// timestamp) and the store starts empty. Every write replaces the file
// atomically (temporary file, fsync, rename); a write that fails leaves both
// the file and the values in memory as they were, and is logged and returned.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(QString filePath);

    // "$XDG_CONFIG_HOME/vexlin/Preferences" (or its usual fallback).
    static QString preferencesDirectory();
    // The file of a domain in the preferences directory.
    static QString domainFilePath(const QString& domain);

    std::optional<PropertyListValue> object(const QString& key) const override;
    DefaultsWriteResult set(const QString& key, const PropertyListValue& value) override;
    DefaultsWriteResult remove(const QString& key) override;

    const QString& filePath() const { return filePath_; }
    // Where an unreadable file was moved at load, if that happened.
    const QString& setAsidePath() const { return setAsidePath_; }

    // Largest file the store reads.
    static constexpr qint64 kMaximumFileSize = PropertyList::kMaximumDomainFileSize;

private:
    void load();
    DefaultsWriteResult write(const PropertyListValue::Dictionary& values);

    QString filePath_;
    QString setAsidePath_;
    PropertyListValue::Dictionary values_;
};

// Writes bytes to a file atomically: a temporary file beside it, fsync,
// rename over the target, fsync of the folder. Returns an error text, or a
// null string on success.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace vexlin
