#include "platform/linux/ProcRunningApplications.h"

#include "foundation/MainThread.h"
#include "foundation/PropertyList.h"
#include "platform/linux/ApplicationProcessRules.h"
#include "platform/linux/BundleExecutable.h"
#include "platform/linux/BundleMarker.h"
#include "platform/linux/EventLoopDescriptor.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/ProcStat.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    const QByteArray macOS = QFile::encodeName(bundlePath + QStringLiteral("/Contents/MacOS"));
    DIR* folder = ::opendir(macOS.constData());
    if (folder == nullptr) {
        return {};
    }
    std::vector<std::string> programs;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        const QByteArray path = macOS + '/' + entry->d_name;
        struct stat status { };
        if (entry->d_type == DT_UNKNOWN && (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))) {
            continue;
        }
        std::array<char, PATH_MAX> resolved;
        if (::realpath(path.constData(), resolved.data()) != nullptr) {
            programs.emplace_back(resolved.data());
        }
    }
    ::closedir(folder);
    return programs;
}

// "/proc/<pid>" entries are the numeric ones; everything else ("self",
// "sys", ...) is not a process.
std::optional<int64_t> processIdentifier(const char* name)
{
    if (*name == '\0') {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > (INT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (*c - '0');
    }
    return value;
}

std::optional<std::string_view> readExecutableLink(int procFd, int64_t pid, std::array<char, PATH_MAX>& buffer)
{
    char path[32];
    std::snprintf(path, sizeof path, "%lld/exe", static_cast<long long>(pid));
    const ssize_t length = ::readlinkat(procFd, path, buffer.data(), buffer.size());
    // Kernel threads, processes of other users and zombies have no readable
    // link; a full buffer means the target was cut short.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string_view(buffer.data(), static_cast<size_t>(length));
}

// The file a desktop entry is read from, its links resolved.
const QString& fileOfEntry(const InstalledDesktopEntry& entry)
{
    return entry.resolvedPath().isEmpty() ? entry.path : entry.resolvedPath();
}

// Orders entries by their file.
bool fileBefore(const InstalledDesktopEntryPtr& held, const QString& file)
{
    return fileOfEntry(*held) < file;
}

QString decodedPath(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Environments are a few kilobytes; the marker is looked for in the first
// megabyte only.
constexpr size_t kMaximumEnvironmentSize = 1 << 20;

// /proc/<pid>/environ, read into the buffer; nothing when it cannot be read
// (another user's process). The buffer keeps its size between reads, so that
// a read fills it without clearing it first.
std::optional<std::string_view> readEnvironment(int procFd, int64_t pid, std::vector<char>& buffer)
{
    char path[32];
    std::snprintf(path, sizeof path, "%lld/environ", static_cast<long long>(pid));
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    size_t length = 0;
    for (;;) {
        if (buffer.size() < length + 16384) {
            buffer.resize(length + 16384);
        }
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got <= 0 || length + static_cast<size_t>(got) >= kMaximumEnvironmentSize) {
            if (got > 0) {
                length += static_cast<size_t>(got);
            }
            break;
        }
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    return std::string_view(buffer.data(), length);
}

// "host:number.screen" as host ("" for a local display) and number.
std::optional<std::pair<std::string, int>> parseDisplay(std::string_view name)
{
    const size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string host(name.substr(0, colon));
    if (host == "unix") {
        host.clear();
    }
    std::string_view rest = name.substr(colon + 1);
    int number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    return std::pair(std::move(host), number);
}

// The value of one entry of a NUL-separated environment.
std::optional<std::string_view> environmentValue(std::string_view environment, std::string_view name)
{
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        environment.remove_prefix(end == std::string_view::npos ? environment.size() : end + 1);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<ProcRunningApplications> ProcRunningApplications::create(
    std::shared_ptr<MainQueue> mainQueue, QString procRoot)
{
    return std::shared_ptr<ProcRunningApplications>(
        new ProcRunningApplications(std::move(mainQueue), std::move(procRoot)));
}

ProcRunningApplications::ProcRunningApplications(std::shared_ptr<MainQueue> mainQueue, QString procRoot)
    : mainQueue_(std::move(mainQueue))
    , procRoot_(QFile::encodeName(procRoot).toStdString())
{
    // Process descriptors name this system's processes, not a folder's.
    if (procRoot_ == "/proc") {
        exitWatch_ = processDescriptorExitWatch();
    }
}

ProcRunningApplications::ExitWatch ProcRunningApplications::processDescriptorExitWatch()
{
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
                if (const std::function<void()> once = std::exchange(*call, {})) {
                    once();
                }
            });
        return ObservationToken::make([watch, call] {
            *call = nullptr;
            watch->close();
        });
    };
}

void ProcRunningApplications::setExitWatch(ExitWatch watch)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    exitWatch_ = std::move(watch);
    if (!exitWatch_) {
        for (auto& [pid, process] : processes_) {
            endObservation(process.exitWatch);
        }
    }
}

void ProcRunningApplications::startFollowingChanges()
{
    startPolling(exitWatch_ ? kToldPollInterval : kDefaultPollInterval);
}

void ProcRunningApplications::noteStartedProcess(int64_t processIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // It runs its program now: a number taken for no application before (a
    // process that ended unseen, a look before its exec) is looked at again.
    if (const auto found = processes_.find(processIdentifier); found != processes_.end()) {
        found->second.recheck = true;
    }
    pollSoon();
}

void ProcRunningApplications::pollSoon()
{
    if (!polling_ || soonPollHandle_) {
        return;
    }
    soonPollHandle_ = mainQueue_->post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->soonPollHandle_.reset();
        if (self->polling_) {
            self->poll();
        }
    });
}

void ProcRunningApplications::processEnded(int64_t processIdentifier)
{
    if (const auto found = processes_.find(processIdentifier); found != processes_.end()) {
        found->second.endTold = true;
        endObservation(found->second.exitWatch);
    }
    pollSoon();
}

void ProcRunningApplications::updateExitWatches()
{
    if (!polling_ || !exitWatch_) {
        return;
    }
    const std::weak_ptr<ProcRunningApplications> weak = weak_from_this();
    for (auto& [processIdentifier, process] : processes_) {
        if (!process.isLiveApplication()) {
            endObservation(process.exitWatch);
        } else if (!process.exitWatch && !process.endTold) {
            // A copy: clang 14 lets no lambda capture a structured binding.
            const auto pid = processIdentifier;
            process.exitWatch = exitWatch_(pid, [weak, pid] {
                if (const auto self = weak.lock()) {
                    self->processEnded(pid);
                }
            });
            // A process that cannot be watched has ended already, or is
            // left to the poll.
            process.endTold = process.exitWatch == nullptr;
        }
    }
}

ProcRunningApplications::~ProcRunningApplications()
{
    stopPolling();
}

void ProcRunningApplications::followBundleCatalog(BundleCatalog catalog)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    catalog_ = std::move(catalog);
    catalogGeneration_.reset();
}

void ProcRunningApplications::setDisplay(const QString& display)
{
    display_ = parseDisplay(display.toStdString());
}

void ProcRunningApplications::followDesktopEntries(std::shared_ptr<DesktopEntries> entries)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    desktopEntries_ = std::move(entries);
    desktopEntriesGeneration_.reset();
    // Entries read later (the first scan is handed over after the start) or
    // changed are applied at once, not at the next poll.
    endObservation(desktopEntriesChanges_);
    if (desktopEntries_) {
        desktopEntriesChanges_ = desktopEntries_->observeChanges([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->pollSoon();
            }
        });
    }
}

InstalledDesktopEntryPtr ProcRunningApplications::entryOfFile(const QString& file) const
{
    const auto found = std::lower_bound(entriesByFile_.begin(), entriesByFile_.end(), file, fileBefore);
    return found != entriesByFile_.end() && fileOfEntry(**found) == file ? *found : nullptr;
}

bool ProcRunningApplications::refreshPrograms()
{
    bool changed = false;
    if (catalog_.generation && catalog_.bundlePaths) {
        const uint64_t generation = catalog_.generation();
        if (catalogGeneration_ != generation) {
            catalogGeneration_ = generation;
            // Which bundles may link to each program, in the catalog's order;
            // a bundle is read (its Info.plist, its executable's real path)
            // only once a process of one of those programs is met.
            std::unordered_map<std::string, std::vector<QString>> candidates;
            for (const QString& path : catalog_.bundlePaths()) {
                for (std::string& program : programsLinkedFrom(path)) {
                    std::vector<QString>& bundles = candidates[std::move(program)];
                    if (bundles.empty() || bundles.back() != path) {
                        bundles.push_back(path);
                    }
                }
            }
            if (candidates != linkCandidates_) {
                linkCandidates_ = std::move(candidates);
                programs_.linkedBundlePrograms.clear();
                linkedProgramsRead_.clear();
                changed = true;
            } else if (!linkedProgramsRead_.empty()) {
                // The same links: the bundles read already are read again
                // (their Info.plist may name another executable now).
                const auto before = std::move(programs_.linkedBundlePrograms);
                programs_.linkedBundlePrograms.clear();
                for (const std::string& program : std::exchange(linkedProgramsRead_, {})) {
                    readBundlesLinkingTo(program);
                }
                changed = programs_.linkedBundlePrograms != before;
            }
        }
    }
    if (desktopEntries_ && desktopEntriesGeneration_ != desktopEntries_->entriesGeneration()) {
        const bool first = !desktopEntriesGeneration_;
        desktopEntriesGeneration_ = desktopEntries_->entriesGeneration();
        std::vector<InstalledDesktopEntryPtr> entries = desktopEntries_->entries();
        std::optional<bool> applied;
        if (!first) {
            applied = applyDesktopEntryChanges(entries);
        }
        const bool entriesChanged = applied ? *applied : readDesktopEntries(std::move(entries));
        if (entriesChanged) {
            // What the entries said of each file may be another thing now.
            std::erase_if(bundles_, [](const auto& cached) { return cached.second->isDesktopEntry; });
            changed = true;
        }
    }
    return changed;
}

namespace {

std::optional<std::string> entryWindowClass(const InstalledDesktopEntry& entry)
{
    if (!entry.application.startupWMClass()) {
        return std::nullopt;
    }
    return entry.application.startupWMClass()->toStdString();
}

std::optional<std::string> entryProgram(const InstalledDesktopEntry& entry)
{
    if (entry.resolvedProgram.isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(entry.resolvedProgram).toStdString();
}

} // namespace

bool ProcRunningApplications::readDesktopEntries(std::vector<InstalledDesktopEntryPtr> entries)
{
    std::unordered_map<std::string, std::string> classes;
    std::unordered_map<std::string, std::string> entryPrograms;
    std::unordered_map<std::string, QString> classOwners;
    std::unordered_map<std::string, QString> programOwners;
    // In identifier order: the first entry keeps a class or a program that
    // several name.
    const auto keepFirst
        = [](std::unordered_map<std::string, std::string>& paths, std::unordered_map<std::string, QString>& owners,
              std::optional<std::string> key, const std::string& path, const QString& identifier) {
              if (key && paths.try_emplace(*key, path).second) {
                  owners.try_emplace(std::move(*key), identifier);
              }
          };
    for (const InstalledDesktopEntryPtr& entry : entries) {
        if (!entry->application.startupWMClass() && entry->resolvedProgram.isEmpty()) {
            continue;
        }
        const std::string path = QFile::encodeName(fileOfEntry(*entry)).toStdString();
        keepFirst(classes, classOwners, entryWindowClass(*entry), path, entry->identifier);
        keepFirst(entryPrograms, programOwners, entryProgram(*entry), path, entry->identifier);
    }
    // By file, each file's first in identifier order kept.
    std::vector<InstalledDesktopEntryPtr> byFile = entries;
    std::stable_sort(
        byFile.begin(), byFile.end(), [](const InstalledDesktopEntryPtr& a, const InstalledDesktopEntryPtr& b) {
            return fileOfEntry(*a) < fileOfEntry(*b);
        });
    byFile.erase(std::unique(byFile.begin(), byFile.end(),
                     [](const InstalledDesktopEntryPtr& a, const InstalledDesktopEntryPtr& b) {
                         return fileOfEntry(*a) == fileOfEntry(*b);
                     }),
        byFile.end());
    byFile.shrink_to_fit();
    const bool sameFiles = std::equal(byFile.begin(), byFile.end(), entriesByFile_.begin(), entriesByFile_.end(),
        [](const InstalledDesktopEntryPtr& a, const InstalledDesktopEntryPtr& b) {
            return a == b || (fileOfEntry(*a) == fileOfEntry(*b) && a->identifier == b->identifier);
        });
    // The entries of now, whatever they tell.
    entriesByFile_ = std::move(byFile);
    entriesRead_ = std::move(entries);
    entryWindowClassOwners_ = std::move(classOwners);
    entryProgramOwners_ = std::move(programOwners);
    if (sameFiles && classes == programs_.entryWindowClasses && entryPrograms == programs_.entryPrograms) {
        return false;
    }
    programs_.entryWindowClasses = std::move(classes);
    programs_.entryPrograms = std::move(entryPrograms);
    return true;
}

std::optional<bool> ProcRunningApplications::applyDesktopEntryChanges(std::vector<InstalledDesktopEntryPtr>& entries)
{
    // Beyond this many, one reading of them all costs less than the lookups.
    constexpr size_t kMostChangesApplied = 256;
    struct Change {
        InstalledDesktopEntryPtr before;
        InstalledDesktopEntryPtr after;
    };
    std::vector<Change> changes;
    // Both ascending by identifier: one walk finds the entries added,
    // removed and made anew.
    auto old = entriesRead_.begin();
    auto now = entries.begin();
    while (old != entriesRead_.end() || now != entries.end()) {
        if (now == entries.end() || (old != entriesRead_.end() && (*old)->identifier < (*now)->identifier)) {
            changes.push_back({*old++, nullptr});
        } else if (old == entriesRead_.end() || (*now)->identifier < (*old)->identifier) {
            changes.push_back({nullptr, *now++});
        } else {
            if (*old != *now) {
                changes.push_back({*old, *now});
            }
            ++old;
            ++now;
        }
        if (changes.size() > kMostChangesApplied) {
            return std::nullopt;
        }
    }
    // An entry that held a file, a class or a program and no longer does
    // hands it to the next entry naming it, which only a reading of every
    // entry finds.
    const auto givesUp
        = [](const std::unordered_map<std::string, QString>& owners, const std::optional<std::string>& held,
              const std::optional<std::string>& named, const QString& identifier) {
              if (!held || named == held) {
                  return false;
              }
              const auto owner = owners.find(*held);
              return owner != owners.end() && owner->second == identifier;
          };
    for (const Change& change : changes) {
        if (!change.before) {
            continue;
        }
        const InstalledDesktopEntry& before = *change.before;
        const InstalledDesktopEntry* after = change.after.get();
        const QString& file = fileOfEntry(before);
        if (entryOfFile(file) == change.before
            && (after == nullptr || fileOfEntry(*after) != file || after->identifier != before.identifier)) {
            return std::nullopt;
        }
        if (givesUp(entryWindowClassOwners_, entryWindowClass(before),
                after != nullptr ? entryWindowClass(*after) : std::nullopt, before.identifier)
            || givesUp(entryProgramOwners_, entryProgram(before),
                after != nullptr ? entryProgram(*after) : std::nullopt, before.identifier)) {
            return std::nullopt;
        }
    }
    bool changed = false;
    // A key an entry names becomes its own where no entry before it in
    // identifier order holds it.
    const auto claim
        = [&](std::unordered_map<std::string, std::string>& paths, std::unordered_map<std::string, QString>& owners,
              const std::string& key, const InstalledDesktopEntry& entry) {
              const std::string path = QFile::encodeName(fileOfEntry(entry)).toStdString();
              const auto owner = owners.find(key);
              if (owner == owners.end() || entry.identifier < owner->second) {
                  owners.insert_or_assign(key, entry.identifier);
              } else if (owner->second != entry.identifier) {
                  return;
              }
              std::string& held = paths[key];
              if (held != path) {
                  held = path;
                  changed = true;
              }
          };
    for (const Change& change : changes) {
        if (!change.after) {
            continue;
        }
        const InstalledDesktopEntry& after = *change.after;
        // The first entry of its file in identifier order stands for it.
        const QString& file = fileOfEntry(after);
        const auto held = std::lower_bound(entriesByFile_.begin(), entriesByFile_.end(), file, fileBefore);
        if (held == entriesByFile_.end() || fileOfEntry(**held) != file) {
            entriesByFile_.insert(held, change.after);
            changed = true;
        } else if (after.identifier <= (*held)->identifier) {
            changed = changed || after.identifier != (*held)->identifier;
            *held = change.after;
        }
        if (const std::optional<std::string> windowClass = entryWindowClass(after)) {
            claim(programs_.entryWindowClasses, entryWindowClassOwners_, *windowClass, after);
        }
        if (const std::optional<std::string> program = entryProgram(after)) {
            claim(programs_.entryPrograms, entryProgramOwners_, *program, after);
        }
    }
    entriesRead_ = std::move(entries);
    return changed;
}

void ProcRunningApplications::readBundlesLinkingTo(std::string_view program)
{
    if (linkCandidates_.empty()) {
        return;
    }
    std::string key(program);
    const auto candidates = linkCandidates_.find(key);
    if (candidates == linkCandidates_.end() || !linkedProgramsRead_.insert(key).second) {
        return;
    }
    for (const QString& path : candidates->second) {
        const FileUrl bundle = FileUrl::fromPath(path, true).standardized();
        const std::optional<BundleExecutable> executable
            = catalog_.locate ? catalog_.locate(bundle) : BundleExecutable::locate(bundle);
        if (executable && executable->isLink) {
            // The catalog lists its bundles by path: the first one keeps a
            // program that several link to.
            programs_.linkedBundlePrograms.try_emplace(QFile::encodeName(executable->resolvedPath).toStdString(),
                QFile::encodeName(executable->bundlePath).toStdString());
        }
    }
}

void ProcRunningApplications::noteWindowClass(
    int64_t processIdentifier, const QByteArray& instance, const QByteArray& windowClass)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A window of a process that is no application the list knows of: it may
    // have started, or replaced its program, since the last poll.
    if (const auto found = processes_.find(processIdentifier);
        found == processes_.end() || !found->second.isLiveApplication()) {
        if (found != processes_.end() && found->second.bundle == nullptr) {
            found->second.recheck = true;
        }
        pollSoon();
    }
    std::vector<std::string>& known = windowClasses_[processIdentifier];
    bool added = false;
    for (const QByteArray& name : {instance, windowClass}) {
        std::string text = name.toStdString();
        if (!text.empty() && std::find(known.begin(), known.end(), text) == known.end()) {
            known.push_back(std::move(text));
            added = true;
        }
    }
    if (!added) {
        return;
    }
    // Only a class some entry names can change anything.
    refreshPrograms();
    const bool named = std::any_of(known.begin(), known.end(),
        [this](const std::string& name) { return programs_.entryWindowClasses.count(name) != 0; });
    if (!named) {
        return;
    }
    if (const auto found = processes_.find(processIdentifier); found != processes_.end()) {
        found->second.windowClassesChanged = true;
    }
    poll();
}

std::vector<RunningApplication> ProcRunningApplications::runningApplications()
{
    poll();
    return applications_;
}

std::vector<RunningApplication> ProcRunningApplications::lastSeenApplications()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (pollCount_ == 0) {
        poll();
    }
    return applications_;
}

std::optional<RunningApplication> ProcRunningApplications::applicationOfProcess(int64_t processIdentifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    auto found = processes_.find(processIdentifier);
    if (found == processes_.end() || found->second.recheck) {
        poll();
        found = processes_.find(processIdentifier);
        if (found == processes_.end()) {
            return std::nullopt;
        }
    }
    const Process& process = found->second;
    if (process.bundle == nullptr) {
        return std::nullopt;
    }
    return RunningApplication{
        processIdentifier, process.bundle->url, process.bundle->bundleIdentifier, process.isTerminated};
}

ObservationTokenPtr ProcRunningApplications::observeChanges(std::function<void(RunningApplicationChange)> handler)
{
    return observers_.add(std::move(handler));
}

void ProcRunningApplications::startPolling(Milliseconds interval)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (polling_) {
        return;
    }
    polling_ = true;
    pollInterval_ = interval;
    poll();
    // An observer told by the first poll may have stopped us.
    if (polling_ && !pollHandle_) {
        scheduleNextPoll();
    }
}

void ProcRunningApplications::stopPolling()
{
    polling_ = false;
    if (pollHandle_) {
        pollHandle_->cancel();
        pollHandle_.reset();
    }
    if (soonPollHandle_) {
        soonPollHandle_->cancel();
        soonPollHandle_.reset();
    }
    for (auto& [pid, process] : processes_) {
        endObservation(process.exitWatch);
    }
}

void ProcRunningApplications::scheduleNextPoll()
{
    std::weak_ptr<ProcRunningApplications> weak = weak_from_this();
    pollHandle_ = mainQueue_->postAfter(pollInterval_, [weak] {
        const auto self = weak.lock();
        if (!self || !self->polling_) {
            return;
        }
        self->pollHandle_.reset();
        self->poll();
        if (self->polling_ && !self->pollHandle_) {
            self->scheduleNextPoll();
        }
    });
}

void ProcRunningApplications::poll()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    DIR* directory = ::opendir(procRoot_.c_str());
    if (directory == nullptr) {
        return;
    }
    const int procFd = ::dirfd(directory);
    pids_.clear();
    while (const dirent* entry = ::readdir(directory)) {
        if (const auto pid = processIdentifier(entry->d_name)) {
            pids_.push_back(*pid);
        }
    }
    std::sort(pids_.begin(), pids_.end());

    const uint64_t poll = ++pollCount_;
    const bool takingStock = poll == 1;
    // Programs may have become applications, or stopped being ones.
    const bool reclassify = refreshPrograms() && !takingStock;
    int launched = 0;
    int terminated = 0;
    bool applicationsChanged = takingStock;
    std::array<char, PATH_MAX> buffer;

    for (const int64_t pid : pids_) {
        auto [found, isNew] = processes_.try_emplace(pid);
        Process& process = found->second;
        process.lastSeenPoll = poll;
        const std::shared_ptr<const BundleInfo> bundleBefore = process.bundle;
        const bool wasLive = process.isLiveApplication();
        const bool wasTerminated = process.isTerminated;

        const bool windowsTell = std::exchange(process.windowClassesChanged, false) && !process.isTerminated;
        if (isNew || process.recheck || windowsTell || (reclassify && !process.isTerminated)) {
            const bool firstLook = isNew;
            process.recheck = false;
            if (process.bundle == nullptr || reclassify || windowsTell) {
                classify(procFd, pid, process, readExecutableLink(procFd, pid, buffer));
                process.recheck = firstLook && process.bundle == nullptr;
            }
        } else if (process.isLiveApplication()) {
            checkApplication(procFd, pid, process);
        }

        const bool isLive = process.isLiveApplication();
        if (process.bundle != bundleBefore || process.isTerminated != wasTerminated) {
            applicationsChanged = true;
        }
        if (wasLive && (!isLive || process.bundle != bundleBefore)) {
            ++terminated;
        }
        if (isLive && (!wasLive || process.bundle != bundleBefore)) {
            ++launched;
        }
    }
    ::closedir(directory);

    // Forget the processes that are gone; their numbers may come back as
    // other programs.
    bool applicationGone = false;
    for (auto it = processes_.begin(); it != processes_.end();) {
        if (it->second.lastSeenPoll == poll) {
            ++it;
            continue;
        }
        if (it->second.bundle != nullptr) {
            applicationGone = true;
            if (!it->second.isTerminated) {
                ++terminated;
            }
        }
        windowClasses_.erase(it->first);
        it = processes_.erase(it);
    }
    if (applicationGone) {
        applicationsChanged = true;
        forgetUnusedBundles();
    }

    if (applicationsChanged) {
        applications_.clear();
        for (const int64_t pid : pids_) {
            const auto found = processes_.find(pid);
            if (found == processes_.end() || found->second.bundle == nullptr) {
                continue;
            }
            const Process& process = found->second;
            applications_.push_back(
                RunningApplication{pid, process.bundle->url, process.bundle->bundleIdentifier, process.isTerminated});
        }
    }

    updateExitWatches();

    if (takingStock) {
        return;
    }
    // Told last: a handler may read the list again, which polls anew, or
    // drop the list.
    const auto self = weak_from_this().lock();
    for (int i = 0; i < terminated; ++i) {
        observers_.notify(RunningApplicationChange::terminated);
    }
    for (int i = 0; i < launched; ++i) {
        observers_.notify(RunningApplicationChange::launched);
    }
}

void ProcRunningApplications::classify(
    int procFd, int64_t pid, Process& process, std::optional<std::string_view> executable)
{
    process.isTerminated = false;
    // Kernel threads and other users' processes have no readable executable
    // link; neither are they anyone's application.
    if (!executable) {
        process.bundle = nullptr;
        process.executable.clear();
        return;
    }
    const std::string_view environment = readEnvironment(procFd, pid, environment_).value_or(std::string_view());
    // Its windows are on another display. A process whose environment
    // cannot be read (gone since its executable was read, or ending, its
    // memory released already) tells nothing of where it runs: it may well
    // be another display's program on its way out, and is no application
    // here.
    if (display_) {
        const auto display = environmentValue(environment, "DISPLAY");
        const auto parsed = display ? parseDisplay(*display) : std::nullopt;
        if (environment.empty() || (parsed && *parsed != *display_)) {
            process.bundle = nullptr;
            process.executable.clear();
            return;
        }
    }
    const std::optional<std::string> marked = markedBundle(procFd, pid, environment);
    ProcessFacts facts;
    facts.executable = *executable;
    if (marked) {
        facts.markedApplication = *marked;
    }
    if (const auto classes = windowClasses_.find(pid); classes != windowClasses_.end()) {
        facts.windowClasses = &classes->second;
    }
    readBundlesLinkingTo(facts.executable);
    const std::optional<std::string> bundlePath = platform::applicationOfProcess(facts, programs_);
    if (!bundlePath) {
        process.bundle = nullptr;
        process.executable.clear();
        return;
    }
    process.executable.assign(*executable);
    process.bundle = bundleInfo(*bundlePath);
}

std::optional<std::string> ProcRunningApplications::markedBundle(int procFd, int64_t pid, std::string_view environment)
{
    const std::optional<BundleMarker> marker = BundleMarker::find(environment);
    if (!marker) {
        return std::nullopt;
    }
    const std::optional<ProcessStat> stat = processStat(procFd, pid);
    if (!stat || stat->session != marker->session) {
        return std::nullopt;
    }
    return marker->bundlePath;
}

void ProcRunningApplications::checkApplication(int procFd, int64_t pid, Process& process)
{
    std::array<char, PATH_MAX> buffer;
    const std::optional<std::string_view> executable = readExecutableLink(procFd, pid, buffer);
    if (executable) {
        if (*executable != process.executable) {
            // The process replaced its program.
            classify(procFd, pid, process, executable);
        }
        return;
    }
    // No link any more: the process has ended and waits to be reaped, or it
    // became something this user may not look at.
    if (processState(procFd, pid) == 'Z') {
        process.isTerminated = true;
        return;
    }
    classify(procFd, pid, process, std::nullopt);
}

std::shared_ptr<const ProcRunningApplications::BundleInfo> ProcRunningApplications::bundleInfo(
    std::string_view bundlePath)
{
    const std::string key(bundlePath);
    // A desktop entry is who the entries say it is.
    if (key.size() > 8 && key.compare(key.size() - 8, 8, ".desktop") == 0) {
        if (const auto cached = bundles_.find(key); cached != bundles_.end()) {
            return cached->second;
        }
        auto info = std::make_shared<BundleInfo>();
        info->url = FileUrl::fromPath(decodedPath(bundlePath), false).standardized();
        info->isDesktopEntry = true;
        if (const InstalledDesktopEntryPtr byFile = entryOfFile(decodedPath(bundlePath))) {
            info->bundleIdentifier = byFile->identifier;
        } else if (desktopEntries_) {
            // Marked by a launcher for a file the entries know under another
            // path of it (links).
            if (const InstalledDesktopEntryPtr entry = desktopEntries_->entryAtPath(decodedPath(bundlePath))) {
                info->bundleIdentifier = entry->identifier;
            }
        }
        bundles_.insert_or_assign(key, info);
        return info;
    }
    const std::string infoPlistPath = key + "/Contents/Info.plist";
    std::optional<int64_t> modified;
    struct stat status;
    if (::stat(infoPlistPath.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    }
    const auto cached = bundles_.find(key);
    if (cached != bundles_.end() && cached->second->infoPlistModified == modified) {
        return cached->second;
    }

    auto info = std::make_shared<BundleInfo>();
    info->url = FileUrl::fromPath(decodedPath(bundlePath), true).standardized();
    info->infoPlistModified = modified;
    // Only regular files are read: a pipe placed there would block the poll.
    if (modified && status.st_size <= kMaximumInfoPlistSize) {
        const PropertyList::ParseResult parsed = PropertyList::readFile(
            PosixFileSystem(), QFile::decodeName(QByteArray::fromStdString(infoPlistPath)), kMaximumInfoPlistSize);
        if (parsed.value) {
            if (const PropertyListValue* identifier = parsed.value->member(QStringLiteral("CFBundleIdentifier"))) {
                if (const QString* text = identifier->asString()) {
                    info->bundleIdentifier = *text;
                }
            }
        }
    }
    bundles_.insert_or_assign(key, info);
    return info;
}

void ProcRunningApplications::forgetUnusedBundles()
{
    std::erase_if(bundles_, [](const auto& entry) { return entry.second.use_count() == 1; });
}

} // namespace vexlin::platform
