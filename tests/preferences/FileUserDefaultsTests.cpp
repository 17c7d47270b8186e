/*
 * Exercises FileUserDefaults, a store of property-list values kept in one file, against a real
 * temporary folder with two test doubles. WaitableQueue wraps a ManualMainQueue so a test can
 * advance fake time to start a save and then wait for what the background writer posts back to the
 * main thread. ScriptedStorage hands every file operation to the POSIX storage except writes and
 * pauses, which go to ScriptedWriter so a test can count, fail, hold or interleave them with
 * outside edits. DefaultsFolder ties one folder, queue and script together, and each test opens
 * stores through it. The tests cover delayed and synchronous saves, failures and their reports,
 * set-aside and unreadable files, merging of outside edits, symbolic links, and updates replayed
 * on what the file holds.
 */
#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "preferences/FileUserDefaults.h"
#include "support/InMemoryUserDefaults.h"

#include "support/FilePermissionsEnforced.h"
#include "support/LogCapture.h"
#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using vexlin::DefaultsLoadStatus;
using vexlin::DefaultsWriteFailure;
using vexlin::FileUserDefaults;
using vexlin::Milliseconds;
using vexlin::PropertyListValue;
using vexlin::testing::FilePermissionsEnforced;

namespace {

// Upper limit on every wait for another thread or for file events, so a store that never answers
// fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// The store's file work as the program does it.
std::shared_ptr<vexlin::platform::DefaultsFileStorage> posixFiles()
{
    return std::make_shared<vexlin::platform::PosixDefaultsFileStorage>();
}

// Writes in place with no rename, as a plain program would; an ASSERT inside this void helper only
// returns from the helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty bytes, which tests then compare with what was there
// before.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the file holds now, read without the store.
PropertyListValue::Dictionary onDisk(const QString& path)
{
    // Parses with the program's own reader and size limit; a missing file, a parse failure or a
    // value that is not a dictionary all come back as an empty dictionary.
    const auto parsed = vexlin::PropertyList::readFile(
        vexlin::platform::PosixFileSystem(), path, vexlin::PropertyList::kMaximumDomainFileSize);
    if (!parsed.value || parsed.value->asDictionary() == nullptr) {
        return {};
    }
    return *parsed.value->asDictionary();
}

// Hidden and system entries are listed too, so a leftover dotted temporary file or set-aside copy
// shows up; sorting by name keeps comparisons stable.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A manual main queue that lets the test wait until the background writer
// has posted its news.
class WaitableQueue final : public vexlin::MainQueue {
public:
    // Only immediate posts are counted and signalled; postAfter is passed straight through, so the
    // waits below wait for posted news and not for delayed saves being scheduled.
    vexlin::DelayedWorkHandle post(std::function<void()> work) override
    {
        auto handle = queue_.post(std::move(work));
        {
            const std::lock_guard lock(mutex_);
            ++posts_;
        }
        posted_.notify_all();
        return handle;
    }
    vexlin::DelayedWorkHandle postAfter(Milliseconds delay, std::function<void()> work) override
    {
        return queue_.postAfter(delay, std::move(work));
    }
    Milliseconds now() const override { return queue_.now(); }

    int posts() const
    {
        const std::lock_guard lock(mutex_);
        return posts_;
    }
    // Runs what the writer posts until the condition holds. The writer may
    // still post news of an earlier save, so counting posts is not enough.
    bool runUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (true) {
            int seen = 0;
            {
                const std::lock_guard lock(mutex_);
                // The count is taken before running the queue, so a post that arrives while
                // runUntilIdle or the condition runs makes the wait below return at once instead
                // of being missed.
                seen = posts_;
            }
            queue_.runUntilIdle();
            if (condition()) {
                return true;
            }
            bool posted = false;
            {
                std::unique_lock lock(mutex_);
                // Returns false only when the shared deadline passes with no new post; the
                // condition then gets one last check.
                posted = posted_.wait_until(lock, deadline, [&] { return posts_ > seen; });
            }
            if (!posted) {
                return condition();
            }
        }
    }
    // Waits until something more than `seen` posts was posted, running
    // nothing.
    bool waitForPostsBeyond(int seen)
    {
        // Runs nothing, so a test can leave the writer's news pending while it acts on the main
        // thread.
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, kBound, [&] { return posts_ > seen; });
    }
    int advance(Milliseconds duration) { return queue_.advance(duration); }
    int runUntilIdle() { return queue_.runUntilIdle(); }
    // Tests read this to notice that a file event has scheduled work on the queue.
    size_t livePendingCount() const { return queue_.livePendingCount(); }

private:
    vexlin::ManualMainQueue queue_;
    // Mutable so posts() can lock in a const method; it guards posts_, which the posting thread
    // and the waiting test thread share.
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    int posts_ = 0;
};

// The file writer under the store's background thread: counts the writes,
// fails them on request, and can hold them until released.
class ScriptedWriter {
public:
    // The program's file work, with the writes going through this script.
    std::shared_ptr<vexlin::platform::DefaultsFileStorage> writer(std::shared_ptr<vexlin::MainQueue> queue);

    // A null error lets writes through to the real atomic write again; any other string makes
    // every later write fail with that error and cause until changed.
    void failWith(const QString& error, const QString& cause = QStringLiteral("ENOSPC"))
    {
        const std::lock_guard lock(mutex_);
        error_ = error;
        cause_ = cause;
    }
    // Runs on the writer's thread when the next write starts, before it
    // writes anything: another program writing at that very moment.
    void beforeNextWrite(std::function<void()> action)
    {
        // Only the next write runs the action: write() takes it out with std::exchange, so it
        // fires once.
        const std::lock_guard lock(mutex_);
        beforeNextWrite_ = std::move(action);
    }
    // Every write then blocks at its start until release(); a write is counted only once it is let
    // go.
    void hold()
    {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Runs on the writer's thread in place of each pause before a damaged
    // file is looked at again (nothing sleeps): another program finishing
    // or going on with its write at that moment.
    void duringPauses(std::function<void()> action)
    {
        const std::lock_guard lock(mutex_);
        duringPause_ = std::move(action);
    }
    void pause()
    {
        // The action is copied under the lock and run outside it, so it may write files without
        // holding up the test's own calls.
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            ++pauses_;
            action = duringPause_;
        }
        if (action) {
            action();
        }
    }
    int pauses() const
    {
        const std::lock_guard lock(mutex_);
        return pauses_;
    }
    // Notifies after unlocking, waking any write waiting in write() and any waitUntilHolding.
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until a write is under way and held.
    void waitUntilHolding()
    {
        // holding_ is true only while a write waits on held_, so this returns once a background
        // write has begun and is stuck.
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kBound, [&] { return holding_; })) << "no write started";
    }
    int writes() const
    {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

    // Whether each write waited for the disk, in order.
    std::vector<bool> synced() const
    {
        const std::lock_guard lock(mutex_);
        return synced_;
    }

    vexlin::platform::FileWriteOutcome write(const QString& path, const QByteArray& bytes,
        const vexlin::platform::FileWritePrecondition& unchanged, bool synced = true)
    {
        QString error;
        QString cause;
        std::function<void()> before;
        {
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            // When nothing is held, holding_ goes true and back to false within one locked span,
            // so waitUntilHolding can only see a write that is really held.
            changed_.wait(lock, [&] { return !held_; });
            holding_ = false;
            ++writes_;
            synced_.push_back(synced);
            error = error_;
            cause = cause_;
            before = std::exchange(beforeNextWrite_, {});
        }
        // The one-time action runs outside the lock, after the write has been counted but before
        // anything is written, like another program writing in that gap.
        if (before) {
            before();
        }
        // A null error means no failure is scripted: the bytes go through the program's atomic
        // write with the store's precondition and sync choice; otherwise nothing is written and
        // the scripted error and cause come back.
        return error.isNull() ? vexlin::platform::writeFileAtomically(path, bytes, unchanged, synced)
                              : vexlin::platform::FileWriteOutcome{error, cause, false, {}};
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QString error_;
    QString cause_;
    std::function<void()> beforeNextWrite_;
    std::function<void()> duringPause_;
    int pauses_ = 0;
    bool held_ = false;
    bool holding_ = false;
    int writes_ = 0;
    std::vector<bool> synced_;
};

// Reads, identities, clean-up, target paths, moving aside and watching go to the real POSIX
// storage; both kinds of write and the pause go to the script, so only writes and pauses are
// faked.
class ScriptedStorage final : public vexlin::platform::DefaultsFileStorage {
public:
    // The real storage is built with an inotify watcher created for the same queue the store uses.
    ScriptedStorage(ScriptedWriter& script, std::shared_ptr<vexlin::MainQueue> queue)
        : script_(script)
        , real_(vexlin::platform::InotifyWatcher::create(std::move(queue)))
    {
    }

    vexlin::platform::IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
    {
        return real_.readIdentifiedFile(path, maximumSize);
    }
    std::optional<vexlin::platform::FileIdentity> fileIdentity(const QString& path) const override
    {
        return real_.fileIdentity(path);
    }
    vexlin::platform::FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
        const vexlin::platform::FileWritePrecondition& unchanged) const override
    {
        return script_.write(path, bytes, unchanged);
    }
    vexlin::platform::FileWriteOutcome writeFileAtomicallyWithoutSync(const QString& path, const QByteArray& bytes,
        const vexlin::platform::FileWritePrecondition& unchanged) const override
    {
        // The unsynced write is recorded as false in synced(), which
        // ASaveOfCountsAloneWaitsForNoDisk checks.
        return script_.write(path, bytes, unchanged, false);
    }
    void removeInterruptedWrites(const QString& path) const override { real_.removeInterruptedWrites(path); }
    QString targetPath(const QString& path) const override { return real_.targetPath(path); }
    bool moveAside(const QString& path, const QString& asidePath) const override
    {
        return real_.moveAside(path, asidePath);
    }
    // The requested delay is dropped: the script's pause runs the test's action instead of
    // sleeping.
    void pause(Milliseconds) const override { script_.pause(); }
    std::unique_ptr<vexlin::platform::FileWatch> watchFile(const QString& path, std::function<void()> changed) override
    {
        return real_.watchFile(path, std::move(changed));
    }

private:
    // Held by reference, so the ScriptedWriter must outlive every store built on this storage.
    ScriptedWriter& script_;
    vexlin::platform::PosixDefaultsFileStorage real_;
};

std::shared_ptr<vexlin::platform::DefaultsFileStorage> ScriptedWriter::writer(std::shared_ptr<vexlin::MainQueue> queue)
{
    return std::make_shared<ScriptedStorage>(*this, std::move(queue));
}

// Members are built in order: path needs folder first, and open() hands the same queue and script
// to every store it makes on that path.
struct DefaultsFolder {
    vexlin::testing::TemporaryDirectory folder;
    // A plain member so a test can point the store at another name before opening.
    QString path = folder.filePath(QStringLiteral("domain.plist"));
    std::shared_ptr<WaitableQueue> queue = std::make_shared<WaitableQueue>();
    ScriptedWriter scripted;

    std::shared_ptr<FileUserDefaults> open() { return FileUserDefaults::open(path, queue, scripted.writer(queue)); }
};

} // namespace

// A domain another program wrote (a dotfile manager, say) with an unsigned
// integer up to 2^64 - 1: a valid value, kept as written, and the rest of
// the file is used; nothing is set aside.
TEST(FileUserDefaults, UnsignedIntegersAreKeptAsWrittenWithTheRestOfTheFile)
{
    // The same three keys, once as hand-written XML and once as binary; both large integers lie
    // above INT64_MAX, so reading them as signed would change their meaning.
    const std::pair<const char*, QByteArray> files[] = {
        {"XML",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>letterMappings.v1</key><data>W10=</data>"
            "<key>sync.stamp</key><integer>18446744073709551615</integer>"
            "<key>sync.half</key><integer>9223372036854775808</integer></dict></plist>\n"},
        {"binary",
            vexlin::PropertyList::toBinary(PropertyListValue(PropertyListValue::Dictionary{
                {QStringLiteral("letterMappings.v1"), QByteArray("[]")},
                {QStringLiteral("sync.stamp"), PropertyListValue::unsignedInteger(UINT64_MAX)},
                {QStringLiteral("sync.half"), PropertyListValue::unsignedInteger(uint64_t{1} << 63)},
            }))},
    };
    for (const auto& [format, bytes] : files) {
        SCOPED_TRACE(format);
        DefaultsFolder domain;
        writeFile(domain.path, bytes);
        auto defaults = domain.open();
        EXPECT_EQ(defaults->loadStatus().outcome, DefaultsLoadStatus::Outcome::loaded);
        EXPECT_EQ(defaults->data(QStringLiteral("letterMappings.v1")), QByteArray("[]"));
        // integer() answers 0 for a value it cannot give as a signed integer, while object() keeps
        // the unsigned kind unchanged.
        EXPECT_EQ(defaults->integer(QStringLiteral("sync.stamp")), 0) << "never read as -1";
        EXPECT_EQ(defaults->object(QStringLiteral("sync.stamp")), PropertyListValue::unsignedInteger(UINT64_MAX));

        // Setting another key and flushing rewrites the file; the unsigned values must come back
        // out as written and no copy may be set aside.
        ASSERT_TRUE(defaults->set(QStringLiteral("settings.hudSize"), QStringLiteral("large")));
        EXPECT_TRUE(defaults->flush());
        defaults.reset();
        const auto saved = vexlin::PropertyList::parse(readFile(domain.path));
        ASSERT_TRUE(saved.value) << saved.error.toStdString();
        EXPECT_EQ(*saved.value->member(QStringLiteral("sync.stamp")), PropertyListValue::unsignedInteger(UINT64_MAX));
        EXPECT_EQ(
            *saved.value->member(QStringLiteral("sync.half")), PropertyListValue::unsignedInteger(uint64_t{1} << 63));
        EXPECT_EQ(filesIn(domain.folder.path()), QStringList{QStringLiteral("domain.plist")}) << "nothing set aside";
    }
}

TEST(FileUserDefaults, ValuesOfEveryKindSurviveAReopen)
{
    vexlin::testing::TemporaryDirectory folder;
    // The Preferences folder does not exist yet: opening reports empty, and the save made on
    // release has to create it for the reopen to load.
    const QString path = folder.filePath(QStringLiteral("Preferences/com.plumfern.Vexlin.plist"));
    const auto queue = std::make_shared<vexlin::ManualMainQueue>();
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    {
        const auto defaults = FileUserDefaults::open(path, queue, posixFiles());
        EXPECT_EQ(defaults->loadStatus().outcome, DefaultsLoadStatus::Outcome::empty);
        ASSERT_TRUE(defaults->set(QStringLiteral("bool"), true));
        ASSERT_TRUE(defaults->set(QStringLiteral("int"), int64_t{80}));
        ASSERT_TRUE(defaults->set(QStringLiteral("real"), 80.0));
        ASSERT_TRUE(defaults->set(QStringLiteral("string"), QStringLiteral("control")));
        ASSERT_TRUE(defaults->set(QStringLiteral("data"), QByteArray("[]")));
        ASSERT_TRUE(defaults->set(QStringLiteral("date"), when));
        ASSERT_TRUE(defaults->set(QStringLiteral("array"), PropertyListValue::Array{1, QStringLiteral("a")}));
        // A key set and removed before any save leaves no trace in the file.
        ASSERT_TRUE(defaults->set(QStringLiteral("gone"), 1));
        ASSERT_TRUE(defaults->remove(QStringLiteral("gone")));
        // Released before the write delay passed: the last holder saves.
    }
    const auto reopened = FileUserDefaults::open(path, queue, posixFiles());
    EXPECT_EQ(reopened->loadStatus().outcome, DefaultsLoadStatus::Outcome::loaded);
    EXPECT_TRUE(reopened->boolean(QStringLiteral("bool")));
    EXPECT_EQ(reopened->integer(QStringLiteral("int")), 80);
    EXPECT_EQ(reopened->integer(QStringLiteral("real")), 0) << "a real is not an integer";
    ASSERT_NE(reopened->object(QStringLiteral("real"))->asReal(), nullptr);
    EXPECT_EQ(reopened->string(QStringLiteral("string")), QStringLiteral("control"));
    EXPECT_EQ(reopened->string(QStringLiteral("int")), std::nullopt) << "kinds are kept apart";
    EXPECT_FALSE(reopened->boolean(QStringLiteral("int")));
    EXPECT_EQ(reopened->data(QStringLiteral("data")), QByteArray("[]"));
    EXPECT_EQ(*reopened->object(QStringLiteral("date"))->asDate(), when);
    EXPECT_EQ(reopened->object(QStringLiteral("array"))->asArray()->size(), 2u);
    EXPECT_FALSE(reopened->object(QStringLiteral("gone")));
}

TEST(FileUserDefaults, ChangesWithinTheWriteDelayAreSavedTogetherInTheBackground)
{
    DefaultsFolder domain;
    const auto defaults = domain.open();
    ASSERT_TRUE(defaults->set(QStringLiteral("a"), 1));
    ASSERT_TRUE(defaults->set(QStringLiteral("b"), 2));
    EXPECT_EQ(defaults->integer(QStringLiteral("b")), 2) << "readers see a change at once";

    // One millisecond short of the delay nothing is on disk; the last millisecond starts the
    // background save, whose result the test then waits for.
    domain.queue->advance(FileUserDefaults::kWriteDelay - Milliseconds(1));
    EXPECT_FALSE(QFile::exists(domain.path)) << "nothing is written before the delay";
    domain.queue->advance(Milliseconds(1));
    const PropertyListValue::Dictionary both{{"a", 1}, {"b", 2}};
    ASSERT_TRUE(domain.queue->runUntil([&] { return onDisk(domain.path) == both; })) << "the writer never saved";
    EXPECT_EQ(domain.scripted.writes(), 1);

    // A steady stream of changes is still saved once per delay, not per change.
    for (int step = 0; step < 20; ++step) {
        ASSERT_TRUE(defaults->set(QStringLiteral("counter"), step));
        domain.queue->advance(Milliseconds(50));
    }
    ASSERT_TRUE(defaults->flush());
    // Twenty changes 50 ms apart with a flush at the end must cost at most six writes beyond the
    // first, not one per change, and the file ends on the last value, 19.
    EXPECT_LE(domain.scripted.writes(), 1 + 6);
    EXPECT_EQ(onDisk(domain.path).at(QStringLiteral("counter")), PropertyListValue(19));

    // Only the domain file remains: no temporary file is left behind.
    EXPECT_EQ(filesIn(domain.folder.path()), QStringList{QStringLiteral("domain.plist")});
    EXPECT_TRUE(readFile(domain.path).startsWith("<?xml"));
}

TEST(FileUserDefaults, AWriteUnderWayHoldsUpNeitherReadersNorWriters)
{
    DefaultsFolder domain;
    const auto defaults = domain.open();
    ASSERT_TRUE(defaults->set(QStringLiteral("first"), 1));
    // hold() and the advance start a background save that blocks inside the script;
    // waitUntilHolding makes sure it is stuck before the main thread acts.
    domain.scripted.hold();
    domain.queue->advance(FileUserDefaults::kWriteDelay);
    domain.scripted.waitUntilHolding();

    // The background write is stuck; the main thread is not.
    ASSERT_TRUE(defaults->set(QStringLiteral("second"), 2));
    ASSERT_TRUE(defaults->remove(QStringLiteral("first")));
    EXPECT_EQ(defaults->integer(QStringLiteral("second")), 2);
    // A second delay passes while the first save is still held, so the later changes are waiting
    // when it is released.
    domain.queue->advance(FileUserDefaults::kWriteDelay);

    domain.scripted.release();
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(onDisk(domain.path), (PropertyListValue::Dictionary{{"second", 2}}));
    // Two writes: the held one and one more carrying second and the removal of first.
    EXPECT_EQ(domain.scripted.writes(), 2);
}

TEST(FileUserDefaults, AFailedBackgroundSaveIsReportedAndLaterWritesAnswerWithTheRealOutcome)
{
    DefaultsFolder domain;
    const auto defaults = domain.open();
    ASSERT_TRUE(defaults->set(QStringLiteral("saved"), 1));
    ASSERT_TRUE(defaults->flush());

    std::vector<DefaultsWriteFailure> failures;
    // The observer runs on the main thread while the queue's work runs, which is why its own set()
    // can be answered during the report.
    const auto observation = defaults->observeWriteFailures([&](const DefaultsWriteFailure& failure) {
        failures.push_back(failure);
        // Observers may write again; this one is answered synchronously.
        EXPECT_FALSE(defaults->set(QStringLiteral("fromObserver"), 1).ok());
    });

    domain.scripted.failWith(QStringLiteral("disk full"));
    // Both changes are accepted in memory; the failed background save then reports both keys
    // together in one failure, with the scripted cause.
    ASSERT_TRUE(defaults->set(QStringLiteral("hudSize"), QStringLiteral("large"))) << "accepted before the save";
    ASSERT_TRUE(defaults->set(QStringLiteral("theme"), QStringLiteral("dark")));
    domain.queue->advance(FileUserDefaults::kWriteDelay);
    ASSERT_TRUE(domain.queue->runUntil([&] { return !failures.empty(); })) << "the writer never reported back";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0],
        (DefaultsWriteFailure{QStringLiteral("disk full"), {"hudSize", "theme"}, QStringLiteral("ENOSPC")}));
    EXPECT_EQ(defaults->string(QStringLiteral("hudSize")), QStringLiteral("large")) << "still in effect for this run";

    // While saving fails, a change is saved before set() answers: refused,
    // it leaves memory as it was.
    const auto refused = defaults->set(QStringLiteral("opacity"), 80);
    EXPECT_EQ(refused.error(), QStringLiteral("disk full"));
    EXPECT_FALSE(defaults->object(QStringLiteral("opacity")));
    // remove and flush are refused the same way while saves fail, and the stored value stays as it
    // was.
    EXPECT_FALSE(defaults->remove(QStringLiteral("saved")).ok());
    EXPECT_EQ(defaults->integer(QStringLiteral("saved")), 1);
    EXPECT_FALSE(defaults->flush().ok());
    domain.queue->runUntilIdle();
    EXPECT_EQ(failures.size(), 1u) << "keys already reported are not reported again";

    // Once the disk takes writes again, the next change saves everything.
    domain.scripted.failWith(QString());
    // The first set after the disk recovers writes before it returns, so the write count rises by
    // exactly one and the file holds every change kept only in memory until then.
    const int writesBefore = domain.scripted.writes();
    ASSERT_TRUE(defaults->set(QStringLiteral("opacity"), 80));
    EXPECT_EQ(domain.scripted.writes(), writesBefore + 1);
    EXPECT_EQ(onDisk(domain.path),
        (PropertyListValue::Dictionary{{"saved", 1}, {"hudSize", "large"}, {"theme", "dark"}, {"opacity", 80}}));

    // And the store is back to saving later.
    ASSERT_TRUE(defaults->set(QStringLiteral("later"), 1));
    // After a save succeeds, set() goes back to waiting for the delay: no write happens until the
    // flush.
    EXPECT_EQ(domain.scripted.writes(), writesBefore + 1);
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(onDisk(domain.path).count(QStringLiteral("later")), 1u);
    EXPECT_EQ(failures.size(), 1u);
}

TEST(FileUserDefaults, ASaveThatThrowsFailsAsAFailedWriteAndTheWriterServesTheNextSaves)
{
    // Two kinds of throw from the first write: a std::exception whose text must appear in the
    // error, and an int, which gets a fixed text.
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* says;
    } cases[] = {
        {"a standard exception", [] { throw std::runtime_error("the disk driver broke"); }, "the disk driver broke"},
        {"anything else", [] { throw 7; }, "an exception of unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultsFolder domain;
        // Throws at its first write, then writes as usual.
        domain.scripted.beforeNextWrite(c.raise);
        const auto defaults = domain.open();
        std::vector<DefaultsWriteFailure> failures;
        const auto observation
            = defaults->observeWriteFailures([&](const DefaultsWriteFailure& failure) { failures.push_back(failure); });

        ASSERT_TRUE(defaults->set(QStringLiteral("hudSize"), QStringLiteral("large")));
        domain.queue->advance(FileUserDefaults::kWriteDelay);
        ASSERT_TRUE(domain.queue->runUntil([&] { return !failures.empty(); })) << "the writer never reported back";
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].keys, std::vector<QString>{QStringLiteral("hudSize")});
        // A throw becomes an ordinary failed write with cause exception and an error made of the
        // path, a fixed phrase and the exception's text.
        EXPECT_EQ(failures[0].cause, QStringLiteral("exception"));
        EXPECT_EQ(failures[0].error, domain.path + QStringLiteral(" could not be saved: ") + QLatin1String(c.says));
        // Nothing reached the file, yet the value stays in memory for this run.
        EXPECT_FALSE(QFile::exists(domain.path));
        EXPECT_EQ(defaults->string(QStringLiteral("hudSize")), QStringLiteral("large")) << "in effect for this run";

        // The writer's thread lives on: the next change is saved before set()
        // answers, as after any failed save, and later ones in the background.
        ASSERT_TRUE(defaults->set(QStringLiteral("theme"), QStringLiteral("dark")));
        EXPECT_EQ(onDisk(domain.path), (PropertyListValue::Dictionary{{"hudSize", "large"}, {"theme", "dark"}}));
        ASSERT_TRUE(defaults->set(QStringLiteral("later"), 1));
        domain.queue->advance(FileUserDefaults::kWriteDelay);
        EXPECT_TRUE(domain.queue->runUntil([&] { return onDisk(domain.path).count(QStringLiteral("later")) == 1; }));
        EXPECT_EQ(failures.size(), 1u);
    }
}

TEST(FileUserDefaults, AFileThatWasReadButDoesNotParseIsSetAsideAndTheStoreStartsEmpty)
{
    // Four byte contents that read without error but do not give a dictionary, including an empty
    // file.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not a property list", QByteArray("this is not a property list")},
        {"not a dictionary", vexlin::PropertyList::toXml(PropertyListValue(QStringLiteral("a string")))},
        {"cut off", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>x</key>")},
        {"empty", QByteArray()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        writeFile(domain.path, row.bytes);

        const auto defaults = domain.open();
        EXPECT_FALSE(defaults->object(QStringLiteral("x")));
        const DefaultsLoadStatus& status = defaults->loadStatus();
        EXPECT_EQ(status.outcome, DefaultsLoadStatus::Outcome::setAside);
        EXPECT_FALSE(status.reason.isEmpty());
        // The set-aside copy is named after the domain path followed by .corrupt. and a suffix;
        // the domain path itself is gone until the next save writes it afresh.
        EXPECT_TRUE(status.setAsidePath.startsWith(domain.path + QStringLiteral(".corrupt.")));
        EXPECT_EQ(readFile(status.setAsidePath), row.bytes) << "the original bytes are kept";
        EXPECT_FALSE(QFile::exists(domain.path));

        ASSERT_TRUE(defaults->set(QStringLiteral("x"), 1));
        ASSERT_TRUE(defaults->flush());
        EXPECT_EQ(onDisk(domain.path), (PropertyListValue::Dictionary{{"x", 1}}));
    }
}

namespace {

// Uses up the process's file descriptors while it lives.
class DescriptorExhaustion {
public:
    // Lowers the soft limit to a few above the lowest free descriptor and dups stdin until dup
    // fails; for example a probe of 5 gives a limit of 9, and the loop takes every free number
    // below it. The destructor closes them and restores the saved limit.
    DescriptorExhaustion()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int probe = ::dup(0);
        ::close(probe);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(probe) + 4;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // dup returns -1 once no descriptor below the lowered limit is free, which ends the loop.
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
            held_.push_back(fd);
        }
    }
    ~DescriptorExhaustion()
    {
        for (const int fd : held_) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

    // Not copyable, so the descriptors are closed and the limit restored exactly once.
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

private:
    rlimit saved_{};
    std::vector<int> held_;
};

} // namespace

TEST(FileUserDefaults, AFileThatCannotBeReadIsLeftAloneAndNotWrittenOver)
{
    const QByteArray good = vexlin::PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{{"kept", 1}}));
    enum class Obstacle { noPermission, noDescriptors, folderInItsPlace, damagedAndNotMovable };
    const struct {
        const char* name;
        Obstacle obstacle;
    } cases[] = {
        {"permission denied", Obstacle::noPermission},
        {"a folder in its place", Obstacle::folderInItsPlace},
        // A damaged file that cannot be moved aside must not be replaced by
        // an empty domain either.
        {"damaged and cannot be moved aside", Obstacle::damagedAndNotMovable},
        // Last: the sanitizers need descriptors of their own for checks
        // they have not made before.
        {"out of file descriptors", Obstacle::noDescriptors},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        std::shared_ptr<FileUserDefaults> defaults;
        switch (row.obstacle) {
        case Obstacle::noPermission: {
            writeFile(domain.path, good);
            ASSERT_EQ(::chmod(QFile::encodeName(domain.path).constData(), 0), 0);
            {
                // The file is unreadable only while the store opens; its mode goes back to 0600
                // before its bytes are taken as the baseline below.
                const FilePermissionsEnforced enforced;
                defaults = domain.open();
            }
            ::chmod(QFile::encodeName(domain.path).constData(), 0600);
            break;
        }
        case Obstacle::noDescriptors: {
            writeFile(domain.path, good);
            {
                const DescriptorExhaustion exhausted;
                defaults = domain.open();
            }
            break;
        }
        case Obstacle::folderInItsPlace:
            QDir().mkpath(domain.path);
            defaults = domain.open();
            break;
        case Obstacle::damagedAndNotMovable:
            // Its set-aside name would be longer than a file name may be.
            domain.path = domain.folder.filePath(QString(240, QLatin1Char('d')) + QStringLiteral(".plist"));
            writeFile(domain.path, "damaged");
            defaults = domain.open();
            break;
        }
        // Taken after opening, so any later write, set-aside or new file made by the store shows
        // as a difference at the end.
        const QStringList filesBefore = filesIn(domain.folder.path());
        const QByteArray before = readFile(domain.path);

        const DefaultsLoadStatus& status = defaults->loadStatus();
        EXPECT_EQ(status.outcome, DefaultsLoadStatus::Outcome::unreadable);
        EXPECT_FALSE(status.reason.isEmpty());
        EXPECT_TRUE(defaults->isReadOnly());
        EXPECT_FALSE(defaults->object(QStringLiteral("kept")));

        const auto refused = defaults->set(QStringLiteral("new"), 1);
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().contains(domain.path));
        EXPECT_FALSE(defaults->object(QStringLiteral("new")));
        EXPECT_FALSE(defaults->remove(QStringLiteral("kept")).ok());
        // A flush on a read-only store reports success and writes nothing, as the comparisons
        // after reset confirm.
        EXPECT_TRUE(defaults->flush());
        defaults.reset();
        EXPECT_EQ(readFile(domain.path), before) << "the file is left as it was";
        EXPECT_EQ(filesIn(domain.folder.path()), filesBefore) << "nothing is set aside or added";
    }
}

TEST(FileUserDefaults, TemporaryFilesOfInterruptedWritesAreRemovedAtLoad)
{
    DefaultsFolder domain;
    const QByteArray stored = vexlin::PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{{"x", 1}}));
    writeFile(domain.path, stored);
    const QString prefix = domain.folder.filePath(QStringLiteral(".domain.plist."));
    // Only names of the exact form the prefix plus six letters or digits are removed: five or
    // seven characters, or a dash, keep a file, as does a lock or a link.
    const QStringList stale = {prefix + QStringLiteral("a1B2c3"), prefix + QStringLiteral("ZZZZZZ")};
    for (const QString& path : stale) {
        writeFile(path, "<?xml half a domain");
    }
    // Not ours, or not stale: another store's file, other names, a link, and
    // a write under way (it holds its file locked).
    const QStringList kept = {
        domain.folder.filePath(QStringLiteral(".other.plist.a1B2c3")),
        prefix + QStringLiteral("a1B2c"),
        prefix + QStringLiteral("a1B2c3d"),
        prefix + QStringLiteral("a1-2c3"),
        domain.folder.filePath(QStringLiteral("domain.plist.a1B2c3")),
        domain.path + QStringLiteral(".corrupt.1700000000000"),
    };
    for (const QString& path : kept) {
        writeFile(path, "keep");
    }
    const QString outside = domain.folder.filePath(QStringLiteral("outside"));
    writeFile(outside, "outside");
    ASSERT_TRUE(QFile::link(outside, prefix + QStringLiteral("link00")));
    const QString live = prefix + QStringLiteral("live00");
    writeFile(live, "being written");
    // An exclusive flock marks a write still under way; the descriptor is closed only after
    // open(), so the lock holds through the whole load.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    const auto defaults = domain.open();
    ::close(liveFd);

    EXPECT_EQ(defaults->integer(QStringLiteral("x")), 1);
    for (const QString& path : stale) {
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
    // isSymLink covers the link itself, since QFile::exists follows a link to its target.
    for (const QString& path : kept + QStringList{live, outside, prefix + QStringLiteral("link00")}) {
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFile::exists(path)) << path.toStdString();
    }
    // The link's target keeps its bytes, so clean-up did not follow the link.
    EXPECT_EQ(readFile(outside), "outside");
}

namespace {

using vexlin::DefaultsChange;
using vexlin::DefaultsSetAside;
using Dictionary = PropertyListValue::Dictionary;

QByteArray xml(const Dictionary& values)
{
    return vexlin::PropertyList::toXml(PropertyListValue(values));
}

// Another program saving the file as most do: a new file renamed over it.
void replaceFromOutside(const QString& path, const Dictionary& values)
{
    // Uses the program's own atomic write; a null result means it succeeded.
    ASSERT_TRUE(vexlin::platform::writeFileAtomically(path, xml(values)).isNull());
}

// A text editor saving in place: the same file, truncated and rewritten.
void editInPlace(const QString& path, const Dictionary& values)
{
    // Truncating and rewriting keeps the same file, unlike replaceFromOutside, which puts a new
    // one in its place; the store has to notice both.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(xml(values)), xml(values).size());
}

std::optional<PropertyListValue> value(int number)
{
    return PropertyListValue(number);
}

// What a symbolic link says, as written.
QString linkTextOf(const QString& path)
{
    // Reads at most 4096 bytes of link text; a failed readlink gives an empty string.
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return length < 0 ? QString() : QFile::decodeName(text.left(length));
}

// Runs the Qt event loop (where the file's events arrive) until the
// condition holds.
bool processEventsUntil(const std::function<bool()>& condition)
{
    // Each pass waits up to 100 ms for events, so the deadline is checked at least that often.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

} // namespace

TEST(FileUserDefaults, AnotherProgramsChangesAreMergedIntoTheNextSave)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}));
    const auto defaults = domain.open();
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });

    // Changed here since the last save: these keep our values.
    ASSERT_TRUE(defaults->set(QStringLiteral("a"), 10));
    ASSERT_TRUE(defaults->remove(QStringLiteral("d")));
    // Meanwhile a hand edit changes a, b and d, drops c and adds e.
    editInPlace(domain.path, {{"a", 100}, {"b", 200}, {"d", 400}, {"e", 500}});

    domain.queue->advance(FileUserDefaults::kWriteDelay);
    ASSERT_TRUE(domain.queue->runUntil([&] { return !told.empty(); })) << "the save never took the edit in";
    // Keys changed here since the last save keep this store's version, a at 10 and d removed;
    // every other key takes the file's, so b and e come in and c goes.
    EXPECT_EQ(onDisk(domain.path), (Dictionary{{"a", 10}, {"b", 200}, {"e", 500}}));
    EXPECT_EQ(defaults->integer(QStringLiteral("a")), 10);
    EXPECT_EQ(defaults->integer(QStringLiteral("b")), 200);
    EXPECT_FALSE(defaults->object(QStringLiteral("c")));
    EXPECT_FALSE(defaults->object(QStringLiteral("d")));
    EXPECT_EQ(defaults->integer(QStringLiteral("e")), 500);
    // Told once, in key order, of what changed under it; not of its own keys.
    ASSERT_EQ(told.size(), 1U);
    EXPECT_EQ(told[0],
        (std::vector<DefaultsChange>{{QStringLiteral("b"), value(2), value(200)},
            {QStringLiteral("c"), value(3), std::nullopt}, {QStringLiteral("e"), std::nullopt, value(500)}}));

    // Its own saves are never taken for another program's.
    ASSERT_TRUE(defaults->set(QStringLiteral("f"), 6));
    ASSERT_TRUE(defaults->flush());
    const int posts = domain.queue->posts();
    // checkFile asks for a fresh look at the file; the test waits for the news it posts and runs
    // it, and the store's own save must not be reported as an outside change.
    defaults->checkFile();
    ASSERT_TRUE(domain.queue->runUntil([&] { return domain.queue->posts() > posts; }));
    domain.queue->runUntilIdle();
    EXPECT_EQ(told.size(), 1U);
    EXPECT_EQ(onDisk(domain.path), (Dictionary{{"a", 10}, {"b", 200}, {"e", 500}, {"f", 6}}));
}

TEST(FileUserDefaults, AFileWrittenAtTheMomentOfASaveIsReadAgainNotReplaced)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"a", 1}}));
    const auto defaults = domain.open();
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });
    ASSERT_TRUE(defaults->set(QStringLiteral("x"), 1));
    // Between the writer's look at the file and its rename.
    domain.scripted.beforeNextWrite([&] { replaceFromOutside(domain.path, {{"a", 2}, {"y", 3}}); });

    domain.queue->advance(FileUserDefaults::kWriteDelay);
    // The write sees a file it did not read, gives way, reads it again and writes a second time
    // with x merged in; observers hear of a and y only.
    ASSERT_TRUE(domain.queue->runUntil([&] { return !told.empty(); }));
    EXPECT_EQ(onDisk(domain.path), (Dictionary{{"a", 2}, {"x", 1}, {"y", 3}}));
    EXPECT_EQ(domain.scripted.writes(), 2) << "the first write gave way to the file it did not know";
    EXPECT_EQ(told[0],
        (std::vector<DefaultsChange>{
            {QStringLiteral("a"), value(1), value(2)}, {QStringLiteral("y"), std::nullopt, value(3)}}));
}

TEST(FileUserDefaults, AKeyChangedHereWhileASaveTakesInTheFileKeepsItsNewValue)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"a", 1}, {"b", 1}}));
    const auto defaults = domain.open();
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });
    ASSERT_TRUE(defaults->set(QStringLiteral("a"), 2));
    replaceFromOutside(domain.path, {{"a", 1}, {"b", 5}});

    // The save takes b = 5 in from the file and is held just before it writes.
    domain.scripted.hold();
    domain.queue->advance(FileUserDefaults::kWriteDelay);
    domain.scripted.waitUntilHolding();
    // b changes here meanwhile: the main thread's change is newer than the file's.
    ASSERT_TRUE(defaults->set(QStringLiteral("b"), 7));
    domain.scripted.release();
    // The flush is tried only once the held write has finished, so its save follows the merged one
    // instead of racing it.
    const int writes = 1;
    ASSERT_TRUE(domain.queue->runUntil([&] { return domain.scripted.writes() == writes && defaults->flush().ok(); }));
    domain.queue->runUntilIdle();

    EXPECT_EQ(defaults->integer(QStringLiteral("b")), 7);
    EXPECT_TRUE(told.empty()) << "nothing that holds here changed under it";
    EXPECT_EQ(onDisk(domain.path), (Dictionary{{"a", 2}, {"b", 7}}));
}

TEST(FileUserDefaults, AFollowedFileIsTakenInWithoutWaitingForASave)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"theme", "light"}, {"size", "large"}}));
    const auto defaults = domain.open();
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });
    // After this the store takes file changes in on its own, after kFollowDelay, without waiting
    // for a save.
    defaults->followFile();

    // Waits for the file's events, then for the look a moment later.
    const auto takenIn = [&](size_t count) {
        // First a file event must put work on the queue; then advancing by kFollowDelay runs the
        // look, and the queue runs until count notifications have come.
        const bool noticed = processEventsUntil([&] { return domain.queue->livePendingCount() > 0; });
        if (!noticed) {
            return false;
        }
        domain.queue->advance(FileUserDefaults::kFollowDelay);
        return domain.queue->runUntil([&] { return told.size() == count; });
    };

    replaceFromOutside(domain.path, {{"theme", "dark"}, {"size", "large"}});
    ASSERT_TRUE(takenIn(1));
    EXPECT_EQ(defaults->string(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_EQ(told[0],
        (std::vector<DefaultsChange>{{QStringLiteral("theme"), PropertyListValue(QStringLiteral("light")),
            PropertyListValue(QStringLiteral("dark"))}}));

    // A deleted file resets what it held.
    ASSERT_TRUE(QFile::remove(domain.path));
    ASSERT_TRUE(takenIn(2));
    EXPECT_FALSE(defaults->object(QStringLiteral("theme")));
    // Removing the file removes both theme and size, two changes in one notification.
    EXPECT_EQ(told[1].size(), 2U);
    EXPECT_EQ(domain.scripted.writes(), 0) << "taking in writes nothing";
}

TEST(FileUserDefaults, AFileLeftUnreadableByAnotherProgramIsNeverWrittenOverBlindly)
{
    {
        SCOPED_TRACE("damaged: set aside, as at opening, and replaced by the store's values");
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"kept", 1}}));
        const auto defaults = domain.open();
        std::vector<DefaultsSetAside> setAside;
        const auto observation
            = defaults->observeSetAside([&](const DefaultsSetAside& aside) { setAside.push_back(aside); });
        // The good file is overwritten with a damaged one while the store is open; the flush sets
        // it aside as opening would and writes the store's values back.
        writeFile(domain.path, "<?xml version=\"1.0\"?><plist><dict><key>half an edit");
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        ASSERT_TRUE(defaults->flush());
        domain.queue->runUntilIdle();

        EXPECT_EQ(onDisk(domain.path), (Dictionary{{"kept", 1}, {"new", 2}}));
        ASSERT_EQ(setAside.size(), 1U);
        EXPECT_TRUE(setAside[0].path.startsWith(domain.path + QStringLiteral(".corrupt.")));
        EXPECT_FALSE(setAside[0].reason.isEmpty());
        EXPECT_TRUE(readFile(setAside[0].path).endsWith("half an edit")) << "the edit's bytes are kept";
    }
    {
        SCOPED_TRACE("cannot be read: not written over, the save fails");
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"kept", 1}}));
        const auto defaults = domain.open();
        std::vector<DefaultsWriteFailure> failures;
        const auto observation
            = defaults->observeWriteFailures([&](const DefaultsWriteFailure& failure) { failures.push_back(failure); });
        // A folder in the file's place cannot be read as a file: the flush fails with a message
        // saying it is not written over, and observers get cause unreadable.
        ASSERT_TRUE(QFile::remove(domain.path));
        ASSERT_TRUE(QDir().mkpath(domain.path + QStringLiteral("/inside")));
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        const auto flushed = defaults->flush();
        EXPECT_FALSE(flushed.ok());
        EXPECT_TRUE(flushed.error().contains(QStringLiteral("not written over")));
        domain.queue->runUntilIdle();
        ASSERT_EQ(failures.size(), 1U);
        EXPECT_EQ(failures[0].cause, QStringLiteral("unreadable"));
        EXPECT_TRUE(QFileInfo(domain.path + QStringLiteral("/inside")).isDir()) << "left as it is";
        EXPECT_EQ(defaults->integer(QStringLiteral("new")), 2) << "in effect for this run";
    }
}

TEST(FileUserDefaults, AFileEditedInPlaceIsReadOnceTheEditIsDone)
{
    // An XML prefix cut off inside a value, like an editor's write seen halfway.
    const QByteArray half = QByteArray("<?xml version=\"1.0\"?><plist><dict><key>kept</key><integer>1");
    const Dictionary edited{{"kept", 1}, {"fromEditor", 5}};
    {
        SCOPED_TRACE("a save meets the edit half written: it looks again once the editor is done");
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"kept", 1}}));
        const auto defaults = domain.open();
        std::vector<DefaultsSetAside> setAside;
        const auto observation
            = defaults->observeSetAside([&](const DefaultsSetAside& aside) { setAside.push_back(aside); });
        writeFile(domain.path, half);
        // The one pause finishes the edit, so the second look finds a valid file: nothing is set
        // aside and the editor's key is merged with the store's.
        domain.scripted.duringPauses([&] { editInPlace(domain.path, edited); });
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        ASSERT_TRUE(defaults->flush());
        domain.queue->runUntilIdle();

        EXPECT_EQ(domain.scripted.pauses(), 1);
        EXPECT_TRUE(setAside.empty()) << "nothing damaged was there to set aside";
        EXPECT_EQ(onDisk(domain.path), (Dictionary{{"kept", 1}, {"fromEditor", 5}, {"new", 2}}));
        EXPECT_EQ(defaults->integer(QStringLiteral("fromEditor")), 5);
        EXPECT_EQ(filesIn(domain.folder.path()), QStringList{QStringLiteral("domain.plist")});
    }
    {
        SCOPED_TRACE("the store opens while the edit is half written");
        DefaultsFolder domain;
        writeFile(domain.path, half);
        // Opening meets the same half-written file and, after a pause, loads the finished edit
        // instead of setting it aside.
        domain.scripted.duringPauses([&] { editInPlace(domain.path, edited); });
        const auto defaults = domain.open();
        EXPECT_EQ(defaults->loadStatus().outcome, DefaultsLoadStatus::Outcome::loaded);
        EXPECT_EQ(defaults->integer(QStringLiteral("fromEditor")), 5);
        EXPECT_EQ(filesIn(domain.folder.path()), QStringList{QStringLiteral("domain.plist")});
    }
    {
        SCOPED_TRACE("an editor that keeps writing: the save gives way and the next one looks again");
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"kept", 1}}));
        const auto defaults = domain.open();
        writeFile(domain.path, half);
        int round = 0;
        // Each pause writes a longer half file, so after every pause the store finds it changed
        // and still unparsable, and the flush gives up with an error saying it kept changing.
        domain.scripted.duringPauses([&] { writeFile(domain.path, half + QByteArray(++round, ' ')); });
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        const auto busy = defaults->flush();
        EXPECT_FALSE(busy.ok());
        EXPECT_TRUE(busy.error().contains(QStringLiteral("kept changing"))) << busy.error().toStdString();
        EXPECT_EQ(readFile(domain.path), half + QByteArray(round, ' ')) << "never written over while it changes";

        // Once a pause finishes the edit, the next flush looks again and saves on top of it.
        domain.scripted.duringPauses([&] { editInPlace(domain.path, edited); });
        ASSERT_TRUE(defaults->flush());
        EXPECT_EQ(onDisk(domain.path), (Dictionary{{"kept", 1}, {"fromEditor", 5}, {"new", 2}}));
    }
}

TEST(FileUserDefaults, ASymbolicLinkIsFollowedAndStaysInPlace)
{
    // A dotfile manager keeps the file in a repository and links it in.
    enum class Link { absolute, relative, chain, dangling };
    const struct {
        const char* name;
        Link link;
    } cases[] = {
        {"an absolute link into another folder", Link::absolute},
        {"a relative link", Link::relative},
        {"a link to a link", Link::chain},
        {"a link to a file not made yet", Link::dangling},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        vexlin::testing::TemporaryDirectory repository;
        const QString target = repository.filePath(QStringLiteral("vexlin.plist"));
        if (row.link != Link::dangling) {
            writeFile(target, xml({{"kept", 1}}));
        }
        // The link says the absolute target, a path relative to the domain folder, or a second
        // link in the repository that leads to the target.
        QString linkText = target;
        if (row.link == Link::relative) {
            linkText = QDir(domain.folder.path()).relativeFilePath(target);
        } else if (row.link == Link::chain) {
            linkText = repository.filePath(QStringLiteral("current.plist"));
            ASSERT_TRUE(QFile::link(target, linkText));
        }
        ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(domain.path).constData()), 0);

        const auto defaults = domain.open();
        EXPECT_EQ(defaults->loadStatus().outcome,
            row.link == Link::dangling ? DefaultsLoadStatus::Outcome::empty : DefaultsLoadStatus::Outcome::loaded);
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        ASSERT_TRUE(defaults->flush()) << "saved through the link";
        // Another program edits the file in the repository meanwhile.
        if (row.link != Link::dangling) {
            // replaceFromOutside puts a new file at the target, so the second save must see it
            // through the link and merge theirs in.
            replaceFromOutside(target, {{"kept", 1}, {"new", 2}, {"theirs", 3}});
        }
        ASSERT_TRUE(defaults->set(QStringLiteral("again"), 4));
        ASSERT_TRUE(defaults->flush());

        EXPECT_TRUE(QFileInfo(domain.path).isSymLink()) << "the link stays";
        EXPECT_EQ(linkTextOf(domain.path), linkText);
        Dictionary expected{{"new", 2}, {"again", 4}};
        if (row.link != Link::dangling) {
            expected.insert({{"kept", 1}, {"theirs", 3}});
        }
        EXPECT_EQ(onDisk(target), expected);
        EXPECT_EQ(filesIn(domain.folder.path()), QStringList{QStringLiteral("domain.plist")});
        // Neither the link's folder nor the target's holds a leftover temporary file.
        EXPECT_TRUE(filesIn(repository.path()).filter(QStringLiteral(".vexlin.plist.")).isEmpty())
            << "no temporary file is left beside the target";
    }
    {
        SCOPED_TRACE("a damaged target is moved aside beside itself, and the link stays");
        DefaultsFolder domain;
        vexlin::testing::TemporaryDirectory repository;
        const QString target = repository.filePath(QStringLiteral("vexlin.plist"));
        writeFile(target, xml({{"kept", 1}}));
        ASSERT_TRUE(QFile::link(target, domain.path));
        const auto defaults = domain.open();
        writeFile(target, "<?xml damaged");
        ASSERT_TRUE(defaults->set(QStringLiteral("new"), 2));
        ASSERT_TRUE(defaults->flush());
        EXPECT_TRUE(QFileInfo(domain.path).isSymLink());
        EXPECT_EQ(onDisk(target), (Dictionary{{"kept", 1}, {"new", 2}}));
        // The set-aside copy sits beside the target in the repository, keeping the damaged bytes,
        // while the link stays.
        const QStringList aside = filesIn(repository.path()).filter(QStringLiteral("vexlin.plist.corrupt."));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(repository.filePath(aside.front())), "<?xml damaged");
    }
}

TEST(FileUserDefaults, AFollowedLinkTellsOfEditsToTheFileItLeadsTo)
{
    DefaultsFolder domain;
    vexlin::testing::TemporaryDirectory repository;
    const QString target = repository.filePath(QStringLiteral("vexlin.plist"));
    writeFile(target, xml({{"theme", "light"}}));
    ASSERT_TRUE(QFile::link(target, domain.path));
    const auto defaults = domain.open();
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });
    defaults->followFile();

    replaceFromOutside(target, {{"theme", "dark"}});
    // Replacing the target, not the link, must still produce an event that schedules a look.
    ASSERT_TRUE(processEventsUntil([&] { return domain.queue->livePendingCount() > 0; })) << "no event of the target";
    domain.queue->advance(FileUserDefaults::kFollowDelay);
    ASSERT_TRUE(domain.queue->runUntil([&] { return !told.empty(); }));
    EXPECT_EQ(defaults->string(QStringLiteral("theme")), QStringLiteral("dark"));
}

TEST(FileUserDefaults, AFileMadeUnreadableWhileOpenIsNeverWrittenOver)
{
    // What a chmod or chown changes is what tells the store to look again.
    enum class Change { noPermissions, anotherOwner };
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"chmod 000", Change::noPermissions},
        {"chown to another user", Change::anotherOwner},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"kept", 1}}));
        const QByteArray native = QFile::encodeName(domain.path);
        // The writer's thread starts here and keeps the lowered rights.
        const FilePermissionsEnforced enforced;
        const auto defaults = domain.open();
        std::vector<DefaultsWriteFailure> failures;
        const auto observation
            = defaults->observeWriteFailures([&](const DefaultsWriteFailure& failure) { failures.push_back(failure); });
        ASSERT_TRUE(defaults->set(QStringLiteral("first"), 1));
        ASSERT_TRUE(defaults->flush());

        switch (row.change) {
        case Change::noPermissions:
            ASSERT_EQ(::chmod(native.constData(), 0), 0);
            break;
        case Change::anotherOwner:
            ASSERT_EQ(::chown(native.constData(), ::geteuid() + 1, ::getegid() + 1), 0);
            break;
        }
        // The file's inode, mode and owner are recorded so that after the refused save the test
        // can show the same file was left with the same rights.
        struct stat before { };
        ASSERT_EQ(::stat(native.constData(), &before), 0);

        ASSERT_TRUE(defaults->set(QStringLiteral("second"), 2));
        const auto refused = defaults->flush();
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().contains(QStringLiteral("not written over"))) << refused.error().toStdString();
        domain.queue->runUntilIdle();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].cause, QStringLiteral("unreadable"));
        struct stat after { };
        ASSERT_EQ(::stat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
        EXPECT_EQ(after.st_mode, before.st_mode) << "with its permissions";
        EXPECT_EQ(after.st_uid, before.st_uid);

        // Readable again: the next save takes the file in and saves.
        ASSERT_EQ(::chown(native.constData(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(native.constData(), 0600), 0);
        // With owner and rights restored, the flush reads the file again and saves kept, first and
        // second together.
        ASSERT_TRUE(defaults->flush());
        EXPECT_EQ(onDisk(domain.path), (Dictionary{{"kept", 1}, {"first", 1}, {"second", 2}}));
    }
}

namespace {

// An update of a count: one more than the value it is made on.
vexlin::DefaultsWriteResult addOne(FileUserDefaults& defaults, const QString& key)
{
    // A missing or non-integer value counts as 0; stored 3 gives 4. The same function gives the
    // value now and is passed as the replay, so a save that finds another stored value counts on
    // from that one.
    const vexlin::DefaultsReplay increment = [](const std::optional<PropertyListValue>& stored) {
        const int64_t* count = stored ? stored->asInteger() : nullptr;
        return std::optional<PropertyListValue>(PropertyListValue((count != nullptr ? *count : 0) + 1));
    };
    return defaults.update(key, *increment(defaults.object(key)), increment);
}

} // namespace

TEST(FileUserDefaults, UpdatesAreMadeAgainOnWhatTheFileHoldsWhenSaved)
{
    const QString count = QStringLiteral("count");
    enum class Meanwhile { nothing, anotherCopyCounted, fileDeleted, keyRemoved };
    const struct {
        const char* name;
        Meanwhile meanwhile;
        int64_t expected;
    } cases[] = {
        {"nobody else wrote", Meanwhile::nothing, 5},
        // 10 counted elsewhere since this store read 3: both are kept.
        {"another copy counted", Meanwhile::anotherCopyCounted, 15},
        // A deleted file resets what it held; what was counted since stays.
        {"the file was deleted", Meanwhile::fileDeleted, 2},
        {"the key was removed", Meanwhile::keyRemoved, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        writeFile(domain.path, xml({{"count", 3}, {"other", 1}}));
        const auto defaults = domain.open();
        std::vector<std::vector<DefaultsChange>> told;
        const auto observation = defaults->observeOutsideChanges(
            [&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });
        ASSERT_TRUE(addOne(*defaults, count));
        switch (row.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::anotherCopyCounted:
            editInPlace(domain.path, {{"count", 13}, {"other", 1}});
            break;
        case Meanwhile::fileDeleted:
            ASSERT_TRUE(QFile::remove(domain.path));
            break;
        case Meanwhile::keyRemoved:
            replaceFromOutside(domain.path, {{"other", 1}});
            break;
        }
        // Two updates in all, replayed at save on what the file holds: 3 gives 5, 13 gives 15, and
        // a deleted file or removed key gives 0 + 2 = 2.
        ASSERT_TRUE(addOne(*defaults, count));
        ASSERT_TRUE(defaults->flush());
        domain.queue->runUntilIdle();

        EXPECT_EQ(onDisk(domain.path).at(count), PropertyListValue(row.expected));
        EXPECT_EQ(defaults->integer(count), row.expected) << "the value in use follows";
        if (row.meanwhile != Meanwhile::nothing) {
            ASSERT_FALSE(told.empty());
            // count sorts before other, so it comes first; its change runs from 5, the value this
            // store had, to what the replays gave.
            EXPECT_EQ(told.back().front(), (DefaultsChange{count, value(5), PropertyListValue(row.expected)}));
        } else {
            EXPECT_TRUE(told.empty());
        }
    }
}

TEST(FileUserDefaults, UpdatesMadeWhileASaveRunsAreMadeOnWhatItWrote)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"count", 0}}));
    const auto defaults = domain.open();
    const QString count = QStringLiteral("count");
    std::vector<std::vector<DefaultsChange>> told;
    const auto observation
        = defaults->observeOutsideChanges([&](const std::vector<DefaultsChange>& changes) { told.push_back(changes); });

    ASSERT_TRUE(addOne(*defaults, count));
    domain.scripted.hold();
    domain.queue->advance(FileUserDefaults::kWriteDelay);
    domain.scripted.waitUntilHolding();
    // Another copy counts to 10 after the save looked at the file: the save
    // gives way and makes its update again on what it finds.
    replaceFromOutside(domain.path, {{"count", 10}});
    // And this copy counts twice more while the save waits.
    ASSERT_TRUE(addOne(*defaults, count));
    ASSERT_TRUE(addOne(*defaults, count));
    domain.scripted.release();
    ASSERT_TRUE(defaults->flush());
    domain.queue->runUntilIdle();

    // One count before the save and two while it was held, replayed on the 10 found in the file,
    // give 13.
    EXPECT_EQ(onDisk(domain.path).at(count), PropertyListValue(13));
    EXPECT_EQ(defaults->integer(count), 13);
    // A value set outright wins over what the file holds, as any other key.
    replaceFromOutside(domain.path, {{"count", 100}});
    // A plain set is not replayed, so the file's 100 is ignored, and the update made on 0 gives 1.
    ASSERT_TRUE(defaults->set(count, 0));
    ASSERT_TRUE(addOne(*defaults, count));
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(onDisk(domain.path).at(count), PropertyListValue(1));
}

TEST(FileUserDefaults, AnUpdateMadeBeforeItsOwnerHeardOfAnotherProgramsValueIsMadeOnThatValue)
{
    DefaultsFolder domain;
    writeFile(domain.path, xml({{"count", 3}}));
    const auto defaults = domain.open();
    const QString count = QStringLiteral("count");
    const vexlin::DefaultsReplay increment = [](const std::optional<PropertyListValue>& stored) {
        return std::optional<PropertyListValue>(PropertyListValue(stored ? *stored->asInteger() + 1 : 1));
    };
    // Another copy counts to 10; this store looks and has taken it in, but
    // the news is still on its way to the owner of the count.
    replaceFromOutside(domain.path, {{"count", 10}});
    const int posts = domain.queue->posts();
    defaults->checkFile();
    ASSERT_TRUE(domain.queue->waitForPostsBeyond(posts));
    // The owner counts once more on what it knows: 3.
    ASSERT_TRUE(defaults->update(count, PropertyListValue(4), increment));
    ASSERT_TRUE(defaults->flush());
    // The update's value 4 was made on the stale 3; once the store has read 10, the increment is
    // replayed on it to give 11.
    EXPECT_EQ(defaults->integer(count), 11);
    EXPECT_EQ(onDisk(domain.path).at(count), PropertyListValue(11)) << "the other copy's counts are kept";
}

TEST(FileUserDefaults, UpdatesThatCannotBeSavedStayAndAreSavedWithTheFirstSaveThatWorks)
{
    DefaultsFolder domain;
    const auto defaults = domain.open();
    const QString count = QStringLiteral("count");
    std::vector<DefaultsWriteFailure> failures;
    const auto observation
        = defaults->observeWriteFailures([&](const DefaultsWriteFailure& failure) { failures.push_back(failure); });
    // Captures log lines so the test can count how often the failure is logged.
    vexlin::testing::LogCapture log;

    domain.scripted.failWith(QStringLiteral("disk full"));
    ASSERT_TRUE(addOne(*defaults, count)) << "accepted before the save";
    domain.queue->advance(FileUserDefaults::kWriteDelay);
    ASSERT_TRUE(domain.queue->runUntil([&] { return !failures.empty(); }));
    // While saving fails, each update saves at once and says so, and stays.
    for (int press = 2; press <= 20; ++press) {
        const auto answer = addOne(*defaults, count);
        EXPECT_EQ(answer.error(), QStringLiteral("disk full"));
        EXPECT_EQ(defaults->integer(count), press);
    }
    EXPECT_FALSE(QFile::exists(domain.path));
    const auto failureLines = [&] {
        return std::count_if(log.messages().begin(), log.messages().end(),
            [](const auto& message) { return message.text.contains(QStringLiteral("could not be saved")); });
    };
    // Across the failed background save and nineteen refused updates, one log line about saving is
    // expected.
    EXPECT_EQ(failureLines(), 1) << "said once, not once per update";

    domain.scripted.failWith(QString());
    // The first update after recovery saves everything at once: twenty earlier counts plus this
    // one make 21 on disk.
    ASSERT_TRUE(addOne(*defaults, count));
    EXPECT_EQ(onDisk(domain.path).at(count), PropertyListValue(21)) << "every update reached the file";
    EXPECT_EQ(failureLines(), 1);
}

TEST(InMemoryUserDefaults, TheWriteFilterFailsChosenWrites)
{
    vexlin::InMemoryUserDefaults defaults;
    // The filter is asked for each key set; a message fails that set and leaves the key unset,
    // while nullopt lets the set through.
    defaults.writeFilter = [](const QString& key) -> std::optional<QString> {
        if (key == QStringLiteral("locked")) {
            return QStringLiteral("disk full");
        }
        return std::nullopt;
    };
    EXPECT_TRUE(defaults.set(QStringLiteral("open"), 1).ok());
    const auto result = defaults.set(QStringLiteral("locked"), 1);
    EXPECT_EQ(result.error(), QStringLiteral("disk full"));
    EXPECT_FALSE(defaults.object(QStringLiteral("locked")));
}

// A save of counts alone (a switch's usage) does not wait for the disk; one
// that carries anything set outright does, and so does a flush, so that
// everything is on the disk when the program has ended.
TEST(FileUserDefaults, ASaveOfCountsAloneWaitsForNoDisk)
{
    struct Case {
        const char* name;
        std::function<void(FileUserDefaults&)> change;
        std::vector<bool> synced;
    };
    // synced lists each write's sync flag in order: updates alone are saved unsynced and the flush
    // then writes again with sync, while a save with any plain set syncs at once and the flush has
    // nothing left to write.
    const Case cases[] = {
        {"a count", [](FileUserDefaults& defaults) { ASSERT_TRUE(addOne(defaults, QStringLiteral("count"))); },
            {false, true}},
        {"counts",
            [](FileUserDefaults& defaults) {
                for (int press = 0; press < 3; ++press) {
                    ASSERT_TRUE(addOne(defaults, QStringLiteral("count")));
                }
            },
            {false, true}},
        {"a count and a preference",
            [](FileUserDefaults& defaults) {
                ASSERT_TRUE(addOne(defaults, QStringLiteral("count")));
                ASSERT_TRUE(defaults.set(QStringLiteral("preference"), PropertyListValue(true)));
            },
            {true}},
        {"a preference",
            [](FileUserDefaults& defaults) {
                ASSERT_TRUE(defaults.set(QStringLiteral("preference"), PropertyListValue(true)));
            },
            {true}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DefaultsFolder domain;
        const auto defaults = domain.open();
        row.change(*defaults);
        domain.queue->advance(FileUserDefaults::kWriteDelay);
        ASSERT_TRUE(domain.queue->runUntil([&] { return domain.scripted.writes() == 1; }));
        ASSERT_TRUE(defaults->flush());
        EXPECT_EQ(domain.scripted.synced(), row.synced);
        // Afterwards file and store agree on both keys, including absence when a case never set
        // preference.
        for (const QString& key : {QStringLiteral("count"), QStringLiteral("preference")}) {
            const auto stored = onDisk(domain.path);
            const auto found = stored.find(key);
            EXPECT_EQ(found == stored.end() ? std::nullopt : std::optional<PropertyListValue>(found->second),
                defaults->object(key))
                << key.toStdString();
        }
    }
}
