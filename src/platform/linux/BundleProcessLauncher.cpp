#include "platform/linux/BundleProcessLauncher.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/PropertyList.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlin::platform {

namespace {

[[noreturn]] void refuseOpen(QString description)
{
    throw ApplicationOpenError(std::move(description));
}

// Contents/MacOS/<name> must stay inside Contents/MacOS: a name with a slash
// or a NUL, or one that is "." or "..", is no file name there.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::shared_ptr<BundleProcessLauncher> BundleProcessLauncher::create(std::shared_ptr<MainQueue> mainQueue)
{
    return std::shared_ptr<BundleProcessLauncher>(new BundleProcessLauncher(std::move(mainQueue)));
}

BundleProcessLauncher::BundleProcessLauncher(std::shared_ptr<MainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue))
{
}

BundleProcessLauncher::~BundleProcessLauncher()
{
    if (pollHandle_) {
        pollHandle_->cancel();
    }
    for (auto& [pid, child] : children_) {
        child.notifier.reset();
        if (child.descriptor >= 0) {
            ::close(child.descriptor);
        }
    }
}

QString BundleProcessLauncher::executablePath(const FileUrl& bundleURL)
{
    const QString bundle = bundleURL.standardized().path();
    struct stat status;
    if (!bundleURL.isFileUrl() || bundle.isEmpty() || ::stat(QFile::encodeName(bundle).constData(), &status) != 0
        || !S_ISDIR(status.st_mode)) {
        //: %1 is the file path of an application bundle.
        //% "%1 cannot be opened: there is no application there."
        refuseOpen(qtTrId("diagnostic.workspace.missing-bundle").arg(bundle));
    }

    const PropertyList::ParseResult info
        = PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"), PropertyList::kMaximumBundleFileSize);
    const PropertyListValue* named = info.value ? info.value->member(QStringLiteral("CFBundleExecutable")) : nullptr;
    const QString* name = named != nullptr ? named->asString() : nullptr;
    if (name == nullptr || name->isEmpty()) {
        //: %1 is the file path of an application bundle.
        //% "%1 cannot be opened: its Info.plist names no program to run."
        refuseOpen(qtTrId("diagnostic.workspace.no-executable").arg(bundle));
    }
    if (!isPlainFileName(*name)) {
        //: %1 is the file path of an application bundle, %2 the program name its Info.plist gives.
        //% "%1 cannot be opened: its Info.plist names the program “%2”, which is not a file in Contents/MacOS."
        refuseOpen(qtTrId("diagnostic.workspace.unsafe-executable").arg(bundle, *name));
    }

    const QString path = bundle + QStringLiteral("/Contents/MacOS/") + *name;
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &status) != 0) {
        //: %1 is the file path of an application bundle, %2 the file path of its program.
        //% "%1 cannot be opened: its program %2 is missing."
        refuseOpen(qtTrId("diagnostic.workspace.missing-executable").arg(bundle, path));
    }
    if (!S_ISREG(status.st_mode) || ::access(encoded.constData(), X_OK) != 0) {
        //: %1 is the file path of an application bundle, %2 the file path of its program.
        //% "%1 cannot be opened: its program %2 is not an executable file."
        refuseOpen(qtTrId("diagnostic.workspace.not-executable").arg(bundle, path));
    }
    return path;
}

int64_t BundleProcessLauncher::launch(const FileUrl& bundleURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QString path = executablePath(bundleURL);
    QByteArray program = QFile::encodeName(path);
    QByteArray home = QFile::encodeName(QDir::homePath());
    struct stat status;
    if (home.isEmpty() || ::stat(home.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        home = "/";
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing of ours beyond the standard three: the X connection, the
    // defaults writer's files, inotify descriptors.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, home.constData());

    // Default handling of every signal, none blocked, a session of its own:
    // the application outlives Vexlin and hears nothing meant for it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn reports a failed exec itself (the child runs on our memory
    // until the exec), with its error number.
    const int failure = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) {
        //: %1 is the file path of an application's program, %2 the system's reason.
        //% "%1 could not be started: %2."
        refuseOpen(qtTrId("diagnostic.workspace.start-failed").arg(path, errnoText(failure)));
    }
    qCInfo(lcAppSwitching) << "Started" << path << "as process" << pid;
    watch(pid);
    return pid;
}

void BundleProcessLauncher::watch(int64_t processIdentifier)
{
    Child& child = children_[processIdentifier];
    child.descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processIdentifier), 0));
    if (child.descriptor < 0) {
        schedulePoll();
        return;
    }
    ::fcntl(child.descriptor, F_SETFD, FD_CLOEXEC);
    child.notifier = std::make_unique<QSocketNotifier>(child.descriptor, QSocketNotifier::Read);
    QObject::connect(child.notifier.get(), &QSocketNotifier::activated, [weak = weak_from_this(), processIdentifier] {
        if (const auto self = weak.lock()) {
            self->reap(processIdentifier);
        }
    });
}

void BundleProcessLauncher::schedulePoll()
{
    if (pollHandle_ && !pollHandle_->isCancelled()) {
        return;
    }
    pollHandle_ = mainQueue_->postAfter(kReapPollInterval, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->pollHandle_.reset();
        std::vector<int64_t> polled;
        for (const auto& [pid, child] : self->children_) {
            if (child.descriptor < 0) {
                polled.push_back(pid);
            }
        }
        for (const int64_t pid : polled) {
            self->reap(pid);
        }
        for (const auto& [pid, child] : self->children_) {
            if (child.descriptor < 0) {
                self->schedulePoll();
                break;
            }
        }
    });
}

void BundleProcessLauncher::reap(int64_t processIdentifier)
{
    const auto found = children_.find(processIdentifier);
    if (found == children_.end()) {
        return;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(processIdentifier), &status, WNOHANG);
    if (reaped == 0 || (reaped < 0 && errno == EINTR)) {
        return; // still running
    }
    std::optional<int> exitStatus;
    if (reaped == static_cast<pid_t>(processIdentifier)) {
        exitStatus = status;
    }
    Child child = std::move(found->second);
    children_.erase(found);
    child.notifier.reset();
    if (child.descriptor >= 0) {
        ::close(child.descriptor);
    }
    for (const auto& [id, handler] : child.exitHandlers) {
        try {
            (*handler)(exitStatus);
        } catch (const std::exception& exception) {
            qCCritical(lcAppSwitching) << "A handler of an ended application failed:" << exception.what();
        }
    }
}

ObservationTokenPtr BundleProcessLauncher::observeExit(int64_t processIdentifier, ExitHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto found = children_.find(processIdentifier);
    if (found == children_.end()) {
        return ObservationToken::make({});
    }
    const uint64_t id = nextHandlerId_++;
    found->second.exitHandlers.emplace(id, std::make_shared<ExitHandler>(std::move(handler)));
    return ObservationToken::make([weak = weak_from_this(), processIdentifier, id] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (const auto child = self->children_.find(processIdentifier); child != self->children_.end()) {
            child->second.exitHandlers.erase(id);
        }
    });
}

} // namespace vexlin::platform
