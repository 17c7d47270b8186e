/*
 * Keeps the list of running applications by following the client windows' owning processes: each
 * owner is read once from the proc folder (executable link, environment marker, session) and
 * matched, through applicationOfProcess(), to a bundle or a desktop entry. update() runs the steps
 * in a fixed order (catalog, windows, entries, new keys, entry maps, classification), compares
 * each process's application with what it had before, and only then tells observers how many
 * terminated and launched. Processes started here through noteStartedProcess() are kept even
 * without windows until their exit watch or a check of their executable link finds them gone.
 * Desktop entries claim program paths and window classes in identifier order, and those claims are
 * patched rather than rebuilt when entries change. Main thread only, and a call to update() during
 * an update is folded into another pass of the running one.
 */
#include "platform/linux/workspace/DisplayRunningApplications.h"

#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"
#include "platform/BundleInfoPlist.h"
#include "platform/linux/applications/BundleMarker.h"
#include "platform/linux/files/EventLoopDescriptor.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/processes/ProcStat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <deque>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// Where the symbolic links in the bundle's Contents/MacOS lead, their links
// resolved: the programs its executable could link to. A look at the
// folder's names and their kinds, without opening any file of the bundle; a
// bundle without a link there links to no program.
std::vector<std::string> programsLinkedFrom(const QString& bundlePath)
{
    // The encoded folder path is kept so that each entry's path can be built from it without
    // encoding again.
    const QByteArray macOS = QFile::encodeName(bundlePath + QStringLiteral("/Contents/MacOS"));
    DIR* folder = ::opendir(macOS.constData());
    if (folder == nullptr) {
        return {};
    }
    std::vector<std::string> programs;
    while (const dirent* entry = ::readdir(folder)) {
        // Some file systems leave d_type as DT_UNKNOWN; those entries are checked with lstat below
        // instead of being dropped.
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        const QByteArray path = macOS + '/' + entry->d_name;
        struct stat status { };
        if (entry->d_type == DT_UNKNOWN && (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))) {
            continue;
        }
        char resolved[PATH_MAX];
        // realpath resolves every link in the chain; a dangling link fails here and is skipped, so
        // only existing targets are returned. Two links to one program yield that program twice.
        if (::realpath(path.constData(), resolved) != nullptr) {
            programs.emplace_back(resolved);
        }
    }
    ::closedir(folder);
    return programs;
}

// "<root>/<pid>/<name>".
std::string procPath(const std::string& root, int64_t pid, const char* name)
{
    char tail[64];
    // The tail holds a slash, at most 20 digits, a slash and one of the short names used here
    // ("exe", "environ", "task"), well under 64 bytes.
    std::snprintf(tail, sizeof tail, "/%lld/%s", static_cast<long long>(pid), name);
    return root + tail;
}

// The process's executable path from its exe link; readlink does not terminate the text, so its
// length comes from the returned count.
std::optional<std::string> readExecutableLink(const std::string& root, int64_t pid)
{
    std::array<char, PATH_MAX> buffer;
    const std::string path = procPath(root, pid, "exe");
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // Processes of other users and zombies have no readable link; a full
    // buffer means the target was cut short.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// Environments are a few kilobytes; the marker is looked for in the first
// megabyte only.
constexpr size_t kMaximumEnvironmentSize = 1 << 20;

// /proc/<pid>/environ, read into the buffer; nothing when it cannot be read
// (another user's process).
std::optional<std::string_view> readEnvironment(const std::string& root, int64_t pid, std::vector<char>& buffer)
{
    // Close-on-exec keeps this descriptor out of any program started while it is open.
    const std::string path = procPath(root, pid, "environ");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    size_t length = 0;
    for (;;) {
        // Grows the buffer in 16 KiB steps; the buffer is the caller's, reused across processes,
        // so its grown size is kept for the next read.
        if (buffer.size() < length + 16384) {
            buffer.resize(length + 16384);
        }
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        // Ends at end of file or on a read error; what was read until then is still returned.
        if (got <= 0) {
            break;
        }
        length += static_cast<size_t>(got);
        // Checked after each read, so the length may pass the limit by up to one step: for example
        // 1,040,000 bytes read plus a 16,384 byte step gives 1,056,384.
        if (length >= kMaximumEnvironmentSize) {
            break;
        }
    }
    ::close(fd);
    // The view points into the caller's buffer and is valid only until that buffer is resized or
    // read into again.
    return std::string_view(buffer.data(), length);
}

// The processes a process started, as the kernel lists them under each of
// its threads (/proc/<pid>/task/<tid>/children).
std::vector<int64_t> childrenOf(const std::string& root, int64_t pid)
{
    std::vector<int64_t> children;
    const std::string tasks = procPath(root, pid, "task");
    DIR* folder = ::opendir(tasks.c_str());
    // A process that is gone or unreadable has no task folder and so no children.
    if (folder == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(folder)) {
        // Only thread identifiers are numeric; this skips "." and "..".
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = tasks + '/' + entry->d_name + "/children";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // "123 456 " and so on.
        std::array<char, 4096> buffer;
        int64_t number = 0;
        bool inNumber = false;
        for (ssize_t got = 0; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t index = 0; index < got; ++index) {
                const char c = buffer[static_cast<size_t>(index)];
                // The bound keeps number * 10 + digit from overflowing int64_t.
                if (c >= '0' && c <= '9' && number < INT64_MAX / 10 - 9) {
                    number = number * 10 + (c - '0');
                    inNumber = true;
                } else {
                    // A separator ends a number; zero and empty runs are never taken as children.
                    // For "123 456 " this yields 123 and 456.
                    if (inNumber && number > 0) {
                        children.push_back(number);
                    }
                    number = 0;
                    inNumber = false;
                }
            }
        }
        // A last number with no separator after it is still taken.
        if (inNumber && number > 0) {
            children.push_back(number);
        }
        ::close(fd);
    }
    ::closedir(folder);
    return children;
}

// The file a desktop entry is read from, its links resolved.
const QString& fileOfEntry(const InstalledDesktopEntry& entry)
{
    // An entry with no resolved path is read from its own path.
    return entry.resolvedPath().isEmpty() ? entry.path : entry.resolvedPath();
}

std::string applicationPathOf(const InstalledDesktopEntry& entry)
{
    // The entry's file in the encoded byte form used as a key in the program maps and in the
    // bundle cache.
    return QFile::encodeName(fileOfEntry(entry)).toStdString();
}

QString decodedPath(std::string_view bytes)
{
    // The inverse of QFile::encodeName, turning bytes read from the proc folder back into a path.
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<QString> entryWindowClass(const InstalledDesktopEntry& entry)
{
    // The window class an entry names, if it names one.
    return entry.application.startupWMClass();
}

std::optional<QString> entryProgram(const InstalledDesktopEntry& entry)
{
    // An entry whose program could not be resolved claims no program key.
    if (entry.resolvedProgram.isEmpty()) {
        return std::nullopt;
    }
    return entry.resolvedProgram;
}

bool identifierBefore(const InstalledDesktopEntryPtr& a, const InstalledDesktopEntryPtr& b)
{
    return a->identifier < b->identifier;
}

// The entry joins the claims of a key, in identifier order.
void addClaim(std::vector<InstalledDesktopEntryPtr>& claims, const InstalledDesktopEntryPtr& entry)
{
    // upper_bound puts the entry after any with an equal identifier, so an entry already there
    // keeps its place at the front.
    claims.insert(std::upper_bound(claims.begin(), claims.end(), entry, identifierBefore), entry);
}

} // namespace

std::shared_ptr<DisplayRunningApplications> DisplayRunningApplications::create(
    std::shared_ptr<ClientWindowOwners> windows, QString procRoot)
{
    // The object must be owned by a shared_ptr before observing, since the handlers hold only weak
    // references to it.
    auto list = std::shared_ptr<DisplayRunningApplications>(
        new DisplayRunningApplications(std::move(windows), std::move(procRoot)));
    if (list->windows_) {
        // Changes of window owners trigger an update; the weak reference lets the list be
        // destroyed while the observation still exists.
        list->ownersObservation_ = list->windows_->observeOwners([weak = std::weak_ptr(list)] {
            if (const auto self = weak.lock()) {
                self->update();
            }
        });
    }
    return list;
}

DisplayRunningApplications::DisplayRunningApplications(std::shared_ptr<ClientWindowOwners> windows, QString procRoot)
    : windows_(std::move(windows))
    , procRoot_(QFile::encodeName(procRoot).toStdString())
{
    // Process descriptors name this system's processes, not a folder's.
    if (procRoot_ == "/proc") {
        // Other roots (a folder standing in for the proc folder) get no exit watch unless one is
        // set with setExitWatch().
        exitWatch_ = processDescriptorExitWatch();
    }
}

DisplayRunningApplications::~DisplayRunningApplications()
{
    // Ends every observation so that no handler can call into the object once it is gone.
    endObservation(ownersObservation_);
    endObservation(desktopEntriesChanges_);
    for (auto& [pid, process] : processes_) {
        endObservation(process.exitWatch);
    }
}

DisplayRunningApplications::ExitWatch DisplayRunningApplications::processDescriptorExitWatch()
{
    // Probed once per process run: opening a process descriptor for Vexlin's own process tells
    // whether the kernel supports pidfd_open.
    static const bool supported = [] {
        const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
        if (descriptor < 0) {
            return false;
        }
        ::close(descriptor);
        return true;
    }();
    if (!supported) {
        return {};
    }
    // Each call opens a descriptor for the given process; nullptr when the process is already
    // gone, and then no end is ever told.
    return [](int64_t processIdentifier, std::function<void()> ended) -> ObservationTokenPtr {
        const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processIdentifier), 0));
        if (descriptor < 0) {
            return nullptr;
        }
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        auto watch = std::make_shared<EventLoopDescriptor>();
        auto call = std::make_shared<std::function<void()>>(std::move(ended));
        *watch = EventLoopDescriptor(
            descriptor, QSocketNotifier::Read, [weakWatch = std::weak_ptr<EventLoopDescriptor>(watch), call] {
                // The descriptor stays readable once the process ended: told once.
                if (const auto strong = weakWatch.lock()) {
                    strong->close();
                }
                // std::exchange empties the stored function before calling it, so a second
                // readable signal or a cancelled token calls nothing.
                if (const std::function<void()> once = std::exchange(*call, {})) {
                    once();
                }
            });
        // The token clears the handler first, then closes the descriptor, so that ending the
        // observation never lets the handler run afterwards.
        return ObservationToken::make([watch, call] {
            *call = nullptr;
            watch->close();
        });
    };
}

void DisplayRunningApplications::setExitWatch(ExitWatch watch)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only processes noted after this call get the new watch; existing ones keep theirs.
    exitWatch_ = std::move(watch);
}

void DisplayRunningApplications::followBundleCatalog(BundleCatalog catalog)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    catalog_ = std::move(catalog);
    // Clearing the generation makes the next update rebuild the link candidates from the new
    // catalog.
    catalogGeneration_.reset();
}

void DisplayRunningApplications::followDesktopEntries(std::shared_ptr<DesktopEntries> entries)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Claims made from the previous entries would point at entries of another source, so all of
    // them are dropped along with the generation.
    endObservation(desktopEntriesChanges_);
    desktopEntries_ = std::move(entries);
    desktopEntriesGeneration_.reset();
    entriesRead_.clear();
    programClaims_.clear();
    classClaims_.clear();
    if (desktopEntries_) {
        // Entries read later (the first scan is handed over after the start)
        // or changed are taken in at once.
        desktopEntriesChanges_ = desktopEntries_->observeChanges([weak = weak_from_this()] {
            // Before the first update nothing is listed, so the first read does the work instead.
            if (const auto self = weak.lock(); self && self->updatedOnce_) {
                self->update();
            }
        });
    }
}

std::vector<RunningApplication> DisplayRunningApplications::runningApplications()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // During an update (a handler reading the list) the list as it stands is returned without
    // starting another update.
    if (!updating_) {
        // What the server told before now is taken in (and told) first.
        if (windows_) {
            windows_->catchUp();
        }
        // A program started here may have ended a moment ago, its end not
        // told yet (whoever reaped it heard first).
        bool startEnded = false;
        for (auto& [pid, process] : processes_) {
            // Processes with windows are judged by takeWindows(); only a started one without
            // windows needs its exe link checked here.
            if (process.started && !process.hasWindows && !readExecutableLink(procRoot_, pid)) {
                process.started = false;
                endObservation(process.exitWatch);
                startEnded = true;
            }
        }
        // Otherwise the last list is still right and is returned without touching the proc folder.
        if (startEnded || !updatedOnce_
            || (desktopEntries_ && desktopEntriesGeneration_ != desktopEntries_->entriesGeneration())
            || (catalog_.generation && catalogGeneration_ != catalog_.generation())) {
            update();
        }
    }
    return applications_;
}

std::optional<RunningApplication> DisplayRunningApplications::applicationOfProcess(int64_t processIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only processes owning windows or started here are known, and none are until the first
    // update.
    if (!updatedOnce_) {
        update();
    }
    const auto found = processes_.find(processIdentifier);
    if (found == processes_.end() || found->second.application == nullptr) {
        return std::nullopt;
    }
    const BundleInfo& application = *found->second.application;
    // The same fields update() puts in the list, so both calls describe a process alike.
    return RunningApplication{processIdentifier, application.url, application.bundleIdentifier, false};
}

ObservationTokenPtr DisplayRunningApplications::observeChanges(std::function<void(RunningApplicationChange)> handler)
{
    return observers_.add(std::move(handler));
}

void DisplayRunningApplications::noteStartedProcess(int64_t processIdentifier, const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // operator[] creates the record when the process is not yet known; a second note for the same
    // process changes nothing.
    Process& process = processes_[processIdentifier];
    if (process.started) {
        return;
    }
    // Only whether it still runs: it may not have set up its environment
    // yet, and what it was started for is known.
    ++processesRead_;
    // A process that already ended needs no watch; the record stays only if it owns windows, which
    // takeWindows() handles.
    if (!readExecutableLink(procRoot_, processIdentifier)) {
        // Gone already: its end was never ours to tell.
        if (!process.hasWindows) {
            processes_.erase(processIdentifier);
        }
        return;
    }
    const QString path = applicationURL.standardized().path();
    // canonicalFilePath is empty for a path that does not exist, so the standardized path is used
    // then.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    process.startedFor = QFile::encodeName(canonical.isEmpty() ? path : canonical).toStdString();
    // An executable already read because the process showed a window is kept.
    if (process.executable.empty()) {
        process.executable = readExecutableLink(procRoot_, processIdentifier).value_or(std::string());
    }
    process.started = true;
    if (exitWatch_) {
        // The watch holds only a weak reference, so an end told after the list is gone does
        // nothing.
        process.exitWatch = exitWatch_(processIdentifier, [weak = weak_from_this(), processIdentifier] {
            if (const auto self = weak.lock()) {
                self->startedProcessEnded(processIdentifier);
            }
        });
    }
    // Lists the process at once, before it shows any window.
    update();
}

void DisplayRunningApplications::startedProcessEnded(int64_t pid)
{
    const auto found = processes_.find(pid);
    if (found == processes_.end()) {
        return;
    }
    // Let go by the update when it shows no window.
    found->second.started = false;
    endObservation(found->second.exitWatch);
    update();
}

void DisplayRunningApplications::update()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A call made while updating, such as from an observer fired by catchUp(), asks the running
    // update for one more pass instead of nesting.
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    // Each process's application before this update, used to count what terminated and launched.
    std::unordered_map<int64_t, std::shared_ptr<const BundleInfo>> before;
    for (const auto& [pid, process] : processes_) {
        if (process.application) {
            before.emplace(pid, process.application);
        }
    }
    // The order matters: windows give the executables and classes that claimNewKeys() needs claims
    // for, entries must be current before new keys are claimed against them, and
    // rebuildEntryPrograms() turns the claims into the maps that classify() reads.
    do {
        updateAgain_ = false;
        refreshCatalog();
        takeWindows();
        refreshEntries();
        claimNewKeys();
        rebuildEntryPrograms();
        for (auto& [pid, process] : processes_) {
            classify(pid, process);
        }
    } while (updateAgain_);

    int launched = 0;
    int terminated = 0;
    applications_.clear();
    for (const auto& [pid, process] : processes_) {
        if (process.application) {
            applications_.push_back(
                RunningApplication{pid, process.application->url, process.application->bundleIdentifier, false});
        }
        const auto was = before.find(pid);
        const std::shared_ptr<const BundleInfo> earlier = was != before.end() ? was->second : nullptr;
        // The same application read again (an entry changed elsewhere) is
        // no change.
        const bool same = earlier == process.application
            || (earlier && process.application && earlier->url == process.application->url
                && earlier->bundleIdentifier == process.application->bundleIdentifier);
        if (!same) {
            launched += process.application != nullptr ? 1 : 0;
            terminated += earlier != nullptr ? 1 : 0;
        }
        if (was != before.end()) {
            before.erase(was);
        }
    }
    // Processes still in before were erased from processes_ during this update, and each of those
    // had an application.
    terminated += static_cast<int>(before.size());
    before.clear();
    // Sorted by process identifier, so the list's order does not depend on how processes_ is
    // ordered.
    std::sort(applications_.begin(), applications_.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.processIdentifier < b.processIdentifier;
    });
    // Runs after the list and the process records were rebuilt, so every BundleInfo still in use
    // has a holder besides the cache.
    forgetUnusedBundles();
    const bool first = !updatedOnce_;
    updatedOnce_ = true;
    // Cleared before notifying, so a handler that reads the list gets a fresh update instead of
    // the list as it stands.
    updating_ = false;
    if (first) {
        // What runs when the list is first read did not just launch.
        return;
    }
    // Told last: a handler may read the list again, or drop it.
    const auto self = weak_from_this().lock();
    // Every termination is told before every launch, each as its own notification.
    for (int i = 0; i < terminated; ++i) {
        observers_.notify(RunningApplicationChange::terminated);
    }
    for (int i = 0; i < launched; ++i) {
        observers_.notify(RunningApplicationChange::launched);
    }
}

void DisplayRunningApplications::takeWindows()
{
    // Each owner's window classes, both parts of each, once.
    std::unordered_map<int64_t, std::vector<std::string>> owners;
    if (windows_) {
        for (const ClientWindow& window : windows_->ownedWindows()) {
            // A window whose owner is not known cannot be tied to any process.
            if (!window.processIdentifier) {
                continue;
            }
            std::vector<std::string>& classes = owners[*window.processIdentifier];
            // Both the instance name and the class name serve as window class keys, each at most
            // once per process.
            for (const QByteArray& name : {window.instanceName, window.className}) {
                std::string text = name.toStdString();
                if (!text.empty() && std::find(classes.begin(), classes.end(), text) == classes.end()) {
                    classes.push_back(std::move(text));
                }
            }
        }
    }
    for (auto it = processes_.begin(); it != processes_.end();) {
        Process& process = it->second;
        if (owners.count(it->first) != 0) {
            ++it;
            continue;
        }
        // A process that owns no window is forgotten unless it was started here; a started one
        // keeps its record with its window data cleared.
        if (!process.started) {
            it = processes_.erase(it);
            continue;
        }
        process.hasWindows = false;
        process.windowClasses.clear();
        ++it;
    }
    for (auto& [pid, classes] : owners) {
        Process& process = processes_[pid];
        // A process is read when it first shows a window: a program Vexlin
        // started may have run another one since.
        if (!process.hasWindows) {
            // hasWindows is false for a new record and for one whose windows were all gone, so the
            // process is read again whenever its windows return.
            readProcess(pid, process);
        }
        process.hasWindows = true;
        process.windowClasses = std::move(classes);
    }
}

void DisplayRunningApplications::readProcess(int64_t pid, Process& process)
{
    ++processesRead_;
    // Both fields are set anew, so nothing from an earlier read survives a failed read.
    process.executable = readExecutableLink(procRoot_, pid).value_or(std::string());
    process.marked.reset();
    if (process.executable.empty()) {
        return;
    }
    // environment_ is reused for every process to avoid a fresh allocation each time.
    const std::optional<std::string_view> environment = readEnvironment(procRoot_, pid, environment_);
    if (!environment) {
        return;
    }
    const std::optional<BundleMarker> marker = BundleMarker::find(*environment);
    if (!marker) {
        return;
    }
    // processStat() reads relative to a descriptor of the proc root rather than a path.
    const int procFd = ::open(procRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return;
    }
    const std::optional<ProcessStat> stat = processStat(procFd, pid);
    ::close(procFd);
    // The marker counts only while the process is still in the session the marker names; a process
    // that inherited the environment but runs in another session is not marked.
    if (stat && stat->session == marker->session) {
        process.marked = marker->bundlePath;
    }
}

void DisplayRunningApplications::classify(int64_t /*pid*/, Process& process)
{
    // Nothing can be said of a process whose executable could not be read unless it was started
    // here.
    if (process.executable.empty() && !process.started) {
        process.application = nullptr;
        return;
    }
    ProcessFacts facts;
    facts.executable = process.executable;
    // What it was started for wins over a marker read from its environment.
    if (process.started) {
        facts.markedApplication = process.startedFor;
    } else if (process.marked) {
        facts.markedApplication = *process.marked;
    }
    facts.windowClasses = &process.windowClasses;
    // Bundles linking to an interpreter or wrapper would match unrelated programs, so none are
    // read for those.
    if (!isInterpreterOrWrapper(facts.executable)) {
        readBundlesLinkingTo(facts.executable);
    }
    const std::optional<std::string> path = platform::applicationOfProcess(facts, programs_);
    // The path found is turned into a cached BundleInfo; no path means no application.
    process.application = path ? bundleInfo(*path) : nullptr;
}

void DisplayRunningApplications::refreshCatalog()
{
    // Both callbacks are needed; without them no bundle is found through links.
    if (!catalog_.generation || !catalog_.bundlePaths) {
        return;
    }
    const uint64_t generation = catalog_.generation();
    if (catalogGeneration_ == generation) {
        return;
    }
    catalogGeneration_ = generation;
    // Which bundles may link to each program, in the catalog's order; a
    // bundle is read (its Info.plist, its executable's real path) only once
    // a window's process runs one of those programs.
    std::unordered_map<std::string, std::vector<QString>> candidates;
    for (const QString& path : catalog_.bundlePaths()) {
        for (std::string& program : programsLinkedFrom(path)) {
            std::vector<QString>& bundles = candidates[std::move(program)];
            // programsLinkedFrom() may return one program several times for a bundle; it is listed
            // once per bundle.
            if (bundles.empty() || bundles.back() != path) {
                bundles.push_back(path);
            }
        }
    }
    linkCandidates_ = std::move(candidates);
    // Link programs are read again lazily against the new candidates, each once per catalog
    // generation.
    programs_.linkedBundlePrograms.clear();
    linkedProgramsRead_.clear();
    // A bundle's Info.plist may say something else now.
    std::erase_if(bundles_, [](const auto& cached) { return !cached.second->isDesktopEntry; });
}

void DisplayRunningApplications::readBundlesLinkingTo(std::string_view program)
{
    if (linkCandidates_.empty()) {
        return;
    }
    std::string key(program);
    const auto candidates = linkCandidates_.find(key);
    // Inserting into linkedProgramsRead_ marks the program read even when no bundle turns out to
    // link to it, so it is never looked at twice per catalog generation.
    if (candidates == linkCandidates_.end() || !linkedProgramsRead_.insert(key).second) {
        return;
    }
    for (const QString& path : candidates->second) {
        const FileUrl bundle = FileUrl::fromPath(path, true).standardized();
        const std::optional<BundleExecutable> executable
            = catalog_.locate ? catalog_.locate(bundle) : BundleExecutable::locate(bundle);
        // Only a bundle whose executable is a link can claim a program it links to.
        if (executable && executable->isLink) {
            // The catalog lists its bundles by path: the first one keeps a
            // program that several link to.
            programs_.linkedBundlePrograms.try_emplace(QFile::encodeName(executable->resolvedPath).toStdString(),
                QFile::encodeName(executable->bundlePath).toStdString());
        }
    }
}

void DisplayRunningApplications::refreshEntries()
{
    // An unchanged generation means the same entries as last time.
    if (!desktopEntries_ || desktopEntriesGeneration_ == desktopEntries_->entriesGeneration()) {
        return;
    }
    desktopEntriesGeneration_ = desktopEntries_->entriesGeneration();
    std::vector<InstalledDesktopEntryPtr> entries = desktopEntries_->entries();
    // What an entry says of its file may be another thing now.
    std::erase_if(bundles_, [](const auto& cached) { return cached.second->isDesktopEntry; });
    // With no claims yet there is nothing to patch; claimNewKeys() claims keys against the full
    // list.
    if (programClaims_.isEmpty() && classClaims_.isEmpty()) {
        entriesRead_ = std::move(entries);
        return;
    }
    // Both ascending by identifier: one walk finds the entries added,
    // removed and made anew, and each changes only the claims of the keys
    // it names.
    const auto drop
        = [](QHash<QString, Claims>& claims, const std::optional<QString>& key, const InstalledDesktopEntryPtr& entry) {
              if (!key) {
                  return;
              }
              if (const auto found = claims.find(*key); found != claims.end()) {
                  std::erase(found.value(), entry);
              }
          };
    const auto add
        = [](QHash<QString, Claims>& claims, const std::optional<QString>& key, const InstalledDesktopEntryPtr& entry) {
              if (!key) {
                  return;
              }
              if (const auto found = claims.find(*key); found != claims.end()) {
                  addClaim(found.value(), entry);
              }
          };
    const auto removed = [&](const InstalledDesktopEntryPtr& entry) {
        drop(programClaims_, entryProgram(*entry), entry);
        drop(classClaims_, entryWindowClass(*entry), entry);
    };
    const auto added = [&](const InstalledDesktopEntryPtr& entry) {
        add(programClaims_, entryProgram(*entry), entry);
        add(classClaims_, entryWindowClass(*entry), entry);
    };
    auto old = entriesRead_.begin();
    auto now = entries.begin();
    // For example old [a, b, d] and now [a, c, d2], where d2 has d's identifier but is a new
    // object: a is passed, b is removed, c is added, and d is removed and d2 added.
    while (old != entriesRead_.end() || now != entries.end()) {
        // Most entries are the very ones read before.
        if (old != entriesRead_.end() && now != entries.end() && *old == *now) {
            ++old;
            ++now;
            continue;
        }
        // An old entry whose identifier comes first, or any old entry after the new list ended,
        // was removed.
        if (now == entries.end() || (old != entriesRead_.end() && (*old)->identifier < (*now)->identifier)) {
            removed(*old++);
        } else if (old == entriesRead_.end() || (*now)->identifier < (*old)->identifier) {
            added(*now++);
        } else {
            if (*old != *now) {
                removed(*old);
                added(*now);
            }
            ++old;
            ++now;
        }
    }
    entriesRead_ = std::move(entries);
}

void DisplayRunningApplications::claimNewKeys()
{
    // Keys that processes now use but no table holds yet, each starting with no claims.
    QHash<QString, Claims> newPrograms;
    QHash<QString, Claims> newClasses;
    for (const auto& [pid, process] : processes_) {
        if (!process.executable.empty() && !isInterpreterOrWrapper(process.executable)) {
            const QString program = decodedPath(process.executable);
            if (!programClaims_.contains(program)) {
                newPrograms.insert(program, {});
            }
        }
        for (const std::string& name : process.windowClasses) {
            const QString windowClass = QString::fromStdString(name);
            if (!classClaims_.contains(windowClass)) {
                newClasses.insert(windowClass, {});
            }
        }
    }
    if (newPrograms.isEmpty() && newClasses.isEmpty()) {
        return;
    }
    // The keys of windows long gone are let go before they grow many.
    if (static_cast<size_t>(programClaims_.size() + classClaims_.size()) > kMostKeysKept) {
        std::unordered_set<std::string> current;
        for (const auto& [pid, process] : processes_) {
            current.insert(process.executable);
            current.insert(process.windowClasses.begin(), process.windowClasses.end());
        }
        for (QHash<QString, Claims>* claims : {&programClaims_, &classClaims_}) {
            for (auto it = claims->begin(); it != claims->end();) {
                // Program keys are decoded paths and class keys plain text, so a key is looked for
                // in both encoded and plain form.
                const bool held = current.count(QFile::encodeName(it.key()).toStdString()) != 0
                    || current.count(it.key().toStdString()) != 0;
                it = held ? std::next(it) : claims->erase(it);
            }
        }
    }
    // In identifier order: the first entry naming a key claims it.
    for (const InstalledDesktopEntryPtr& entry : entriesRead_) {
        if (!newPrograms.isEmpty() && !entry->resolvedProgram.isEmpty()) {
            if (const auto found = newPrograms.find(entry->resolvedProgram); found != newPrograms.end()) {
                found.value().push_back(entry);
            }
        }
        if (!newClasses.isEmpty()) {
            if (const std::optional<QString>& windowClass = entry->application.startupWMClass()) {
                if (const auto found = newClasses.find(*windowClass); found != newClasses.end()) {
                    found.value().push_back(entry);
                }
            }
        }
    }
    // Adds the new keys, claimed or not; a key with no claims stays so that it is not looked for
    // again on every update.
    programClaims_.insert(newPrograms);
    classClaims_.insert(newClasses);
}

InstalledDesktopEntryPtr DisplayRunningApplications::entryWithIdentifier(const QString& identifier) const
{
    // A binary search that relies on entriesRead_ being ascending by identifier; nullptr when no
    // entry has exactly that identifier.
    const auto found = std::lower_bound(entriesRead_.begin(), entriesRead_.end(), identifier,
        [](const InstalledDesktopEntryPtr& held, const QString& key) { return held->identifier < key; });
    return found != entriesRead_.end() && (*found)->identifier == identifier ? *found : nullptr;
}

void DisplayRunningApplications::rebuildEntryPrograms()
{
    // Rebuilt from the claims on every update; only the front claim of each key is used.
    programs_.entryPrograms.clear();
    programs_.entryWindowClasses.clear();
    claimedIdentifiers_.clear();
    const auto claim = [this](std::unordered_map<std::string, std::string>& map, std::string key,
                           const InstalledDesktopEntry& entry) {
        std::string path = applicationPathOf(entry);
        // try_emplace keeps the first identifier found for a file, and program claims run before
        // class claims.
        claimedIdentifiers_.try_emplace(path, entry.identifier);
        map.try_emplace(std::move(key), std::move(path));
    };
    for (auto it = programClaims_.cbegin(); it != programClaims_.cend(); ++it) {
        if (!it.value().empty()) {
            claim(programs_.entryPrograms, QFile::encodeName(it.key()).toStdString(), *it.value().front());
        }
    }
    for (auto it = classClaims_.cbegin(); it != classClaims_.cend(); ++it) {
        if (!it.value().empty()) {
            claim(programs_.entryWindowClasses, it.key().toStdString(), *it.value().front());
        } else if (InstalledDesktopEntryPtr named = entryWithIdentifier(it.key())) {
            // No entry names the class: the entry whose ID it is.
            claim(programs_.entryWindowClasses, it.key().toStdString(), *named);
        } else if (InstalledDesktopEntryPtr lower = entryWithIdentifier(it.key().toLower())) {
            claim(programs_.entryWindowClasses, it.key().toStdString(), *lower);
        }
    }
}

std::vector<int64_t> DisplayRunningApplications::hostProcesses(const FileUrl& applicationURL)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only desktop entries that run in a terminal and name a resolved program can be hosted this
    // way.
    if (!desktopEntries_ || !windows_ || !isDesktopEntryLocation(applicationURL)) {
        return {};
    }
    const InstalledDesktopEntryPtr entry = desktopEntries_->entryAtPath(applicationURL.standardized().path());
    if (!entry || !entry->application.terminal || entry->resolvedProgram.isEmpty()) {
        return {};
    }
    const std::string program = QFile::encodeName(entry->resolvedProgram).toStdString();
    if (isInterpreterOrWrapper(program)) {
        return {};
    }
    // catchUp() during an update could call back into it, so it is skipped then.
    if (!updating_) {
        windows_->catchUp();
    }
    std::set<int64_t> owners;
    for (const ClientWindow& window : windows_->ownedWindows()) {
        if (window.processIdentifier && window.isApplicationWindow) {
            owners.insert(*window.processIdentifier);
        }
    }
    std::vector<int64_t> hosts;
    size_t read = 0;
    // The read count is shared by all owners, so at most kMostHostedProcessesRead descendants are
    // read per call in total.
    for (const int64_t owner : owners) {
        // The owner's descendants, nearest first.
        std::deque<int64_t> below;
        // seen keeps a process from being queued twice, so the walk ends even if listings repeat a
        // process.
        std::set<int64_t> seen{owner};
        const auto enqueueChildren = [&](int64_t pid) {
            ++processesRead_;
            for (const int64_t child : childrenOf(procRoot_, pid)) {
                if (seen.insert(child).second) {
                    below.push_back(child);
                }
            }
        };
        enqueueChildren(owner);
        bool hostsProgram = false;
        while (!below.empty() && read < kMostHostedProcessesRead) {
            const int64_t pid = below.front();
            below.pop_front();
            ++read;
            ++processesRead_;
            // A process whose link cannot be read gives nullopt and never equals the program.
            if (readExecutableLink(procRoot_, pid) == program) {
                hostsProgram = true;
                break;
            }
            enqueueChildren(pid);
        }
        // An owner counts once it has at least one descendant running the program; the walk stops
        // at the first.
        if (hostsProgram) {
            hosts.push_back(owner);
        }
    }
    return hosts;
}

std::shared_ptr<const DisplayRunningApplications::BundleInfo> DisplayRunningApplications::bundleInfo(
    std::string_view applicationPath)
{
    const std::string key(applicationPath);
    // A desktop entry is who the entries say it is.
    if (key.size() > 8 && key.compare(key.size() - 8, 8, ".desktop") == 0) {
        if (const auto cached = bundles_.find(key); cached != bundles_.end()) {
            return cached->second;
        }
        auto info = std::make_shared<BundleInfo>();
        info->url = FileUrl::fromPath(decodedPath(applicationPath), false).standardized();
        info->isDesktopEntry = true;
        // The identifier that claimed the file in this update wins; otherwise the entry installed
        // at that path.
        if (const auto claimed = claimedIdentifiers_.find(key); claimed != claimedIdentifiers_.end()) {
            info->bundleIdentifier = claimed->second;
        } else if (desktopEntries_) {
            // Marked by a launcher: the entry of that file.
            if (const InstalledDesktopEntryPtr entry = desktopEntries_->entryAtPath(decodedPath(applicationPath))) {
                info->bundleIdentifier = entry->identifier;
            }
        }
        bundles_.insert_or_assign(key, info);
        return info;
    }
    // A bundle's cached info holds as long as its Info.plist has the same modification time.
    const std::string infoPlistPath = key + "/Contents/Info.plist";
    std::optional<int64_t> modified;
    struct stat status;
    if (::stat(infoPlistPath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2,000,000,005. A missing or
        // irregular file leaves it empty, which also matches an empty cached value.
        modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    }
    const auto cached = bundles_.find(key);
    if (cached != bundles_.end() && cached->second->infoPlistModified == modified) {
        return cached->second;
    }

    auto info = std::make_shared<BundleInfo>();
    info->url = FileUrl::fromPath(decodedPath(applicationPath), true).standardized();
    info->infoPlistModified = modified;
    // Only regular files are read: a pipe placed there would block.
    if (modified && status.st_size <= kMaximumInfoPlistSize) {
        if (const std::optional<BundleInfoPlist> plist = BundleInfoPlist::from(PropertyList::readFile(PosixFileSystem(),
                QFile::decodeName(QByteArray::fromStdString(infoPlistPath)), kMaximumInfoPlistSize))) {
            info->bundleIdentifier = plist->bundleIdentifier();
        }
    }
    bundles_.insert_or_assign(key, info);
    return info;
}

void DisplayRunningApplications::forgetUnusedBundles()
{
    // A use count of one means only the cache holds the info; those held by process records stay.
    std::erase_if(bundles_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

} // namespace vexlin::platform
