#pragma once

#include "foundation/FileUrl.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLocks.h"
#include "settings/ApplicationInstalling.h"
#include "shell/ApplicationInstallerError.h"
#include "shell/ApplicationSignatureVerifier.h"
#include "shell/CurrentApplicationTerminator.h"
#include "shell/InstalledApplicationLauncher.h"

#include <functional>
#include <memory>

namespace vexlin {

// Copies the running bundle beside the install location, checks the copy's
// code signature, puts it in place (replacing an installed copy only when
// asked), starts it and quits this copy. The destination is never touched
// before the copy has been checked. One install at a time, also among the
// user's processes (a lock); holding it, the installer first removes the
// user's copies that interrupted installs left beside the destination.
class ApplicationInstaller final : public ApplicationInstalling,
                                   public std::enable_shared_from_this<ApplicationInstaller> {
public:
    struct Collaborators {
        FileUrl sourceURL;
        FileUrl destinationURL;
        // Where the copy is made before it is checked; beside the
        // destination, so that putting it in place is a rename.
        std::function<FileUrl()> makeTemporaryURL;
        std::shared_ptr<platform::FileOperations> files;
        // Where the source and the destination really are, links followed.
        std::shared_ptr<platform::FileSystem> fileSystem;
        std::shared_ptr<ApplicationSignatureVerifying> verifier;
        std::shared_ptr<InstalledApplicationLaunching> launcher;
        std::shared_ptr<CurrentApplicationTerminating> terminator;
        // Keeps installs of the user's processes apart; null: none.
        std::shared_ptr<platform::ProcessLocks> locks;
        // Logged when an install begins: why the destination is not the
        // system's application folder (InstallDestination::note).
        QString destinationNote = {};
    };

    // Where an install goes.
    struct InstallDestination {
        FileUrl url;
        // One line naming why the system's application folder is not used
        // and where Vexlin goes instead; empty when it is used or there is
        // none.
        QString note;
    };

    // The lock an install holds while it runs.
    static inline const QString kInstallLockName = QStringLiteral("install");
    // The start of the temporary copy's name.
    static inline const QString kTemporaryNamePrefix = QStringLiteral(".Vexlin-installing-");

    static std::shared_ptr<ApplicationInstaller> create(Collaborators collaborators);

    void install(bool replacingExisting, ApplicationInstallCompletion completion) override;

    bool isInstalling() const { return isInstalling_; }
    const Collaborators& collaborators() const { return collaborators_; }

    // "/Applications/Vexlin.app" when that folder exists, the user may write
    // in it, no other user could replace what is installed there and any
    // Vexlin.app there is the user's own; otherwise
    // "<home>/Applications/Vexlin.app". Another user's copy is never taken
    // over, and one in a shared folder (mode 1777) could not be.
    static InstallDestination defaultDestination(platform::FileOperations& files,
        const platform::FileSystem& fileSystem, const QString& systemApplicationsFolder, const QString& homeFolder);
    // ".Vexlin-installing-<UUID>.app" in the destination's folder, fresh
    // for every call.
    static std::function<FileUrl()> defaultTemporaryURLMaker(const FileUrl& destinationURL);
    // The bundle holding the running executable, an absolute path
    // (…/Vexlin.app for …/Vexlin.app/Contents/MacOS/Vexlin), or nothing
    // outside a bundle.
    static std::optional<FileUrl> mainBundleURL(const QString& executablePath);

private:
    explicit ApplicationInstaller(Collaborators collaborators);

    bool isSameBundle() const;
    // Removes the temporary copy when it is there; the error to throw for E.
    ApplicationInstallerError cleanedUp(const FileUrl& temporaryURL, const ApplicationInstallerError& error);
    void launchInstalledCopy(const FileUrl& temporaryURL, ApplicationInstallCompletion completion);
    // Copies of ours that no install is making any more.
    void removeStaleCopies(const FileUrl& folder);
    void finish();

    Collaborators collaborators_;
    bool isInstalling_ = false;
    std::unique_ptr<platform::HeldProcessLock> installLock_;
};

} // namespace vexlin
