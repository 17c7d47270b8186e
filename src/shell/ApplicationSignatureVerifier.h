#pragma once

#include "foundation/FileUrl.h"
#include "platform/CodeSignatures.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vexlin {

// A code signature check that did not pass: the step that failed, its
// status, and what the status means when that is known.
class CodeSignatureVerificationError : public std::exception {
public:
    CodeSignatureVerificationError(QString operation, int32_t status, std::optional<QString> message);

    const QString& operation() const { return operation_; }
    int32_t status() const { return status_; }

    // "<operation> failed", then ": <message>" when there is one.
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const CodeSignatureVerificationError& a, const CodeSignatureVerificationError& b)
    {
        return a.operation_ == b.operation_ && a.status_ == b.status_ && a.message_ == b.message_;
    }

private:
    QString operation_;
    int32_t status_;
    std::optional<QString> message_;
    std::string what_;
};

class ApplicationSignatureVerifying {
public:
    virtual ~ApplicationSignatureVerifying() = default;
    // Throws CodeSignatureVerificationError.
    virtual void verify(const FileUrl& url) = 0;
};

// Reads the bundle's code signature, then checks every file against it.
class SystemApplicationSignatureVerifier final : public ApplicationSignatureVerifying {
public:
    static inline const QString kReadingOperation = QStringLiteral("Reading the code signature");
    static inline const QString kValidatingOperation = QStringLiteral("Validating the code signature");

    explicit SystemApplicationSignatureVerifier(std::shared_ptr<platform::CodeSignatures> signatures);

    void verify(const FileUrl& url) override;

private:
    std::shared_ptr<platform::CodeSignatures> signatures_;
};

} // namespace vexlin
