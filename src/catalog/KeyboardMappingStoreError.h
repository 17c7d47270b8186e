#pragma once

#include "foundation/FileUrl.h"

#include <QString>

#include <exception>
#include <string>

namespace vexlin {

// Why a letter edit was refused.
class KeyboardMappingStoreError : public std::exception {
public:
    enum class Kind { invalidLetter, invalidApplication };

    // Carries the text the caller passed.
    static KeyboardMappingStoreError invalidLetter(QString letter);
    // Carries the URL the caller passed.
    static KeyboardMappingStoreError invalidApplication(FileUrl applicationURL);

    Kind kind() const { return kind_; }
    const QString& letter() const { return letter_; }
    const FileUrl& applicationURL() const { return applicationURL_; }

    // The user-visible explanation.
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const KeyboardMappingStoreError& a, const KeyboardMappingStoreError& b)
    {
        return a.kind_ == b.kind_ && a.letter_ == b.letter_ && a.applicationURL_ == b.applicationURL_;
    }

private:
    KeyboardMappingStoreError(Kind kind, QString letter, FileUrl applicationURL);

    Kind kind_;
    QString letter_;
    FileUrl applicationURL_;
    std::string what_;
};

} // namespace vexlin
