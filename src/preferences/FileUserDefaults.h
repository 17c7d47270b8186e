#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObserverList.h"
#include "foundation/UserDefaults.h"
#include "platform/DefaultsFileStorage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vexlin {

// What the store found when it loaded its file.
struct DefaultsLoadStatus {
    enum class Outcome {
        // The file was read.
        loaded,
        // There was no file yet.
        empty,
        // The file was read but holds no property list dictionary (or is too
        // large to read): it was moved aside (setAsidePath) and the store
        // started empty.
        setAside,
        // The file could not be opened or read, or a damaged file could not be
        // moved aside. It is left where it is, untouched, and the store is read
        // only for this run so that no write replaces what it holds.
        unreadable,
    };

    Outcome outcome = Outcome::empty;
    // Why the file was set aside or could not be read.
    QString reason;
    QString setAsidePath;

    bool isProblem() const { return outcome == Outcome::setAside || outcome == Outcome::unreadable; }
};

// A defaults domain kept as one XML property list file, which other programs
// may edit too: the file is the truth on disk.
//
// The file work itself (reading, replacing, following) is the platform's,
// handed in as a DefaultsFileStorage.
//
// The file is read when the store is opened. Temporary files that an
// interrupted write of this domain left beside it are removed first. A file
// that was read and cannot be parsed as a dictionary, or is larger than
// kMaximumFileSize, is moved aside (its name plus ".corrupt." and a
// millisecond timestamp) and the store starts empty; a file that cannot be
// opened or read is left alone and the store refuses writes (see
// loadStatus()).
//
// Writes are cheap on the main thread: set() and remove() change the values
// in memory and answer at once; changes made within kWriteDelay of each other
// are saved together by a background writer, which replaces the file
// atomically (temporary file, fsync, rename, fsync of the folder), so a killed
// process leaves either the previous or the next complete file. A save that
// carries updates alone (update(): the usage counts of a switch) waits for
// the disk no more than the file's completeness needs (see
// DefaultsFileStorage::writeFileAtomicallyWithoutSync): a kill loses nothing
// more, a power failure at worst the last seconds of counts, never the file;
// flush() waits for the disk. A save that
// fails is logged and reported to the observers of write failures with the
// keys it concerned; the values stay in effect in memory. From then on, until
// a save succeeds again, set() and remove() save synchronously and answer
// with the real outcome, so a caller learns of a full disk or a lost
// permission from its own write, and a refused change leaves memory as it was.
//
// What another program writes is merged, never lost: right before each save
// the writer looks at the file again, and when it changed since the store
// last saw it, the save keeps the file's values except for the keys changed
// here since the last save, which keep ours; the file is replaced only if it
// is still the one that was read. A key changed through update() is merged
// finer: its changes are made again on the file's value (another copy of the
// program adding to the same counts, say), so both are kept. The main
// thread takes in the file's values of every key it has not changed since
// (decided on the main thread, so no change made meanwhile is undone), makes
// its updates again on the file's values of the keys it updated, and tells
// the observers of outside changes. followFile() looks sooner, whenever the
// file changes. A file that looks damaged is looked at again a moment later
// (another program may be writing it in place); one that stays damaged is
// moved aside, as at opening, and reported, and the save then writes this
// store's values. One that cannot be opened (no permission) is not written
// over: the save fails.
//
// A symbolic link at the path (a dotfile manager's) is followed: the file it
// leads to is read, compared and replaced, and the link stays.
//
// One store per file: two stores over one file would each write back their
// own values and drop the other's, so whoever opens stores hands every writer
// of a file the same one (the composition root does, and saves them all when
// the program ends).
class FileUserDefaults final : public UserDefaults, public std::enable_shared_from_this<FileUserDefaults> {
public:
    // A store of the file, opened (and loaded) now. Main thread only.
    static std::shared_ptr<FileUserDefaults> open(const QString& filePath, std::shared_ptr<MainQueue> queue,
        std::shared_ptr<platform::DefaultsFileStorage> files);

    // Saves what is pending, on the calling thread.
    ~FileUserDefaults() override;

    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    std::optional<PropertyListValue> object(const QString& key) const override;
    DefaultsWriteResult set(const QString& key, const PropertyListValue& value) override;
    DefaultsWriteResult remove(const QString& key) override;
    std::vector<QString> keysWithPrefix(const QString& prefix) const override;
    // While saves fail, saves at once and answers with the outcome, keeping
    // the change in effect either way.
    DefaultsWriteResult update(
        const QString& key, const PropertyListValue& value, const DefaultsReplay& replay) override;
    ObservationTokenPtr observeWriteFailures(DefaultsWriteFailureHandler handler) override;
    ObservationTokenPtr observeOutsideChanges(DefaultsChangesHandler handler) override;
    ObservationTokenPtr observeSetAside(DefaultsSetAsideHandler handler) override;

    // Saves every change made so far now and waits until it is on disk, or
    // until the save failed. Succeeds at once when nothing is unsaved.
    DefaultsWriteResult flush();

    // Follows the file (the storage's watch of it) and takes in what others
    // write kFollowDelay after they wrote it, without waiting for a save.
    // Needs the Qt event loop. A store that is read only follows nothing.
    void followFile();
    // Looks at the file now (on the writer) and takes in what changed, as
    // following it does when it changes.
    void checkFile();

    const QString& filePath() const { return filePath_; }
    const DefaultsLoadStatus& loadStatus() const { return loadStatus_; }
    bool isReadOnly() const { return loadStatus_.outcome == DefaultsLoadStatus::Outcome::unreadable; }

    // Largest file the store reads.
    static constexpr qint64 kMaximumFileSize = PropertyList::kMaximumDomainFileSize;
    // How long the store collects changes before saving them.
    static constexpr Milliseconds kWriteDelay{200};
    // How long after another program wrote the file the store looks at it:
    // the events of one write come together.
    static constexpr Milliseconds kFollowDelay{100};

private:
    class Writer;
    struct Unsaved {
        // The key's latest change.
        uint64_t generation;
        bool reported;
        // The latest change that set the value outright (set(), remove())
        // while it is not known to be saved. Without one, every unsaved
        // change of the key can be made again on another value.
        std::optional<uint64_t> outright;
        // The file's value that the replays start from: values_ holds them
        // applied to it.
        std::optional<PropertyListValue> base;
        // The changes made through update() since, oldest first.
        std::vector<std::pair<uint64_t, DefaultsReplay>> replays;
    };
    struct Follower;
    // What a save that worked wrote for a key (nothing: the key is gone), and
    // whether its updates were made again on another value than the main
    // thread's.
    struct SavedValue {
        std::optional<PropertyListValue> value;
        bool replayed = false;
    };

    FileUserDefaults(
        QString filePath, std::shared_ptr<MainQueue> queue, std::shared_ptr<platform::DefaultsFileStorage> files);

    void load();
    DefaultsWriteResult change(const QString& key, const std::optional<PropertyListValue>& value);
    DefaultsWriteResult writeNow(const QString& key, const std::optional<PropertyListValue>& value);
    void scheduleWrite();
    void handOff();
    Writer& writer();
    // The keys changed since the last save: they keep their values when a
    // save meets another program's changes.
    std::set<QString> changedKeys() const;
    // Takes in what the writer finished, in order; returns the error of the
    // last write taken in (null when it succeeded or nothing was finished).
    QString collect();
    void takeInOutsideValues(const PropertyListValue::Dictionary& file, std::vector<DefaultsChange>& changes);
    void setValue(const QString& key, const std::optional<PropertyListValue>& value);
    // Settles the keys a save of that generation wrote: what is saved leaves
    // unsaved_, what replaying wrote takes effect here.
    void settleSaved(
        uint64_t generation, const std::map<QString, SavedValue>& saved, std::vector<DefaultsChange>& changes);
    // Hands the values to the writer with the unsaved keys (and their
    // replays) as they stand; `outright` is saved as its value in any case.
    // The save waits for the disk when `synced`, or when any change it
    // carries was made outright (set(), remove()); one of updates alone
    // (counts) need not.
    uint64_t submit(uint64_t generation, PropertyListValue::Dictionary values, const QString& outright = QString(),
        bool synced = false);
    void reportFailure(const QString& error, const QString& cause, uint64_t generation);
    void fileChanged();

    QString filePath_;
    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<platform::DefaultsFileStorage> files_;
    DefaultsLoadStatus loadStatus_;
    PropertyListValue::Dictionary values_;
    // What the file held when it was loaded, for the writer made later.
    std::optional<platform::FileIdentity> loadedIdentity_;
    PropertyListValue::Dictionary loadedValues_;

    // Every accepted change makes a new generation of the values.
    uint64_t generation_ = 0;
    uint64_t handedOffGeneration_ = 0;
    // Hand-offs to the writer are numbered; the last one given and the last
    // one it finished (or that replaced earlier ones before they started).
    uint64_t lastTicket_ = 0;
    // The last save handed over waits for the disk.
    bool lastSubmitSynced_ = true;
    uint64_t finishedTicket_ = 0;
    // The write delay ended while the writer was busy.
    bool handOffDeferred_ = false;
    // Keys whose latest change is not known to be on disk.
    std::map<QString, Unsaved> unsaved_;
    // The error of the last save; null when it succeeded.
    QString lastWriteError_;
    // Keys that took another program's value, with how many notifications
    // telling of it are still on their way to the observers.
    std::map<QString, int> untold_;
    // The cause of the failure last logged, while saves keep failing: a
    // failure is logged once, not once per change.
    std::optional<QString> loggedFailureCause_;
    DelayedWorkHandle pendingWrite_;
    std::unique_ptr<Writer> writer_;
    ObserverList<const DefaultsWriteFailure&> writeFailureObservers_;
    ObserverList<const std::vector<DefaultsChange>&> outsideChangeObservers_;
    ObserverList<const DefaultsSetAside&> setAsideObservers_;
    std::unique_ptr<Follower> follower_;
};

} // namespace vexlin
