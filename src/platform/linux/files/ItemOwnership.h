#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

struct stat;

namespace vexlin::platform {

// Why a user other than `user` and root could replace the item at the
// absolute path or change what it holds; nothing when none can (see
// FileSystem::whyOthersMayReplace). The path is followed step by step as the
// system follows it: every folder on the way, every symbolic link (each link
// of a chain, wherever it leads) and the item it comes to must belong to the
// user or root, and none but a link may be writable by others, except a
// folder on the way with the sticky bit, where only an entry's owner may
// replace the entry. A group is no other user when it is the owner's own
// (primary) group or root's, with no other user in it: neither named as a
// member nor holding it as their primary group.
std::optional<QString> whyOthersMayReplace(const QString& path, uid_t user);

// The same for an item that the user would make in the folder: the folder
// too may have the sticky bit.
std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder, uid_t user);

// The same for the item at `relative` below a folder that passed
// whyOthersMayReplaceEntriesOf: only the steps from there on are looked at
// (a link to an absolute path from the root). For walks that check each
// folder once. A folder whose entries are asked about may have the sticky
// bit.
enum class OwnershipItemKind { item, folder };
std::optional<QString> whyOthersMayReplaceBelow(
    const QString& soundFolder, const QString& relative, uid_t user, OwnershipItemKind kind = OwnershipItemKind::item);

// The rule for one item as a walk that reached it judges it, from its status:
// a link passes on its owner alone (where it leads are further steps).
std::optional<QString> whyOthersMayChange(
    const QString& path, const struct stat& status, uid_t user, OwnershipItemKind kind = OwnershipItemKind::item);

// Whether users other than the folder's owner and root may add entries to
// the folder (links followed): a shared folder such as one of mode 1777.
bool othersMayAddTo(const QString& folder);
// The same, from the folder's status.
bool othersMayAddTo(const struct stat& folderStatus);

// A regular file opened at the end of a walk that checked, on the
// descriptors it opened, every step of its path by the rule above: it is the
// file that passed, whatever happens to its path afterwards. Started from
// its descriptor (execveat with AT_EMPTY_PATH), it leaves no window between
// the check and the start.
class SoundFile {
public:
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Why a file was not opened.
    struct Refusal {
        enum class Kind {
            // A step cannot be examined: nothing there, a link that leads
            // nowhere, a folder that cannot be searched.
            unreachable,
            // A step breaks the rule.
            replaceable,
            // What the path leads to is no regular file.
            notRegular,
        };
        Kind kind = Kind::unreachable;
        // For the log, naming the step.
        QString reason;
    };

    // Nothing, saying why in refusal when given, unless every step passes
    // and a regular file is reached.
    static std::unique_ptr<SoundFile> open(const QString& path, uid_t user, Refusal* refusal = nullptr);

    // An O_PATH descriptor of the file, close-on-exec.
    int descriptor() const { return descriptor_; }
    // The path the walk came to, every link resolved.
    const QString& resolvedPath() const { return resolvedPath_; }
    // Whether the user may execute it (its permissions, as access(2) judges
    // them on the file itself).
    bool isExecutable() const;
    // Whether it starts with "#!": the system then hands the interpreter
    // the descriptor's /dev/fd path, which must stay open across the exec.
    bool isScript() const { return isScript_; }

private:
    SoundFile(int descriptor, QString resolvedPath, bool isScript);

    int descriptor_;
    QString resolvedPath_;
    bool isScript_;
};

} // namespace vexlin::platform
