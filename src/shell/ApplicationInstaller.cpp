/*
 * Installs the running bundle at a chosen destination through a fixed sequence: refuse a
 * concurrent or self-targeting install, take the per-user install lock, check who may replace
 * entries of the destination folder, copy to a temporary name beside it, verify that copy's
 * signature, then move or replace it into place and launch it. The attempt helper wraps each
 * collaborator failure into a specific ApplicationInstallerError, and a failure after the copy
 * first removes the temporary copy. Once isInstalling_ is set, the failure path and the launch
 * callback both clear it and the lock through finish. The static helpers pick the destination,
 * temporary names and the running bundle's location for whoever builds the Collaborators.
 */
#include "shell/ApplicationInstaller.h"

#include "foundation/ErrorDescription.h"
#include "foundation/MainThread.h"
#include "shell/ShellLog.h"

#include <QUuid>

#include <algorithm>

namespace vexlin {

namespace {

// Runs one step and turns any exception it throws into the given failure kind, keeping the
// exception's text; an ApplicationInstallerError thrown inside is wrapped again too.
template <typename Step> void attempt(Step step, ApplicationInstallerError (*failure)(QString))
{
    try {
        step();
    } catch (...) {
        throw failure(errorDescription(std::current_exception()));
    }
}

} // namespace

// Only handed out in a shared_ptr, because launchInstalledCopy calls shared_from_this to keep the
// installer alive until the launch callback runs.
std::shared_ptr<ApplicationInstaller> ApplicationInstaller::create(Collaborators collaborators)
{
    return std::shared_ptr<ApplicationInstaller>(new ApplicationInstaller(std::move(collaborators)));
}

ApplicationInstaller::ApplicationInstaller(Collaborators collaborators)
    : collaborators_(std::move(collaborators))
{
}

ApplicationInstaller::InstallDestination ApplicationInstaller::defaultDestination(platform::FileOperations& files,
    const platform::FileSystem& fileSystem, const QString& systemApplicationsFolder, const QString& homeFolder)
{
    const QString system = standardizedPath(systemApplicationsFolder);
    const QString systemCopy = system + QStringLiteral("/Vexlin.app");
    // Why the system's folder will not do; nothing when it will.
    const auto unusable = [&]() -> std::optional<QString> {
        if (!files.isWritableDirectory(system)) {
            return QStringLiteral("it is no folder this user may write in");
        }
        if (std::optional<QString> replaceable = fileSystem.whyOthersMayReplaceEntriesOf(system)) {
            return QStringLiteral("other users could replace what is installed there (%1)").arg(*replaceable);
        }
        // An existing copy counts as the user's only when ownItemNames lists it; someone else's
        // copy sends the install to the home folder instead.
        if (files.itemExists(systemCopy)) {
            const std::vector<QString> own = files.ownItemNames(system);
            if (std::find(own.begin(), own.end(), QStringLiteral("Vexlin.app")) == own.end()) {
                return QStringLiteral("%1 belongs to another user").arg(systemCopy);
            }
        }
        return std::nullopt;
    };
    // No system folder at all is the usual case here, not worth a word.
    if (!files.itemExists(system)) {
        return {FileUrl::fromPath(standardizedPath(homeFolder + QStringLiteral("/Applications/Vexlin.app")), true), {}};
    }
    const std::optional<QString> why = unusable();
    if (!why) {
        return {FileUrl::fromPath(systemCopy, true), {}};
    }
    // E.g. "Installing in <home>/Applications rather than /Applications: it is no folder this user
    // may write in."
    const QString home = standardizedPath(homeFolder + QStringLiteral("/Applications"));
    return {FileUrl::fromPath(home + QStringLiteral("/Vexlin.app"), true),
        QStringLiteral("Installing in %1 rather than %2: %3.").arg(home, system, *why)};
}

std::function<FileUrl()> ApplicationInstaller::defaultTemporaryURLMaker(const FileUrl& destinationURL)
{
    // The folder is fixed once from the destination; each call of the returned function makes a
    // new uppercase UUID, so each call gives a new name.
    const FileUrl folder = destinationURL.deletingLastPathComponent();
    return [folder] {
        return folder.appendingPathComponent(kTemporaryNamePrefix
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".app"),
            true);
    };
}

std::optional<FileUrl> ApplicationInstaller::mainBundleURL(const QString& executablePath)
{
    // Walks up three levels and requires MacOS, Contents and a name ending in .app; for
    // "/usr/local/bin/vexlin" the parent is "bin", so the result is nothing.
    const FileUrl executable = FileUrl::fromPath(standardizedPath(executablePath), false);
    const FileUrl macOS = executable.deletingLastPathComponent();
    const FileUrl contents = macOS.deletingLastPathComponent();
    const FileUrl bundle = contents.deletingLastPathComponent();
    if (macOS.lastPathComponent() != QLatin1String("MacOS") || contents.lastPathComponent() != QLatin1String("Contents")
        || !bundle.path().endsWith(QLatin1String(".app"))) {
        return std::nullopt;
    }
    return bundle;
}

bool ApplicationInstaller::isSameBundle() const
{
    // Through links too: what matters is the folder on disk.
    const platform::FileSystem& fileSystem = *collaborators_.fileSystem;
    const std::optional<QString> source = fileSystem.canonicalPath(collaborators_.sourceURL.path());
    // An unresolvable source gives false; otherwise both resolved paths must match exactly.
    return source && source == fileSystem.canonicalPath(collaborators_.destinationURL.path());
}

void ApplicationInstaller::install(bool replacingExisting, ApplicationInstallCompletion completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Every failure below is logged and reported with its error; the plain decline further down is
    // not.
    const auto fail = [&completion](const ApplicationInstallerError& error) {
        qCWarning(lcApplication, "%s", qUtf8Printable(error.description()));
        completion(false, std::make_exception_ptr(error));
    };
    // Two installs would race for the same destination.
    if (isInstalling_) {
        fail(ApplicationInstallerError::installationFailed(
            QStringLiteral("Another installation of Vexlin is in progress.")));
        return;
    }
    const Collaborators& c = collaborators_;
    // Copying a bundle onto itself would destroy it.
    if (isSameBundle()) {
        fail(ApplicationInstallerError::installationFailed(
            QStringLiteral("Vexlin already runs from %1.").arg(c.destinationURL.path())));
        return;
    }

    // Checked before the lock and the copy, so declining costs nothing; the same answer later
    // chooses between replace and move.
    const bool destinationExisted = c.files->itemExists(c.destinationURL.path());
    if (destinationExisted && !replacingExisting) {
        // No error: the caller learns only that nothing was installed, since a copy exists and
        // replacing was not asked for.
        completion(false, nullptr);
        return;
    }

    // Another process of the user installs now: the two would race for the
    // destination, and each would take the other's copy for a stale one.
    if (c.locks) {
        platform::ProcessLockAttempt lock = c.locks->tryLock(kInstallLockName);
        // No lock and no error means another process holds it; its process id is named when the
        // attempt reports one.
        if (!lock.lock && lock.error.isNull()) {
            fail(ApplicationInstallerError::installationFailed(lock.holder
                    ? QStringLiteral("Another installation of Vexlin is in progress (process %1).").arg(*lock.holder)
                    : QStringLiteral("Another installation of Vexlin is in progress.")));
            return;
        }
        // A lock attempt that itself failed does not stop the install; it goes on unguarded.
        if (!lock.error.isNull()) {
            qCWarning(lcApplication, "Installing without the install lock: %s", qUtf8Printable(lock.error));
        }
        // Whatever lock was got is kept until finish; when it is empty, stale temporary copies are
        // left alone below.
        installLock_ = std::move(lock.lock);
    }

    // Set only after every early return, so those returns need no finish.
    isInstalling_ = true;
    if (!c.destinationNote.isEmpty()) {
        qCInfo(lcApplication, "%s", qUtf8Printable(c.destinationNote));
    }
    FileUrl temporaryURL;
    try {
        const FileUrl folder = c.destinationURL.deletingLastPathComponent();
        // Another user could swap the installed copy for a program of theirs,
        // which the user would then run as Vexlin: checked before anything
        // is made, removed or changed there.
        const auto refuseReplaceable = [&](const QString& checked) {
            if (const std::optional<QString> replaceable = c.fileSystem->whyOthersMayReplaceEntriesOf(checked)) {
                throw ApplicationInstallerError::installationFailed(
                    QStringLiteral("Other users could replace what is installed in %1 (%2).")
                        .arg(folder.path(), *replaceable));
            }
        };
        // A missing folder's parent is checked before the folder is created, and the new folder
        // after, so nothing is made under a folder others may rewrite.
        if (!c.files->itemExists(folder.path())) {
            refuseReplaceable(folder.deletingLastPathComponent().path());
            attempt([&] { c.files->createDirectory(folder.path()); }, &ApplicationInstallerError::copyFailed);
            refuseReplaceable(folder.path());
        } else {
            refuseReplaceable(folder.path());
            // Only under the lock: without it, a temporary copy could belong to an install still
            // running in another process.
            if (installLock_) {
                removeStaleCopies(folder);
            }
        }
        // Assigned before the copy so the inner catch knows what to remove.
        temporaryURL = c.makeTemporaryURL();
        try {
            attempt([&] { c.files->copyItem(c.sourceURL.path(), temporaryURL.path()); },
                &ApplicationInstallerError::copyFailed);
            attempt([&] { c.verifier->verify(temporaryURL); }, &ApplicationInstallerError::signatureVerificationFailed);
            attempt(
                [&] {
                    // An existing destination is replaced; otherwise the temporary copy is moved
                    // into place.
                    if (destinationExisted) {
                        c.files->replaceItem(c.destinationURL.path(), temporaryURL.path());
                    } else {
                        c.files->moveItem(temporaryURL.path(), c.destinationURL.path());
                    }
                },
                &ApplicationInstallerError::installationFailed);
        } catch (const ApplicationInstallerError& error) {
            // Removes the temporary copy if it is still there, turning the error into
            // operationAndCleanupFailed when that removal fails too, and passes it to the outer
            // catch.
            throw cleanedUp(temporaryURL, error);
        }
    } catch (const ApplicationInstallerError& error) {
        // Clears the flag and drops the lock before the caller hears of the failure.
        finish();
        fail(error);
        return;
    }
    qCInfo(lcApplication, "Vexlin was installed at %s.", qUtf8Printable(c.destinationURL.path()));
    // The temporary URL goes along so a failed launch can still remove any copy left behind.
    launchInstalledCopy(temporaryURL, std::move(completion));
}

void ApplicationInstaller::launchInstalledCopy(const FileUrl& temporaryURL, ApplicationInstallCompletion completion)
{
    // Keeps the installer alive while the launch is pending, since the callback uses its members.
    const std::shared_ptr<ApplicationInstaller> self = shared_from_this();
    collaborators_.launcher->launchApplication(
        collaborators_.destinationURL, [self, temporaryURL, completion](std::exception_ptr error) {
            // Cleared first, so the installer is free again whether or not the launch worked.
            self->finish();
            if (error) {
                const ApplicationInstallerError failure
                    = self->cleanedUp(temporaryURL, ApplicationInstallerError::launchFailed(errorDescription(error)));
                qCWarning(lcApplication, "%s", qUtf8Printable(failure.description()));
                completion(false, std::make_exception_ptr(failure));
                return;
            }
            // This copy is told to quit only after the installed one started, then the caller
            // hears of success.
            self->collaborators_.terminator->terminate();
            completion(true, nullptr);
        });
}

void ApplicationInstaller::finish()
{
    isInstalling_ = false;
    installLock_.reset();
}

void ApplicationInstaller::removeStaleCopies(const FileUrl& folder)
{
    // Only the user's own items are candidates: ".Vexlin-installing-<UUID>.app" is removed, while
    // "Vexlin.app" or a prefixed name without the .app suffix is kept.
    for (const QString& name : collaborators_.files->ownItemNames(folder.path())) {
        if (!name.startsWith(kTemporaryNamePrefix) || !name.endsWith(QStringLiteral(".app"))) {
            continue;
        }
        const FileUrl item = folder.appendingPathComponent(name, false);
        // A failed removal is logged and skipped, so a leftover never blocks the install.
        try {
            collaborators_.files->removeItem(item.path());
            qCInfo(lcApplication, "Removed %s, left by an interrupted install.", qUtf8Printable(item.path()));
        } catch (...) {
            qCWarning(lcApplication, "Could not remove %s, left by an interrupted install: %s",
                qUtf8Printable(item.path()), qUtf8Printable(errorDescription(std::current_exception())));
        }
    }
}

ApplicationInstallerError ApplicationInstaller::cleanedUp(
    const FileUrl& temporaryURL, const ApplicationInstallerError& error)
{
    // An empty URL means the failure came before a temporary name was made; a missing item means
    // nothing is left to remove.
    if (temporaryURL.isEmpty() || !collaborators_.files->itemExists(temporaryURL.path())) {
        return error;
    }
    try {
        collaborators_.files->removeItem(temporaryURL.path());
    } catch (...) {
        // The first failure's full description becomes the primary text, the removal's error the
        // cleanup text.
        return ApplicationInstallerError::operationAndCleanupFailed(
            error.description(), errorDescription(std::current_exception()));
    }
    return error;
}

} // namespace vexlin
