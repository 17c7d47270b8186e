#include "platform/linux/workspace/BundleProcessLauncher.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"
#include "platform/Workspace.h"
#include "platform/linux/applications/BundleExecutable.h"
#include "platform/linux/applications/BundleMarker.h"
#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/ProgramPath.h"
#include "platform/linux/files/SystemError.h"
#include "platform/linux/processes/JournalStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vexlin::platform {

namespace {

// What is installed refuses the open: it refuses every try until someone
// mends it.
[[noreturn]] void refuseBundle(QString description)
{
    //% "Repair or reinstall the application (its bundle must hold its program as an executable file), or map "
    //% "the key to another application."
    throw ApplicationOpenError(std::move(description), ApplicationOpenError::Persistence::lasting,
        qtTrId("diagnostic.workspace.repair-bundle"));
}

QString entryRemedy()
{
    //% "Correct the desktop entry or install what it runs, or map the key to another application."
    return qtTrId("diagnostic.workspace.repair-entry");
}

// The system's reasons that the next start meets again: the program is
// missing, not executable, or not a program the system can run.
bool lastsUntilMended(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ELIBBAD:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void refuseStart(const QString& program, int code)
{
    //: %1 is the file path of an application's program, %2 the system's reason.
    //% "%1 could not be started: %2."
    QString description = qtTrId("diagnostic.workspace.start-failed").arg(program, errnoText(code));
    if (lastsUntilMended(code)) {
        //% "Make sure the program is installed and executable, or map the key to another application."
        throw ApplicationOpenError(std::move(description), ApplicationOpenError::Persistence::lasting,
            qtTrId("diagnostic.workspace.repair-program"));
    }
    throw ApplicationOpenError(std::move(description));
}

// Writes the decimal digits of a positive number; returns how many. Safe
// in the started child before its exec.
size_t writeDecimal(char* out, long value)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < sizeof digits);
    for (size_t index = 0; index < count; ++index) {
        out[index] = digits[count - 1 - index];
    }
    return count;
}

// Everything the child needs, made before it starts: up to its exec the
// child shares this process's memory (see startChild) and only makes system
// calls and copies bytes.
struct SpawnPlan {
    QByteArray program;
    // The program opened where its checks found it (see SoundFile), started
    // from its descriptor; -1 to start it by its path.
    int programDescriptor = -1;
    // A script's interpreter opens it again through /dev/fd: the descriptor
    // then stays open across the exec.
    bool programIsScript = false;
    std::vector<QByteArray> arguments;
    // The working folder: the command's, or the home folder.
    QByteArray home;
    std::vector<QByteArray> environment;
    // "VEXLIN_BUNDLE=" with room for the session's digits, then the rest.
    std::vector<char> marker;
    size_t markerDigitsAt = 0;
    std::string markerRest; // ":<bundle path>"
    std::vector<char*> argv;
    std::vector<char*> envp;
    int descriptorLimit = 1024;
    // The program's standard output and error: the journal's stream, or -1
    // for /dev/null. Close-on-exec; the parent closes it once the child runs.
    int output = -1;
    // Why the child could not run the program (an errno), written by the
    // child into the memory it shares with us; 0 once it runs.
    int failure = 0;
};

SpawnPlan planSpawn(const LaunchCommand& command)
{
    SpawnPlan plan;
    plan.program = QFile::encodeName(command.program);
    for (const QString& argument : command.arguments) {
        plan.arguments.push_back(QFile::encodeName(argument));
    }
    plan.home = QFile::encodeName(command.workingDirectory.isEmpty() ? QDir::homePath() : command.workingDirectory);
    struct stat status;
    if (plan.home.isEmpty() || ::stat(plan.home.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        plan.home = "/";
    }
    const std::string_view markerName = BundleMarker::kName;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // A marker inherited from whoever started Vexlin is not this bundle's.
        if (text.size() > markerName.size() && text.substr(0, markerName.size()) == markerName
            && text[markerName.size()] == '=') {
            continue;
        }
        plan.environment.emplace_back(*entry);
    }
    plan.markerRest = ':' + QFile::encodeName(command.applicationPath).toStdString();
    plan.marker.assign(markerName.begin(), markerName.end());
    plan.marker.push_back('=');
    plan.markerDigitsAt = plan.marker.size();
    plan.marker.resize(plan.marker.size() + 24 + plan.markerRest.size() + 1, '\0');

    for (QByteArray& argument : plan.arguments) {
        plan.argv.push_back(argument.data());
    }
    plan.argv.push_back(nullptr);
    for (QByteArray& entry : plan.environment) {
        plan.envp.push_back(entry.data());
    }
    plan.envp.push_back(plan.marker.data());
    plan.envp.push_back(nullptr);

    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        plan.descriptorLimit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
    }
    return plan;
}

// The child's side, up to exec, on a stack of its own in this process's
// memory while this thread waits (see startChild). Whatever it leaves in the
// plan is ours to read once it has run the program or ended: why exec
// failed, in `failure`. It calls no allocator and takes no lock; no
// sanitizer looks at it, because its stack is not one they know of.
__attribute__((no_sanitize("address", "undefined"))) int runChild(void* argument)
{
    SpawnPlan& plan = *static_cast<SpawnPlan*>(argument);
    // A session of its own: the program outlives Vexlin and hears nothing
    // meant for it.
    ::setsid();
    // Every handler back to the default before any signal can be let in:
    // ours would run on this borrowed stack, in our memory. What Vexlin
    // ignores (SIGPIPE) the program hears again.
    struct sigaction standard { };
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Nothing to read, and what it prints goes where a desktop launcher
    // sends it: the journal when one listens, nowhere otherwise. Never
    // into Vexlin's own output.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        plan.failure = errno;
        ::_exit(127);
    }
    ::dup2(null, STDIN_FILENO);
    const int output = plan.output >= 0 ? plan.output : null;
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    if (null > STDERR_FILENO) {
        ::close(null);
    }
    if (::chdir(plan.home.constData()) != 0) {
        [[maybe_unused]] const int ignored = ::chdir("/");
    }
    // Nothing of ours beyond the standard three: the X connection, the
    // defaults writer's files, inotify descriptors.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int descriptor = 3; descriptor < plan.descriptorLimit; ++descriptor) {
            ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        }
    }
    // The marker names the session just made, whose id is this process's.
    char* cursor = plan.marker.data() + plan.markerDigitsAt;
    cursor += writeDecimal(cursor, static_cast<long>(::getpid()));
    for (const char byte : plan.markerRest) {
        *cursor++ = byte;
    }
    *cursor = '\0';

    if (plan.programDescriptor >= 0) {
        if (plan.programIsScript) {
            ::fcntl(plan.programDescriptor, F_SETFD, 0);
        }
        ::syscall(SYS_execveat, plan.programDescriptor, "", plan.argv.data(), plan.envp.data(), AT_EMPTY_PATH);
    } else {
        ::execve(plan.program.constData(), plan.argv.data(), plan.envp.data());
    }
    plan.failure = errno;
    ::_exit(127);
}

// Starts the child the way posix_spawn does, and for the same reason: a
// fork() would copy the page tables of all of Vexlin (tens of megabytes,
// milliseconds on the key's way) only for exec to throw them away. The
// child runs in our memory on a stack of its own while this thread waits,
// until it has run the program or ended. posix_spawn itself cannot serve:
// the marker must name the child's own process id, which only the child
// knows before its exec. Returns the child's id, or -1 with errno.
pid_t startChild(SpawnPlan& plan)
{
    constexpr size_t kStackSize = 256 * 1024;
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return -1;
    }
    // No handler of ours may run in the child: every signal waits until it
    // has put the defaults back (and here until it has gone its way).
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const pid_t pid
        = ::clone(runChild, static_cast<char*>(stack) + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kStackSize);
    errno = startError;
    return pid;
}

} // namespace

std::shared_ptr<BundleProcessLauncher> BundleProcessLauncher::create(
    std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries, QByteArray journalSocketPath)
{
    return std::shared_ptr<BundleProcessLauncher>(
        new BundleProcessLauncher(std::move(mainQueue), std::move(desktopEntries), std::move(journalSocketPath)));
}

BundleProcessLauncher::BundleProcessLauncher(
    std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries, QByteArray journalSocketPath)
    : mainQueue_(std::move(mainQueue))
    , desktopEntries_(std::move(desktopEntries))
    , journalSocketPath_(std::move(journalSocketPath))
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
    QString refusal;
    const std::optional<BundleExecutable> executable = BundleExecutable::locate(bundleURL, &refusal);
    if (!executable) {
        refuseBundle(refusal);
    }
    return executable->path;
}

LaunchCommand BundleProcessLauncher::command(const FileUrl& applicationURL) const
{
    return command(applicationURL, nullptr);
}

LaunchCommand BundleProcessLauncher::command(
    const FileUrl& applicationURL, std::shared_ptr<const SoundFile>* program) const
{
    if (isDesktopEntryLocation(applicationURL)) {
        const QString path = applicationURL.standardized().path();
        const InstalledDesktopEntryPtr entry = desktopEntries_ ? desktopEntries_->entryAtPath(path) : nullptr;
        if (!entry) {
            throw ApplicationOpenError(qtTrId("diagnostic.workspace.missing-bundle").arg(path),
                ApplicationOpenError::Persistence::lasting, entryRemedy());
        }
        const QString searchPath = programSearchPath();
        LaunchCommand command = [&] {
            try {
                return desktopEntryCommand(*entry, QLocale::system().uiLanguages(), searchPath);
            } catch (const ApplicationOpenError& refusal) {
                // What the entry says refuses every try alike.
                throw ApplicationOpenError::lasting(refusal, entryRemedy());
            }
        }();
        if (isInSharedFolder(*entry)) {
            // Another user may add files beside the entry: what it runs must
            // be beyond their reach, and the program that passed is the one
            // started.
            const uid_t user = ::geteuid();
            SoundFile::Refusal refusal;
            std::shared_ptr<const SoundFile> file = SoundFile::open(command.program, user, &refusal);
            std::optional<QString> reason;
            if (!file) {
                reason = refusal.reason;
            } else if (entry->application.terminal) {
                // The terminal runs the entry's program by its path.
                reason = whyOthersMayReplace(findProgram(entry->application.program(), searchPath), user);
            }
            if (reason) {
                //: %1 is the file path of a desktop entry, %2 why (in English, as the log has it).
                //% "%1 cannot be opened: it lies in a folder other users may write to, and they could change what it runs (%2)."
                throw ApplicationOpenError(
                    qtTrId("diagnostic.workspace.replaceable-entry-program").arg(entry->path, *reason),
                    ApplicationOpenError::Persistence::lasting, entryRemedy());
            }
            if (program != nullptr) {
                *program = std::move(file);
            }
        }
        return command;
    }
    QString refusal;
    std::optional<BundleExecutable> executable = BundleExecutable::locate(applicationURL, &refusal);
    if (!executable) {
        refuseBundle(refusal);
    }
    if (program != nullptr) {
        *program = std::move(executable->file);
    }
    // The program gets its own path as its only argument.
    return LaunchCommand{executable->path, {executable->path}, QString(), executable->bundlePath};
}

bool BundleProcessLauncher::isInSharedFolder(const InstalledDesktopEntry& entry)
{
    for (const QString& path : {entry.path, entry.resolvedPath()}) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && othersMayAddTo(path.left(slash))) {
            return true;
        }
    }
    return false;
}

int64_t BundleProcessLauncher::launch(const FileUrl& bundleURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::shared_ptr<const SoundFile> program;
    const LaunchCommand started = command(bundleURL, &program);
    SpawnPlan plan = planSpawn(started);
    if (program) {
        plan.programDescriptor = program->descriptor();
        plan.programIsScript = program->isScript();
    }

    // Under the program's own name, as `journalctl -t <name>` finds it.
    plan.output = JournalStream::open(QFile::encodeName(QFileInfo(started.program).fileName()), journalSocketPath_);
    // Returns once the program runs, or once the child has given up.
    const pid_t pid = startChild(plan);
    const int startError = errno;
    if (plan.output >= 0) {
        ::close(plan.output);
    }
    if (pid < 0) {
        refuseStart(started.program, startError);
    }
    if (plan.failure != 0) {
        ::waitpid(pid, nullptr, 0);
        refuseStart(started.program, plan.failure);
    }
    qCInfo(lcAppSwitching) << "Started" << started.program << "as process" << pid;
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
