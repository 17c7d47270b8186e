#include "preferences/FileUserDefaults.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/DamagedFileSettling.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexlin {

namespace {

// What the exception being handled says.
QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& exception) {
        return QString::fromLocal8Bit(exception.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

std::optional<PropertyListValue> valueOf(const PropertyListValue::Dictionary& values, const QString& key)
{
    const auto found = values.find(key);
    return found == values.end() ? std::nullopt : std::optional<PropertyListValue>(found->second);
}

// The updates applied, in order, to a value.
std::optional<PropertyListValue> replayed(
    std::optional<PropertyListValue> value, const std::vector<std::pair<uint64_t, DefaultsReplay>>& replays)
{
    for (const auto& [generation, replay] : replays) {
        value = replay(value);
    }
    return value;
}

// Notes that a key's value changed under the observers; a key that changed
// twice before they heard of it is told once, from its first value to its
// last.
void noteChange(std::vector<DefaultsChange>& changes, const QString& key, std::optional<PropertyListValue> before,
    std::optional<PropertyListValue> after)
{
    const auto told = std::find_if(
        changes.begin(), changes.end(), [&key](const DefaultsChange& change) { return change.key == key; });
    if (told != changes.end()) {
        told->after = std::move(after);
    } else {
        changes.push_back(DefaultsChange{key, std::move(before), std::move(after)});
    }
}

} // namespace

// The background writer of one store: one thread that writes the newest
// values handed to it, and looks at the file for what others wrote. Values
// handed over while a write runs wait for it; when newer ones arrive before
// they were written, only the newer are.
//
// The writer keeps what it last saw in the file (read or written), and which
// file that was. Every save starts from the file: what it holds now, with the
// changed keys of the values handed over put in. Keys that were not changed
// here always take the file's values, never the main thread's copy, which
// may not have taken in the file's latest yet.
class FileUserDefaults::Writer {
public:
    struct Outcome {
        // A save has its ticket; a look at the file alone has none.
        std::optional<uint64_t> ticket;
        uint64_t generation = 0;
        QString error;
        QString cause;
        // What the file holds now, when another program changed it since
        // the writer last saw it.
        std::optional<PropertyListValue::Dictionary> outside;
        // Where an unreadable file went before this save took its place.
        std::optional<DefaultsSetAside> setAside;
        // What a save that worked wrote for each key it saved.
        std::map<QString, SavedValue> saved;
    };

    // The updates of one key, to be made again on the file's value when it
    // is not the one they were made on, with their generations.
    struct Replays {
        std::optional<PropertyListValue> base;
        std::vector<std::pair<uint64_t, DefaultsReplay>> changes;
    };
    // What one submit() hands the thread.
    struct Job {
        uint64_t ticket;
        uint64_t generation;
        PropertyListValue::Dictionary values;
        std::set<QString> changed;
        std::map<QString, Replays> replays;
        // Waits for the disk; a save of updates alone (counts) need not
        // where the file system keeps a rename after the data.
        bool synced = true;
    };

    Writer(QString path, std::shared_ptr<const platform::DefaultsFileStorage> files,
        std::optional<platform::FileIdentity> identity, PropertyListValue::Dictionary disk,
        std::function<void()> finished)
        : path_(std::move(path))
        , files_(std::move(files))
        , finished_(std::move(finished))
        , identity_(std::move(identity))
        , disk_(std::move(disk))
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
    uint64_t submit(uint64_t generation, PropertyListValue::Dictionary values, std::set<QString> changed,
        std::map<QString, Replays> replays, bool synced)
    {
        uint64_t ticket = 0;
        std::optional<Job> replaced;
        {
            const std::lock_guard lock(mutex_);
            ticket = ++lastTicket_;
            // What the replaced job would have waited for, this one does.
            synced = synced || (job_ && job_->synced);
            replaced = std::exchange(
                job_, Job{ticket, generation, std::move(values), std::move(changed), std::move(replays), synced});
        }
        wake_.notify_all();
        return ticket;
    }

    // Looks at the file soon; a save waiting to be written looks anyway.
    void requestCheck()
    {
        {
            const std::lock_guard lock(mutex_);
            checkRequested_ = true;
        }
        wake_.notify_all();
    }

    // Blocks until the write of that ticket, or of a later one that replaced
    // it, has finished.
    void waitFor(uint64_t ticket)
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return finishedTicket_ >= ticket; });
    }

    std::vector<Outcome> takeOutcomes()
    {
        const std::lock_guard lock(mutex_);
        return std::exchange(outcomes_, {});
    }

private:
    // What is at the path now.
    struct Look {
        enum class Kind {
            // The file the writer last saw.
            same,
            // Another file, read.
            read,
            // No file.
            missing,
            // Read but no dictionary, or too large.
            damaged,
            // Cannot be opened or read.
            unreadable,
        };
        Kind kind = Kind::same;
        std::optional<platform::FileIdentity> identity;
        PropertyListValue::Dictionary values;
        QString reason;
    };

    // Saves that meet a file that keeps changing under them give up after
    // this many looks.
    static constexpr int kSaveAttempts = 5;

    void run()
    {
        for (;;) {
            std::optional<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return job_.has_value() || checkRequested_ || stopping_; });
                if (!job_ && !checkRequested_) {
                    return;
                }
                // A save looks at the file first.
                checkRequested_ = false;
                job = std::exchange(job_, std::nullopt);
            }
            Outcome outcome = job ? save(*job) : check();
            {
                const std::lock_guard lock(mutex_);
                if (outcome.ticket) {
                    finishedTicket_ = *outcome.ticket;
                }
                outcomes_.push_back(std::move(outcome));
            }
            done_.notify_all();
            finished_();
        }
    }

    Look look() const
    {
        Look seen;
        seen.identity = files_->fileIdentity(path_);
        if (seen.identity == identity_) {
            return seen;
        }
        const platform::IdentifiedFileRead read = files_->readIdentifiedFile(path_, kMaximumFileSize);
        if (!read.bytes) {
            switch (read.problem) {
            case RegularFileProblem::missing:
                seen.kind = Look::Kind::missing;
                seen.identity.reset();
                break;
            case RegularFileProblem::tooLarge:
                seen.kind = Look::Kind::damaged;
                break;
            case RegularFileProblem::inaccessible:
            case RegularFileProblem::notRegular:
                seen.kind = Look::Kind::unreadable;
                break;
            }
            seen.reason = read.error;
            return seen;
        }
        seen.identity = read.identity;
        PropertyList::ParseResult parsed = PropertyList::parse(*read.bytes, kMaximumFileSize);
        if (parsed.value && parsed.value->asDictionary() != nullptr) {
            seen.kind = Look::Kind::read;
            seen.values = *std::move(*parsed.value).takeDictionary();
        } else {
            seen.kind = Look::Kind::damaged;
            seen.reason = parsed.value ? QStringLiteral("the file does not hold a dictionary") : parsed.error;
        }
        return seen;
    }

    // Takes in a file that was read or is gone; true when it differs from
    // what the writer last saw.
    bool takeIn(const Look& seen)
    {
        identity_ = seen.identity;
        if (seen.values == disk_) {
            return false;
        }
        disk_ = seen.values;
        return true;
    }

    Outcome check()
    {
        Outcome outcome;
        try {
            const Look seen = look();
            // A damaged file may be one being written in place; the next save,
            // or the next look, decides.
            if ((seen.kind == Look::Kind::read || seen.kind == Look::Kind::missing) && takeIn(seen)) {
                outcome.outside = disk_;
            }
        } catch (...) {
            // The next save, or the next look, reads the file again.
            qCWarning(lcPreferences).noquote()
                << "Could not look at" << path_ << "for changes:" << currentExceptionText();
        }
        return outcome;
    }

    // What escapes a save (the serialiser or the file writer may throw) fails
    // it as a failed write does, and the thread lives on to serve the next
    // one; what the save had taken in of the file is told all the same.
    Outcome save(const Job& job)
    {
        Outcome outcome;
        outcome.ticket = job.ticket;
        outcome.generation = job.generation;
        bool outside = false;
        try {
            saveUnguarded(job, outcome, outside);
        } catch (...) {
            outcome.error = QStringLiteral("%1 could not be saved: %2").arg(path_, currentExceptionText());
            outcome.cause = QStringLiteral("exception");
            if (outside) {
                outcome.outside = disk_;
            }
        }
        return outcome;
    }

    void saveUnguarded(const Job& job, Outcome& outcome, bool& outside)
    {
        // A damaged file may be one another program is writing in place.
        platform::DamagedFileSettling settling;
        for (int attempt = 1;; ++attempt) {
            const Look seen = look();
            switch (seen.kind) {
            case Look::Kind::same:
                break;
            case Look::Kind::read:
            case Look::Kind::missing:
                outside = takeIn(seen) || outside;
                break;
            case Look::Kind::unreadable:
                outcome.error
                    = QStringLiteral("%1 could not be read (%2), so it is not written over").arg(path_, seen.reason);
                outcome.cause = QStringLiteral("unreadable");
                if (outside) {
                    outcome.outside = disk_;
                }
                return;
            case Look::Kind::damaged: {
                // Another program may be writing it in place: a moment later
                // it may read well, or have changed again.
                const platform::DamagedFileSettling::Verdict verdict = settling.look(seen.identity);
                if (verdict != platform::DamagedFileSettling::Verdict::damaged) {
                    if (verdict == platform::DamagedFileSettling::Verdict::keepsChanging || attempt >= kSaveAttempts) {
                        outcome.error = QStringLiteral("%1 kept changing while it was saved").arg(path_);
                        outcome.cause = QStringLiteral("busy");
                        if (outside) {
                            outcome.outside = disk_;
                        }
                        return;
                    }
                    files_->pause(platform::DamagedFileSettling::kDelay);
                    continue;
                }
                // Kept, as at opening; this save writes what the store had.
                // A link stays: the file it leads to is moved.
                const QString target = files_->targetPath(path_);
                const QString aside
                    = target + QStringLiteral(".corrupt.") + QString::number(QDateTime::currentMSecsSinceEpoch());
                if (files_->fileIdentity(path_) != seen.identity || !files_->moveAside(target, aside)) {
                    if (attempt < kSaveAttempts) {
                        continue;
                    }
                    outcome.error = QStringLiteral("%1 could not be read (%2) and could not be moved aside")
                                        .arg(path_, seen.reason);
                    outcome.cause = QStringLiteral("damaged");
                    return;
                }
                qCCritical(lcPreferences).noquote()
                    << "Unreadable preferences file" << path_ << "(" << seen.reason << ") was moved to" << aside;
                outcome.setAside = DefaultsSetAside{aside, seen.reason};
                identity_.reset();
                break;
            }
            }

            PropertyListValue::Dictionary next = disk_;
            std::map<QString, SavedValue> saved;
            for (const QString& key : job.changed) {
                SavedValue& value = saved[key];
                if (const auto found = job.values.find(key); found != job.values.end()) {
                    value.value = found->second;
                }
                // Updates made on another value than the file holds now are
                // made again on the file's; those this writer saved already
                // are in it (a job handed over before the main thread heard
                // of that save still holds them) and are never made twice.
                if (const auto replays = job.replays.find(key); replays != job.replays.end()) {
                    const auto stored = disk_.find(key);
                    std::optional<PropertyListValue> current
                        = stored == disk_.end() ? std::nullopt : std::optional<PropertyListValue>(stored->second);
                    const auto through = savedThrough_.find(key);
                    const uint64_t savedGeneration = through == savedThrough_.end() ? 0 : through->second;
                    const bool stale
                        = !replays->second.changes.empty() && replays->second.changes.front().first <= savedGeneration;
                    if (stale || current != replays->second.base) {
                        for (const auto& [generation, change] : replays->second.changes) {
                            if (generation > savedGeneration) {
                                current = change(current);
                            }
                        }
                        value = SavedValue{std::move(current), true};
                    }
                }
                if (value.value) {
                    next.insert_or_assign(key, *value.value);
                } else {
                    next.erase(key);
                }
            }
            const PropertyList::EncodeResult encoded
                = PropertyList::encode(PropertyListValue(next), PropertyList::Format::Xml);
            if (!encoded.bytes) {
                outcome.error = encoded.error;
                outcome.cause = QStringLiteral("unencodable");
                break;
            }
            const std::optional<platform::FileIdentity> expected = identity_;
            const platform::FileWritePrecondition unchanged = [&] { return files_->fileIdentity(path_) == expected; };
            platform::FileWriteOutcome written = job.synced
                ? files_->writeFileAtomically(path_, *encoded.bytes, unchanged)
                : files_->writeFileAtomicallyWithoutSync(path_, *encoded.bytes, unchanged);
            if (written.superseded) {
                if (attempt < kSaveAttempts) {
                    continue;
                }
                written.error = QStringLiteral("%1 kept changing while it was saved").arg(path_);
                written.cause = QStringLiteral("busy");
            }
            if (!written.error.isNull()) {
                outcome.error = std::move(written.error);
                outcome.cause = std::move(written.cause);
                break;
            }
            disk_ = std::move(next);
            identity_ = written.written;
            // Every change of these keys up to the job's generation is in
            // the file now.
            for (const QString& key : job.changed) {
                savedThrough_.insert_or_assign(key, job.generation);
            }
            outcome.saved = std::move(saved);
            break;
        }
        if (outside) {
            outcome.outside = disk_;
        }
    }

    const QString path_;
    const std::shared_ptr<const platform::DefaultsFileStorage> files_;
    const std::function<void()> finished_;

    // The writer thread's own: what it last saw in the file.
    std::optional<platform::FileIdentity> identity_;
    PropertyListValue::Dictionary disk_;
    // Per key, the generation up to which its changes were saved.
    std::map<QString, uint64_t> savedThrough_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::optional<Job> job_;
    bool checkRequested_ = false;
    uint64_t lastTicket_ = 0;
    uint64_t finishedTicket_ = 0;
    bool stopping_ = false;
    std::vector<Outcome> outcomes_;

    // Last, so the thread starts once everything above exists.
    std::thread thread_;
};

// Follows the store's file for changes by others.
struct FileUserDefaults::Follower {
    std::unique_ptr<platform::FileWatch> watch;
    DelayedWorkHandle pendingCheck;

    ~Follower()
    {
        if (pendingCheck) {
            pendingCheck->cancel();
        }
    }
};

std::shared_ptr<FileUserDefaults> FileUserDefaults::open(
    const QString& filePath, std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::DefaultsFileStorage> files)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return std::shared_ptr<FileUserDefaults>(new FileUserDefaults(filePath, std::move(queue), std::move(files)));
}

FileUserDefaults::FileUserDefaults(
    QString filePath, std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::DefaultsFileStorage> files)
    : filePath_(std::move(filePath))
    , queue_(std::move(queue))
    , files_(std::move(files))
{
    load();
}

FileUserDefaults::~FileUserDefaults()
{
    follower_.reset();
    [[maybe_unused]] const DefaultsWriteResult flushed = flush();
}

void FileUserDefaults::load()
{
    files_->removeInterruptedWrites(filePath_);

    QString reason;
    platform::DamagedFileSettling settling;
    for (;;) {
        const platform::IdentifiedFileRead read = files_->readIdentifiedFile(filePath_, kMaximumFileSize);
        const std::optional<QByteArray>& bytes = read.bytes;
        const QString& error = read.error;
        const RegularFileProblem problem = read.problem;
        if (!bytes && problem == RegularFileProblem::missing) {
            loadStatus_ = {DefaultsLoadStatus::Outcome::empty, {}, {}};
            return;
        }
        // A file that could not be opened or read may be perfectly good: it
        // stays where it is, and nothing is written over it.
        if (!bytes && (problem == RegularFileProblem::inaccessible || problem == RegularFileProblem::notRegular)) {
            loadStatus_ = {DefaultsLoadStatus::Outcome::unreadable, error, {}};
            qCCritical(lcPreferences).noquote() << "Preferences file" << filePath_ << "could not be read (" << error
                                                << "); it is left as it is and changes are not saved during this run";
            return;
        }

        // Read but no dictionary, or larger than any domain this store writes.
        reason = error;
        if (bytes) {
            PropertyList::ParseResult parsed = PropertyList::parse(*bytes, kMaximumFileSize);
            if (parsed.value && parsed.value->asDictionary() != nullptr) {
                values_ = *std::move(*parsed.value).takeDictionary();
                loadedValues_ = values_;
                loadedIdentity_ = read.identity;
                loadStatus_ = {DefaultsLoadStatus::Outcome::loaded, {}, {}};
                return;
            }
            reason = parsed.value ? QStringLiteral("the file does not hold a dictionary") : parsed.error;
        }
        // Another program may be writing it in place: only a file that stays
        // as it is a moment later is damaged (or one that never settles).
        if (settling.look(read.identity) != platform::DamagedFileSettling::Verdict::lookAgain) {
            break;
        }
        files_->pause(platform::DamagedFileSettling::kDelay);
    }
    // A link stays: the file it leads to is moved.
    const QString target = files_->targetPath(filePath_);
    const QString setAsidePath
        = target + QStringLiteral(".corrupt.") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (files_->moveAside(target, setAsidePath)) {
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

std::vector<QString> FileUserDefaults::keysWithPrefix(const QString& prefix) const
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return keysWithPrefixIn(values_, prefix);
}

DefaultsWriteResult FileUserDefaults::set(const QString& key, const PropertyListValue& value)
{
    return change(key, value);
}

DefaultsWriteResult FileUserDefaults::remove(const QString& key)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (values_.find(key) == values_.end() && !isReadOnly()) {
        return DefaultsWriteResult::success();
    }
    return change(key, std::nullopt);
}

ObservationTokenPtr FileUserDefaults::observeWriteFailures(DefaultsWriteFailureHandler handler)
{
    return writeFailureObservers_.add(std::move(handler));
}

ObservationTokenPtr FileUserDefaults::observeOutsideChanges(DefaultsChangesHandler handler)
{
    return outsideChangeObservers_.add(std::move(handler));
}

ObservationTokenPtr FileUserDefaults::observeSetAside(DefaultsSetAsideHandler handler)
{
    return setAsideObservers_.add(std::move(handler));
}

DefaultsWriteResult FileUserDefaults::change(const QString& key, const std::optional<PropertyListValue>& value)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isReadOnly()) {
        // Logged when the file could not be read, once for the run.
        return DefaultsWriteResult::loggedFailure(
            QStringLiteral("%1 could not be read when Vexlin started (%2), so it is not written over")
                .arg(filePath_, loadStatus_.reason));
    }
    // What the file cannot hold faithfully is refused at once, never stored as
    // something else.
    if (value) {
        const QString unstorable = PropertyList::unstorableReason(
            PropertyListValue(PropertyListValue::Dictionary{{key, *value}}), PropertyList::Format::Xml);
        if (!unstorable.isNull()) {
            return DefaultsWriteResult::failure(unstorable);
        }
    }
    // Pick up a save that failed meanwhile, so this change learns of it.
    collect();
    if (!lastWriteError_.isNull()) {
        return writeNow(key, value);
    }
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
    ++generation_;
    unsaved_.insert_or_assign(key, Unsaved{generation_, false, generation_, std::nullopt, {}});
    scheduleWrite();
    return DefaultsWriteResult::success();
}

DefaultsWriteResult FileUserDefaults::update(
    const QString& key, const PropertyListValue& value, const DefaultsReplay& replay)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (isReadOnly()) {
        // Logged when the file could not be read, once for the run.
        return DefaultsWriteResult::loggedFailure(
            QStringLiteral("%1 could not be read when Vexlin started (%2), so it is not written over")
                .arg(filePath_, loadStatus_.reason));
    }
    const QString unstorable = PropertyList::unstorableReason(
        PropertyListValue(PropertyListValue::Dictionary{{key, value}}), PropertyList::Format::Xml);
    if (!unstorable.isNull()) {
        return DefaultsWriteResult::failure(unstorable);
    }
    collect();
    // In effect at once, and kept whatever saving it comes to.
    std::optional<PropertyListValue> before = valueOf(values_, key);
    // The caller made its value from what it last heard the key holds; when
    // the key took another program's value that the observers have not been
    // told of yet, the update is made on that value instead.
    if (untold_.count(key) > 0) {
        const std::optional<PropertyListValue> made = replay(before);
        setValue(key, made);
    } else {
        values_.insert_or_assign(key, value);
    }
    ++generation_;
    auto [entry, inserted]
        = unsaved_.try_emplace(key, Unsaved{generation_, false, std::nullopt, std::move(before), {}});
    entry->second.generation = generation_;
    entry->second.reported = false;
    entry->second.replays.emplace_back(generation_, replay);
    // While saves fail, the caller learns at once whether this one works.
    if (!lastWriteError_.isNull()) {
        return flush();
    }
    scheduleWrite();
    return DefaultsWriteResult::success();
}

uint64_t FileUserDefaults::submit(
    uint64_t generation, PropertyListValue::Dictionary values, const QString& outright, bool synced)
{
    std::set<QString> changed = changedKeys();
    std::map<QString, Writer::Replays> replays;
    // Updates alone (counts added) are the only changes a power failure may
    // take back: anything set or removed outright waits for the disk.
    synced = synced || !outright.isNull();
    for (const auto& [key, unsaved] : unsaved_) {
        synced = synced || unsaved.outright.has_value();
        if (unsaved.outright || unsaved.replays.empty() || key == outright) {
            continue;
        }
        Writer::Replays& made = replays[key];
        made.base = unsaved.base;
        made.changes = unsaved.replays;
    }
    if (!outright.isNull()) {
        changed.insert(outright);
    }
    lastTicket_ = writer().submit(generation, std::move(values), std::move(changed), std::move(replays), synced);
    lastSubmitSynced_ = synced;
    return lastTicket_;
}

DefaultsWriteResult FileUserDefaults::writeNow(const QString& key, const std::optional<PropertyListValue>& value)
{
    PropertyListValue::Dictionary next = values_;
    if (value) {
        next.insert_or_assign(key, *value);
    } else {
        next.erase(key);
    }
    const uint64_t generation = generation_ + 1;
    const uint64_t ticket = submit(generation, std::move(next), key);
    handedOffGeneration_ = generation_;
    writer().waitFor(ticket);
    const QString error = collect();
    if (!error.isNull()) {
        // collect() logged it, or a failure of its kind before.
        return DefaultsWriteResult::loggedFailure(error);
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
    if (pendingWrite_) {
        return;
    }
    pendingWrite_ = queue_->postAfter(kWriteDelay, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->pendingWrite_.reset();
            self->handOff();
        }
    });
}

void FileUserDefaults::handOff()
{
    handOffDeferred_ = false;
    if (generation_ == handedOffGeneration_) {
        return;
    }
    // Values handed to a busy writer would only be copied to be replaced by
    // newer ones; it gets the newest when it is done.
    if (finishedTicket_ != lastTicket_) {
        handOffDeferred_ = true;
        return;
    }
    submit(generation_, values_);
    handedOffGeneration_ = generation_;
}

std::set<QString> FileUserDefaults::changedKeys() const
{
    std::set<QString> keys;
    for (const auto& entry : unsaved_) {
        keys.insert(entry.first);
    }
    return keys;
}

FileUserDefaults::Writer& FileUserDefaults::writer()
{
    if (!writer_) {
        // The writer tells the main thread through the queue; the store may be
        // gone by the time that runs.
        writer_ = std::make_unique<Writer>(filePath_, files_, std::exchange(loadedIdentity_, std::nullopt),
            std::exchange(loadedValues_, {}), [queue = queue_, weakSelf = weak_from_this()] {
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
    std::vector<DefaultsChange> changes;
    for (Writer::Outcome& outcome : writer_->takeOutcomes()) {
        if (outcome.ticket) {
            finishedTicket_ = std::max(finishedTicket_, *outcome.ticket);
            lastError = outcome.error;
            if (outcome.error.isNull()) {
                settleSaved(outcome.generation, outcome.saved, changes);
                if (loggedFailureCause_) {
                    qCInfo(lcPreferences).noquote() << "Preferences are saved again";
                    loggedFailureCause_.reset();
                }
            } else {
                // Once per kind of failure while saves keep failing, not once
                // per change.
                if (loggedFailureCause_ != outcome.cause) {
                    qCCritical(lcPreferences).noquote() << "Preferences could not be saved:" << outcome.error;
                    loggedFailureCause_ = outcome.cause;
                }
                reportFailure(outcome.error, outcome.cause, outcome.generation);
            }
            lastWriteError_ = outcome.error;
        }
        // After the saved keys are settled: every key not changed here since
        // takes the file's value.
        if (outcome.outside) {
            takeInOutsideValues(*outcome.outside, changes);
        }
        if (outcome.setAside) {
            queue_->post([weakSelf = weak_from_this(), setAside = std::move(*outcome.setAside)] {
                if (const auto self = weakSelf.lock()) {
                    self->setAsideObservers_.notify(setAside);
                }
            });
        }
    }
    if (!changes.empty()) {
        // Told from the queue, never from inside the set() or flush() that
        // took them in. Until then the keys hold values their owners have
        // not heard of.
        for (const DefaultsChange& change : changes) {
            ++untold_[change.key];
        }
        queue_->post([weakSelf = weak_from_this(), changes = std::move(changes)] {
            if (const auto self = weakSelf.lock()) {
                self->outsideChangeObservers_.notify(changes);
                for (const DefaultsChange& change : changes) {
                    if (const auto untold = self->untold_.find(change.key);
                        untold != self->untold_.end() && --untold->second == 0) {
                        self->untold_.erase(untold);
                    }
                }
            }
        });
    }
    if (follower_ && follower_->watch && !follower_->watch->isWatching()) {
        // The folder may exist now that a save made it.
        follower_->watch->renew();
    }
    if (handOffDeferred_ && finishedTicket_ == lastTicket_) {
        handOff();
    }
    return lastError;
}

void FileUserDefaults::settleSaved(
    uint64_t generation, const std::map<QString, SavedValue>& saved, std::vector<DefaultsChange>& changes)
{
    for (auto entry = unsaved_.begin(); entry != unsaved_.end();) {
        const QString& key = entry->first;
        Unsaved& unsaved = entry->second;
        const auto written = saved.find(key);
        if (unsaved.generation <= generation) {
            // Saved as it stands; what replaying wrote is the value now.
            if (written != saved.end() && written->second.replayed) {
                const std::optional<PropertyListValue> before = valueOf(values_, key);
                if (before != written->second.value) {
                    setValue(key, written->second.value);
                    noteChange(changes, key, before, written->second.value);
                }
            }
            entry = unsaved_.erase(entry);
            continue;
        }
        // Changed again since: the saved part is on disk, the rest is made
        // on what was written.
        if (written != saved.end() && (!unsaved.outright || *unsaved.outright <= generation)) {
            unsaved.outright.reset();
            std::erase_if(unsaved.replays, [generation](const auto& replay) { return replay.first <= generation; });
            unsaved.base = written->second.value;
            if (written->second.replayed) {
                const std::optional<PropertyListValue> before = valueOf(values_, key);
                std::optional<PropertyListValue> after = replayed(unsaved.base, unsaved.replays);
                if (before != after) {
                    setValue(key, after);
                    noteChange(changes, key, before, std::move(after));
                }
            }
        }
        ++entry;
    }
}

void FileUserDefaults::setValue(const QString& key, const std::optional<PropertyListValue>& value)
{
    if (value) {
        values_.insert_or_assign(key, *value);
    } else {
        values_.erase(key);
    }
}

void FileUserDefaults::takeInOutsideValues(
    const PropertyListValue::Dictionary& file, std::vector<DefaultsChange>& changes)
{
    std::set<QString> keys;
    for (const auto& entry : values_) {
        keys.insert(entry.first);
    }
    for (const auto& entry : file) {
        keys.insert(entry.first);
    }
    for (const QString& key : keys) {
        std::optional<PropertyListValue> theirs = valueOf(file, key);
        std::optional<PropertyListValue> after;
        if (const auto unsaved = unsaved_.find(key); unsaved != unsaved_.end()) {
            // A value set here outright keeps it; updates are made again on
            // the file's value.
            if (unsaved->second.outright || unsaved->second.base == theirs) {
                continue;
            }
            unsaved->second.base = theirs;
            after = replayed(std::move(theirs), unsaved->second.replays);
        } else {
            after = std::move(theirs);
        }
        std::optional<PropertyListValue> before = valueOf(values_, key);
        if (before == after) {
            continue;
        }
        setValue(key, after);
        noteChange(changes, key, std::move(before), std::move(after));
    }
    std::erase_if(changes, [](const DefaultsChange& change) { return change.before == change.after; });
    std::sort(
        changes.begin(), changes.end(), [](const DefaultsChange& a, const DefaultsChange& b) { return a.key < b.key; });
}

void FileUserDefaults::reportFailure(const QString& error, const QString& cause, uint64_t generation)
{
    DefaultsWriteFailure failure{error, {}, cause};
    for (auto& [key, unsaved] : unsaved_) {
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
        pendingWrite_->cancel();
        pendingWrite_.reset();
    }
    collect();
    if (unsaved_.empty() && lastSubmitSynced_) {
        return DefaultsWriteResult::success();
    }
    // A save that failed is tried again with everything in memory; after one
    // of updates alone, written without waiting for the disk, the file is
    // written again so that everything is on the disk when this returns.
    if (generation_ != handedOffGeneration_ || !lastWriteError_.isNull() || !lastSubmitSynced_) {
        submit(generation_, values_, QString(), true);
        handedOffGeneration_ = generation_;
    }
    writer().waitFor(lastTicket_);
    collect();
    if (!lastWriteError_.isNull()) {
        return DefaultsWriteResult::loggedFailure(lastWriteError_);
    }
    return DefaultsWriteResult::success();
}

void FileUserDefaults::checkFile()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isReadOnly()) {
        writer().requestCheck();
    }
}

void FileUserDefaults::followFile()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (follower_ || isReadOnly() || QCoreApplication::instance() == nullptr) {
        return;
    }
    follower_ = std::make_unique<Follower>();
    follower_->watch = files_->watchFile(filePath_, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->fileChanged();
        }
    });
}

void FileUserDefaults::fileChanged()
{
    // The events of one write come together; one look takes them all in.
    if (!follower_ || follower_->pendingCheck) {
        return;
    }
    follower_->pendingCheck = queue_->postAfter(kFollowDelay, [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->follower_->pendingCheck.reset();
            self->checkFile();
        }
    });
}

} // namespace vexlin
