/*
 * Keeps one preferences domain in memory as a property-list dictionary on the main thread, and
 * saves it through a background writer thread. open() returns one shared store per real file
 * location. load() reads the file, moving a corrupt one aside or going read-only when the file
 * cannot be read. Each change updates memory, records its key as unsaved with a new generation
 * number and schedules a delayed hand-off. The Writer encodes and writes only the newest values it
 * holds, and its outcomes reach collect() on the main queue. collect() clears the keys that were
 * saved or reports the failed ones to observers. flush() waits until everything in memory is on
 * disk, and runs at quit and on destruction.
 */
#include "foundation/FileUserDefaults.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/QtMainQueue.h"
#include "foundation/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vexlin {

namespace {

QString systemError(const char* what, const QString& path)
{
    // Reads errno, so it must be called before any other system call can change it.
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write() may store fewer bytes than asked, so the loop advances until all are written. It
    // retries after EINTR; any other error gives false.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// mkstemp() replaces these six characters with letters and digits.
constexpr QLatin1StringView kTemporarySuffix("XXXXXX");

QString temporaryNamePrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QLatin1Char('.');
}

bool isTemporaryNameOf(const QString& candidate, const QString& fileName)
{
    const QString prefix = temporaryNamePrefix(fileName);
    // Accepts only "." + fileName + "." followed by exactly six letters or digits, for example
    // ".prefs.plist.a1B2c3" for "prefs.plist".
    if (candidate.size() != prefix.size() + kTemporarySuffix.size() || !candidate.startsWith(prefix)) {
        return false;
    }
    for (qsizetype index = prefix.size(); index < candidate.size(); ++index) {
        const char16_t c = candidate.at(index).unicode();
        const bool alphanumeric = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

// Removes what interrupted writes of `path` left beside it: regular files of
// ours with the temporary name writeFileAtomically() uses. A write under way,
// in this process or another, holds a lock on its file and is left alone.
void removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (!isTemporaryNameOf(name, target.fileName())) {
            continue;
        }
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        // Opened without following a symbolic link and without blocking, so a link or a FIFO found
        // under such a name is neither followed nor waited on.
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened { };
        struct stat named { };
        // The file is unlinked only when all of these hold: it is a regular file owned by this
        // user, its lock can be taken at once (so no writer holds it), and it is still the file
        // that name points to.
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            // Still the same file under that name.
            && ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino;
        if (stale && ::unlink(native.constData()) == 0) {
            qCInfo(lcPreferences).noquote() << "Removed" << folder.filePath(name) << "left by an interrupted write";
        }
        ::close(fd);
    }
}

// The name the registry knows a file by: absolute and clean, through the
// real folder when it exists, so two spellings of one file meet.
QString identityPath(const QString& filePath)
{
    // Symbolic links are resolved in the folder but not in the file name. When the folder does not
    // exist, the cleaned absolute path is used instead.
    const QFileInfo info(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

std::map<QString, std::weak_ptr<FileUserDefaults>>& openStores()
{
    // Maps identity paths to stores through weak pointers, so the map never keeps a store alive;
    // only open() and flushAll() use it, on the main thread.
    static std::map<QString, std::weak_ptr<FileUserDefaults>> stores;
    return stores;
}

} // namespace

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create folder %1").arg(folder);
    }
    QByteArray pattern = QFile::encodeName(
        folder + QLatin1Char('/') + temporaryNamePrefix(info.fileName()) + QString(kTemporarySuffix));
    // mkostemp creates a new file under a unique name and writes that name into the pattern in
    // place, so the pattern then names the real file.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return systemError("cannot create a temporary file in", folder);
    }
    const QString temporary = QFile::decodeName(pattern);
    auto fail = [&](const char* what) {
        // The message is built before unlink and close, so it carries the errno of the step that
        // failed.
        const QString error = systemError(what, temporary);
        ::unlink(pattern.constData());
        ::close(fd);
        return error;
    };
    // The lock tells the clean-up at load that this file is being written.
    if (::flock(fd, LOCK_EX) != 0) {
        return fail("cannot lock");
    }
    // Owner-only permissions, which the target takes on once the rename replaces it.
    if (::fchmod(fd, 0600) != 0) {
        return fail("cannot set permissions of");
    }
    if (!writeAll(fd, bytes)) {
        return fail("cannot write");
    }
    // Synced before the rename, so the target's name never points at data that is not yet on disk.
    if (::fsync(fd) != 0) {
        return fail("cannot flush");
    }
    // rename() replaces the target in one step: readers see either the old file or the new one,
    // never a partial write.
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        return fail("cannot replace the file with");
    }
    if (::close(fd) != 0) {
        return systemError("cannot close", path);
    }
    // Syncing the folder makes the rename itself durable; a failure here does not fail the save.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return QString();
}

// The background writer of one store: one thread that writes the newest
// values handed to it. Values handed over while a write runs wait for it;
// when newer ones arrive before they were written, only the newer are.
class FileUserDefaults::Writer {
public:
    // ticket identifies the submit() call, and generation is the store generation whose values
    // were written. error is null on success.
    struct Outcome {
        uint64_t ticket;
        uint64_t generation;
        QString error;
    };

    Writer(QString path, FileWriter writeFile, std::function<void()> finished)
        : path_(std::move(path))
        , writeFile_(std::move(writeFile))
        , finished_(std::move(finished))
        , thread_([this] { run(); })
    {
    }

    // Writes what was handed over and not yet written, then ends the thread.
    ~Writer()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Returns a ticket for waitFor().
    uint64_t submit(uint64_t generation, PropertyListValue::Dictionary values)
    {
        uint64_t ticket = 0;
        std::optional<Job> replaced;
        {
            const std::lock_guard lock(mutex_);
            ticket = ++lastTicket_;
            // At most one job waits. A newer submit replaces an unwritten one, and the replaced
            // values are destroyed only after the mutex is released, when this function returns.
            replaced = std::exchange(job_, Job{ticket, generation, std::move(values)});
        }
        wake_.notify_all();
        return ticket;
    }

    // Blocks until the write of that ticket, or of a later one that replaced
    // it, has finished.
    void waitFor(uint64_t ticket)
    {
        std::unique_lock lock(mutex_);
        // finishedTicket_ takes each finished job's ticket, and tickets only grow, so a ticket
        // that was replaced counts as done once a later one finishes.
        done_.wait(lock, [&] { return finishedTicket_ >= ticket; });
    }

    std::vector<Outcome> takeOutcomes()
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(outcomes_, {});
    }

private:
    struct Job {
        uint64_t ticket;
        uint64_t generation;
        PropertyListValue::Dictionary values;
    };

    void run()
    {
        for (;;) {
            std::optional<Job> job;
            {
                std::unique_lock lock(mutex_);
                // The loop returns only when stopping with no job left, so a job still waiting
                // when the destructor runs is still written.
                wake_.wait(lock, [&] { return job_.has_value() || stopping_; });
                if (!job_) {
                    return;
                }
                job = std::exchange(job_, std::nullopt);
            }
            const PropertyList::EncodeResult encoded
                = PropertyList::encode(PropertyListValue(std::move(job->values)), PropertyList::Format::Xml);
            // An encoding failure becomes the outcome's error, and the file is not touched.
            QString error = encoded.bytes ? writeFile_(path_, *encoded.bytes) : encoded.error;
            {
                const std::lock_guard lock(mutex_);
                outcomes_.push_back(Outcome{job->ticket, job->generation, std::move(error)});
                finishedTicket_ = job->ticket;
            }
            done_.notify_all();
            // Called outside the lock; in this store it posts collect() to the main queue.
            finished_();
        }
    }

    const QString path_;
    const FileWriter writeFile_;
    const std::function<void()> finished_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::optional<Job> job_;
    uint64_t lastTicket_ = 0;
    uint64_t finishedTicket_ = 0;
    bool stopping_ = false;
    std::vector<Outcome> outcomes_;

    // Last, so the thread starts once everything above exists.
    std::thread thread_;
};

std::shared_ptr<FileUserDefaults> FileUserDefaults::open(
    const QString& filePath, std::shared_ptr<MainQueue> queue, FileWriter writer)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    auto& stores = openStores();
    // Expired entries are pruned on each open, so the map does not grow with closed stores.
    std::erase_if(stores, [](const auto& entry) { return entry.second.expired(); });
    const QString identity = identityPath(filePath);
    // Two spellings of one file share one store, so their in-memory values cannot drift apart.
    if (auto existing = stores[identity].lock()) {
        return existing;
    }
    std::shared_ptr<FileUserDefaults> store(new FileUserDefaults(
        filePath, std::move(queue), writer ? std::move(writer) : FileWriter(&writeFileAtomically)));
    stores[identity] = store;
    if (auto* application = QCoreApplication::instance()) {
        store->quitConnection_ = QObject::connect(
            application, &QCoreApplication::aboutToQuit, [weakStore = std::weak_ptr<FileUserDefaults>(store)] {
                if (const auto alive = weakStore.lock()) {
                    [[maybe_unused]] const DefaultsWriteResult flushed = alive->flush();
                }
            });
    }
    return store;
}

std::shared_ptr<FileUserDefaults> FileUserDefaults::standard()
{
    return open(domainFilePath(QString::fromLatin1(kBundleIdentifier)), QtMainQueue::shared());
}

void FileUserDefaults::flushAll()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Strong pointers are gathered first, so each store stays alive and the map is not walked
    // while flush runs.
    std::vector<std::shared_ptr<FileUserDefaults>> alive;
    for (const auto& entry : openStores()) {
        if (auto store = entry.second.lock()) {
            alive.push_back(std::move(store));
        }
    }
    for (const auto& store : alive) {
        [[maybe_unused]] const DefaultsWriteResult flushed = store->flush();
    }
}

FileUserDefaults::FileUserDefaults(QString filePath, std::shared_ptr<MainQueue> queue, FileWriter writer)
    : filePath_(std::move(filePath))
    , queue_(std::move(queue))
    , writeFile_(std::move(writer))
{
    load();
}

FileUserDefaults::~FileUserDefaults()
{
    // Disconnected first, so the quit signal cannot reach a store being destroyed.
    QObject::disconnect(quitConnection_);
    [[maybe_unused]] const DefaultsWriteResult flushed = flush();
}

QString FileUserDefaults::preferencesDirectory()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    return base + QStringLiteral("/vexlin/Preferences");
}

QString FileUserDefaults::domainFilePath(const QString& domain)
{
    return preferencesDirectory() + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

void FileUserDefaults::load()
{
    // Leftovers of interrupted writes are cleared before the file is read.
    removeStaleTemporaryFiles(filePath_);

    QString error;
    RegularFileProblem problem = RegularFileProblem::missing;
    const std::optional<QByteArray> bytes = readRegularFile(filePath_, kMaximumFileSize, &error, &problem);
    if (!bytes && problem == RegularFileProblem::missing) {
        loadStatus_ = {DefaultsLoadStatus::Outcome::empty, {}, {}};
        return;
    }
    // A file that could not be opened or read may be perfectly good: it stays
    // where it is, and nothing is written over it.
    if (!bytes && (problem == RegularFileProblem::inaccessible || problem == RegularFileProblem::notRegular)) {
        loadStatus_ = {DefaultsLoadStatus::Outcome::unreadable, error, {}};
        qCCritical(lcPreferences).noquote() << "Preferences file" << filePath_ << "could not be read (" << error
                                            << "); it is left as it is and changes are not saved during this run";
        return;
    }

    // Read but no dictionary, or larger than any domain this store writes.
    QString reason = error;
    if (bytes) {
        const PropertyList::ParseResult parsed = PropertyList::parse(*bytes, kMaximumFileSize);
        if (parsed.value && parsed.value->asDictionary() != nullptr) {
            values_ = *parsed.value->asDictionary();
            loadStatus_ = {DefaultsLoadStatus::Outcome::loaded, {}, {}};
            return;
        }
        reason = parsed.value ? QStringLiteral("the file does not hold a dictionary") : parsed.error;
    }
    const QString setAsidePath
        = filePath_ + QStringLiteral(".corrupt.") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(filePath_, setAsidePath)) {
        loadStatus_ = {DefaultsLoadStatus::Outcome::setAside, reason, setAsidePath};
        qCCritical(lcPreferences).noquote()
            << "Unreadable preferences file" << filePath_ << "(" << reason << ") was moved to" << setAsidePath;
        return;
    }
    // Starting empty over a file that could not be moved would overwrite it
    // at the first change.
    loadStatus_ = {
        DefaultsLoadStatus::Outcome::unreadable, QStringLiteral("%1, and it could not be moved aside").arg(reason), {}};
    qCCritical(lcPreferences).noquote() << "Unreadable preferences file" << filePath_ << "(" << reason
                                        << ") could not be moved aside; changes are not saved during this run";
}

std::optional<PropertyListValue> FileUserDefaults::object(const QString& key) const
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

DefaultsWriteResult FileUserDefaults::set(const QString& key, const PropertyListValue& value)
{
    return change(key, value);
}

DefaultsWriteResult FileUserDefaults::remove(const QString& key)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Removing an absent key succeeds without writing. A read-only store still goes through
    // change(), so the caller learns that nothing can be written.
    if (values_.find(key) == values_.end() && !isReadOnly()) {
        return DefaultsWriteResult::success();
    }
    return change(key, std::nullopt);
}

ObservationTokenPtr FileUserDefaults::observeWriteFailures(DefaultsWriteFailureHandler handler)
{
    return writeFailureObservers_.add(std::move(handler));
}

DefaultsWriteResult FileUserDefaults::change(const QString& key, const std::optional<PropertyListValue>& value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isReadOnly()) {
        return DefaultsWriteResult::failure(
            QStringLiteral("%1 could not be read when Vexlin started (%2), so it is not written over")
                .arg(filePath_, loadStatus_.reason));
    }
    // What the file cannot hold faithfully is refused at once, never stored as
    // something else.
    if (value) {
        // The key and value are checked as a one-entry dictionary in XML, the format the writer
        // encodes.
        const QString unstorable = PropertyList::unstorableReason(
            PropertyListValue(PropertyListValue::Dictionary{{key, *value}}), PropertyList::Format::Xml);
        if (!unstorable.isNull()) {
            return DefaultsWriteResult::failure(unstorable);
        }
    }
    // Pick up a save that failed meanwhile, so this change learns of it.
    collect();
    // After a failed save, each change is written and waited for at once, so its caller gets the
    // error itself; memory is changed only when that write succeeds.
    if (!lastWriteError_.isNull()) {
        return writeNow(key, value);
    }
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
    // Each change gets a new generation. A key counts as saved once a write of that generation or
    // a later one succeeds, and its failure is reported afresh.
    unsaved_.insert_or_assign(key, Unsaved{++generation_, false});
    scheduleWrite();
    return DefaultsWriteResult::success();
}

DefaultsWriteResult FileUserDefaults::writeNow(const QString& key, const std::optional<PropertyListValue>& value)
{
    PropertyListValue::Dictionary next = values_;
    if (value) {
        next.insert_or_assign(key, *value);
    } else {
        next.erase(key);
    }
    // The write carries one generation past the current one. values_ and generation_ take it only
    // on success, so after a failure memory stays as it was.
    const uint64_t generation = generation_ + 1;
    const uint64_t ticket = writer().submit(generation, std::move(next));
    lastTicket_ = ticket;
    handedOffGeneration_ = generation_;
    writer().waitFor(ticket);
    const QString error = collect();
    if (!error.isNull()) {
        return DefaultsWriteResult::failure(error);
    }
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
    generation_ = generation;
    handedOffGeneration_ = generation;
    return DefaultsWriteResult::success();
}

void FileUserDefaults::scheduleWrite()
{
    // Only one delayed write is pending at a time; changes made within kWriteDelay join it.
    if (pendingWrite_) {
        return;
    }
    pendingWrite_ = queue_->postAfter(kWriteDelay, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            // Reset first, so the next change can schedule a write of its own.
            self->pendingWrite_.reset();
            self->handOff();
        }
    });
}

void FileUserDefaults::handOff()
{
    handOffDeferred_ = false;
    // The writer already holds this generation.
    if (generation_ == handedOffGeneration_) {
        return;
    }
    // Values handed to a busy writer would only be copied to be replaced by
    // newer ones; it gets the newest when it is done.
    if (finishedTicket_ != lastTicket_) {
        handOffDeferred_ = true;
        return;
    }
    // values_ is copied, so the writer encodes its copy off the main thread while memory keeps
    // changing.
    lastTicket_ = writer().submit(generation_, values_);
    handedOffGeneration_ = generation_;
}

FileUserDefaults::Writer& FileUserDefaults::writer()
{
    if (!writer_) {
        // The writer tells the main thread through the queue; the store may be
        // gone by the time that runs.
        writer_ = std::make_unique<Writer>(filePath_, writeFile_, [queue = queue_, weakSelf = weak_from_this()] {
            // The writer thread only posts; collect() runs on the main thread through the queue.
            queue->post([weakSelf] {
                if (const auto self = weakSelf.lock()) {
                    self->collect();
                }
            });
        });
    }
    return *writer_;
}

QString FileUserDefaults::collect()
{
    if (!writer_) {
        return QString();
    }
    QString lastError;
    for (Writer::Outcome& outcome : writer_->takeOutcomes()) {
        // Outcomes come in the order they were written; the error of the last one is returned,
        // null when it succeeded.
        finishedTicket_ = std::max(finishedTicket_, outcome.ticket);
        lastError = outcome.error;
        if (outcome.error.isNull()) {
            // A successful write clears every unsaved key whose generation was among the values
            // written.
            std::erase_if(unsaved_, [&](const auto& entry) { return entry.second.generation <= outcome.generation; });
        } else {
            qCCritical(lcPreferences).noquote() << "Preferences could not be saved:" << outcome.error;
            reportFailure(outcome.error, outcome.generation);
        }
        lastWriteError_ = std::move(outcome.error);
    }
    // A hand-off deferred while the writer was busy happens once its last ticket has finished.
    if (handOffDeferred_ && finishedTicket_ == lastTicket_) {
        handOff();
    }
    return lastError;
}

void FileUserDefaults::reportFailure(const QString& error, uint64_t generation)
{
    DefaultsWriteFailure failure{error, {}};
    for (auto& [key, unsaved] : unsaved_) {
        // The reported flag makes each key appear in only one failure report until it is changed
        // again.
        if (unsaved.generation <= generation && !unsaved.reported) {
            unsaved.reported = true;
            failure.keys.push_back(key);
        }
    }
    if (failure.keys.empty()) {
        return;
    }
    // Told from the queue, never from inside the set() or flush() that found
    // the failure, so an observer may write again.
    queue_->post([weakSelf = weak_from_this(), failure = std::move(failure)] {
        if (const auto self = weakSelf.lock()) {
            self->writeFailureObservers_.notify(failure);
        }
    });
}

DefaultsWriteResult FileUserDefaults::flush()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (pendingWrite_) {
        // The delayed write is cancelled, since flush hands the values off itself.
        pendingWrite_->cancel();
        pendingWrite_.reset();
    }
    collect();
    if (unsaved_.empty()) {
        return DefaultsWriteResult::success();
    }
    // A save that failed is tried again with everything in memory.
    if (generation_ != handedOffGeneration_ || !lastWriteError_.isNull()) {
        lastTicket_ = writer().submit(generation_, values_);
        handedOffGeneration_ = generation_;
    }
    // When nothing new was submitted, this waits for the write already under way.
    writer().waitFor(lastTicket_);
    collect();
    if (!lastWriteError_.isNull()) {
        return DefaultsWriteResult::failure(lastWriteError_);
    }
    return DefaultsWriteResult::success();
}

} // namespace vexlin
