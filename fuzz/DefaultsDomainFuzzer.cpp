// Any bytes as the program's own defaults domain file: read, or set aside
// with the store starting empty; never a crash. (Writing is left out: its
// flush to disk would make every run a hundred times slower.)
#include "FuzzInput.h"

#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "preferences/FileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The program's file work, without the wait before a damaged file is looked
// at again: nobody else writes the fuzzer's file, and most inputs are damaged.
class ImpatientStorage final : public vexlin::platform::DefaultsFileStorage {
public:
    vexlin::platform::IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override
    {
        return posix_.readIdentifiedFile(path, maximumSize);
    }
    std::optional<vexlin::platform::FileIdentity> fileIdentity(const QString& path) const override
    {
        return posix_.fileIdentity(path);
    }
    vexlin::platform::FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
        const vexlin::platform::FileWritePrecondition& unchanged) const override
    {
        return posix_.writeFileAtomically(path, bytes, unchanged);
    }
    void removeInterruptedWrites(const QString& path) const override { posix_.removeInterruptedWrites(path); }
    QString targetPath(const QString& path) const override { return posix_.targetPath(path); }
    bool moveAside(const QString& path, const QString& asidePath) const override
    {
        return posix_.moveAside(path, asidePath);
    }
    std::unique_ptr<vexlin::platform::FileWatch> watchFile(const QString&, std::function<void()>) override
    {
        return nullptr;
    }
    void pause(vexlin::Milliseconds) const override { }

private:
    vexlin::platform::PosixDefaultsFileStorage posix_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != qint64(size)) {
            vexlin::fuzz::broken("the domain file can be written");
        }
    }
    {
        static const auto queue = std::make_shared<vexlin::ManualMainQueue>();
        const auto defaults = vexlin::FileUserDefaults::open(path, queue, std::make_shared<ImpatientStorage>());
        (void)defaults->object(QStringLiteral("settings.hudSize"));
    }
    // Whatever was set aside goes, so the folder stays small.
    QDir dir(folder.path());
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        dir.remove(name);
    }
    return 0;
}
