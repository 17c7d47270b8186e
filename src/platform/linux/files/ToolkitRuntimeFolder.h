#pragma once

#include <QByteArray>
#include <QString>

namespace vexlin::platform {

// Qt looks into its runtime folder ($XDG_RUNTIME_DIR) while it makes its
// application, and where no login session set one, it says so first thing in
// every log and on the terminal of every install. Where the variable is unset
// or empty, this lends Qt a folder while it lives: the one Qt would fall back
// to itself, made private (mode 0700) when missing and lent only when it is
// the user's own folder, not a link, open to nobody else; a folder another
// user made is never lent. Its end puts the variable back as it was, so that
// Vexlin's instance lock and the programs it starts see the session as it is.
class ToolkitRuntimeFolder final {
public:
    explicit ToolkitRuntimeFolder(const QString& folder = standardFolder());
    ~ToolkitRuntimeFolder();

    ToolkitRuntimeFolder(const ToolkitRuntimeFolder&) = delete;
    ToolkitRuntimeFolder& operator=(const ToolkitRuntimeFolder&) = delete;

    // Whether the variable names the folder until this ends.
    bool isLent() const { return lent_; }

    // "runtime-<user name>" in the temporary folder ($TMPDIR or /tmp), as Qt
    // names its own.
    static QString standardFolder();

private:
    bool lent_ = false;
    bool wasSet_ = false;
    QByteArray previous_;
};

} // namespace vexlin::platform
