/*
 * Builds the text shown for each installer failure: a fixed lead-in per kind followed by the
 * underlying error's text, computed once at construction and served by what().
 */
#include "shell/ApplicationInstallerError.h"

namespace vexlin {

ApplicationInstallerError::ApplicationInstallerError(Kind kind, QString text, QString cleanupText)
    : kind_(kind)
    , text_(std::move(text))
    , cleanupText_(std::move(cleanupText))
{
    // Stored so what() can return a pointer that stays valid as long as the error lives.
    what_ = description().toStdString();
}

QString ApplicationInstallerError::description() const
{
    switch (kind_) {
    case Kind::copyFailed:
        return QStringLiteral("Could not copy Vexlin to Applications: ") + text_;
    case Kind::signatureVerificationFailed:
        return QStringLiteral("The copied Vexlin app could not be verified: ") + text_;
    case Kind::installationFailed:
        return QStringLiteral("Could not install Vexlin in Applications: ") + text_;
    case Kind::launchFailed:
        return QStringLiteral("Vexlin was installed, but could not be launched: ") + text_;
    case Kind::cleanupFailed:
        return QStringLiteral("Could not clean up the temporary Vexlin copy: ") + text_;
    case Kind::operationAndCleanupFailed:
        break;
    }
    // Only operationAndCleanupFailed gets here: text_ already holds the first failure's full
    // description, e.g. "Could not copy Vexlin to Applications: X Cleanup also failed: Y".
    return text_ + QStringLiteral(" Cleanup also failed: ") + cleanupText_;
}

} // namespace vexlin
