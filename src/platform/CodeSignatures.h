#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vexlin::platform {

// The statuses of a code signature check; 0 is success. Our own numbers.
enum CodeSignatureStatus : int32_t {
    kCodeSignatureValid = 0,
    kCodeSignatureBundleMissing = 1,
    kCodeSignatureMissing = 2,
    kCodeSignatureUnreadable = 3,
    kCodeSignatureFileMissing = 4,
    kCodeSignatureFileModified = 5,
    kCodeSignatureFileAdded = 6,
    kCodeSignatureFileUnreadable = 7,
    kCodeSignatureUnsupported = 8,
};

// A bundle with its code signature read, ready to be checked.
class StaticCode {
public:
    virtual ~StaticCode() = default;
    virtual QString bundlePath() const = 0;
};

// Application bundles' code signatures: what the bundle's files must be.
// A signature shows that the bundle is whole and unchanged since it was
// built, not who built it.
class CodeSignatures {
public:
    virtual ~CodeSignatures() = default;

    // Reads the signature of the bundle at the path: 0 with the code, or
    // another status and no code.
    virtual int32_t createStaticCode(const QString& bundlePath, std::shared_ptr<const StaticCode>& code) = 0;
    // Checks every file of the bundle against its signature: 0 when they
    // match exactly, nothing missing, changed or added.
    virtual int32_t checkValidity(const StaticCode& code) = 0;
    // What a status means, when it is known.
    virtual std::optional<QString> errorMessage(int32_t status) = 0;
};

} // namespace vexlin::platform
