#include "foundation/FileUserDefaults.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin {

namespace {

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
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

} // namespace

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create folder %1").arg(folder);
    }
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return systemError("cannot create a temporary file in", folder);
    }
    const QString temporary = QFile::decodeName(pattern);
    auto fail = [&](const char* what) {
        const QString error = systemError(what, temporary);
        ::close(fd);
        ::unlink(pattern.constData());
        return error;
    };
    if (::fchmod(fd, 0600) != 0) {
        return fail("cannot set permissions of");
    }
    if (!writeAll(fd, bytes)) {
        return fail("cannot write");
    }
    if (::fsync(fd) != 0) {
        return fail("cannot flush");
    }
    if (::close(fd) != 0) {
        const QString error = systemError("cannot close", temporary);
        ::unlink(pattern.constData());
        return error;
    }
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString error = systemError("cannot replace", path);
        ::unlink(pattern.constData());
        return error;
    }
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return QString();
}

FileUserDefaults::FileUserDefaults(QString filePath)
    : filePath_(std::move(filePath))
{
    load();
}

QString FileUserDefaults::preferencesDirectory()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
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
    if (!QFileInfo::exists(filePath_)) {
        return;
    }
    const auto parsed = PropertyList::readFile(filePath_, kMaximumFileSize);
    if (parsed.value && parsed.value->asDictionary() != nullptr) {
        values_ = *parsed.value->asDictionary();
        return;
    }
    const QString reason = parsed.value ? QStringLiteral("the file does not hold a dictionary") : parsed.error;
    setAsidePath_ = filePath_ + QStringLiteral(".corrupt.") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(filePath_, setAsidePath_)) {
        qCCritical(lcPreferences).noquote()
            << "Unreadable preferences file" << filePath_ << "(" << reason << ") was moved to" << setAsidePath_;
    } else {
        qCCritical(lcPreferences).noquote() << "Unreadable preferences file" << filePath_ << "(" << reason
                                            << ") could not be moved aside; starting empty";
        setAsidePath_.clear();
    }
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
    VEXLIN_ASSERT_MAIN_THREAD();
    PropertyListValue::Dictionary next = values_;
    next.insert_or_assign(key, value);
    DefaultsWriteResult result = write(next);
    if (result) {
        values_ = std::move(next);
    }
    return result;
}

DefaultsWriteResult FileUserDefaults::remove(const QString& key)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (values_.find(key) == values_.end()) {
        return DefaultsWriteResult::success();
    }
    PropertyListValue::Dictionary next = values_;
    next.erase(key);
    DefaultsWriteResult result = write(next);
    if (result) {
        values_ = std::move(next);
    }
    return result;
}

DefaultsWriteResult FileUserDefaults::write(const PropertyListValue::Dictionary& values)
{
    // What the file cannot hold faithfully is refused, never stored as something else.
    const PropertyList::EncodeResult encoded
        = PropertyList::encode(PropertyListValue(values), PropertyList::Format::Xml);
    const QString error = encoded.bytes ? writeFileAtomically(filePath_, *encoded.bytes) : encoded.error;
    if (!error.isNull()) {
        qCCritical(lcPreferences).noquote() << "Preferences could not be saved:" << error;
        return DefaultsWriteResult::failure(error);
    }
    return DefaultsWriteResult::success();
}

} // namespace vexlin
