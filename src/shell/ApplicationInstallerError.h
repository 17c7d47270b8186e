#pragma once

#include <QString>

#include <exception>
#include <string>

namespace vexlin {

// Why installing Vexlin into the Applications folder failed. Each case
// carries the text of the error behind it; the description is ready to show
// (plain English, not localized).
class ApplicationInstallerError : public std::exception {
public:
    enum class Kind {
        copyFailed,
        signatureVerificationFailed,
        installationFailed,
        launchFailed,
        cleanupFailed,
        operationAndCleanupFailed,
    };

    static ApplicationInstallerError copyFailed(QString text) { return {Kind::copyFailed, std::move(text), {}}; }
    static ApplicationInstallerError signatureVerificationFailed(QString text)
    {
        return {Kind::signatureVerificationFailed, std::move(text), {}};
    }
    static ApplicationInstallerError installationFailed(QString text)
    {
        return {Kind::installationFailed, std::move(text), {}};
    }
    static ApplicationInstallerError launchFailed(QString text) { return {Kind::launchFailed, std::move(text), {}}; }
    static ApplicationInstallerError cleanupFailed(QString text) { return {Kind::cleanupFailed, std::move(text), {}}; }
    // `primary` is the full description of the first failure.
    static ApplicationInstallerError operationAndCleanupFailed(QString primary, QString cleanup)
    {
        return {Kind::operationAndCleanupFailed, std::move(primary), std::move(cleanup)};
    }

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    // Set for operationAndCleanupFailed only.
    const QString& cleanupText() const { return cleanupText_; }

    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const ApplicationInstallerError& a, const ApplicationInstallerError& b)
    {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.cleanupText_ == b.cleanupText_;
    }

private:
    ApplicationInstallerError(Kind kind, QString text, QString cleanupText);

    Kind kind_;
    QString text_;
    QString cleanupText_;
    std::string what_;
};

} // namespace vexlin
