#include "foundation/FileUrl.h"

#include <QHashFunctions>
#include <QStringList>
#include <QUrl>

namespace vexlin {

namespace {

QString trimmedDirectorySlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

QString fileUrlText(const QString& path, bool isDirectory)
{
    QString text = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (isDirectory && !text.endsWith(QLatin1Char('/'))) {
        text.append(QLatin1Char('/'));
    }
    // Encoding leaves room to grow; a URL is kept as it is.
    text.squeeze();
    return text;
}

} // namespace

FileUrl::FileUrl(QString text, QString path, bool isFile, bool isStandard)
    : text_(std::move(text))
    , path_(std::move(path))
    , isFile_(isFile)
    , isStandard_(isStandard)
{
}

FileUrl FileUrl::fromPath(const QString& absolutePath, bool isDirectory)
{
    const QString path = trimmedDirectorySlash(absolutePath);
    const bool isStandard = path == standardizedPath(path);
    return FileUrl(fileUrlText(path, isDirectory), path, true, isStandard);
}

std::optional<FileUrl> FileUrl::parse(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    const bool isFile = url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    return FileUrl(text, trimmedDirectorySlash(url.path(QUrl::FullyDecoded)), isFile, false);
}

QString FileUrl::scheme() const
{
    const qsizetype colon = text_.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text_.left(colon);
}

bool FileUrl::hasDirectoryPath() const
{
    return !path_.isEmpty() && text_.endsWith(QLatin1Char('/'));
}

QString FileUrl::lastPathComponent() const
{
    if (path_ == QLatin1String("/")) {
        return path_;
    }
    const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path_ : path_.mid(slash + 1);
}

QString FileUrl::pathExtension() const
{
    const QString name = lastPathComponent();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return QString();
    }
    return name.mid(dot + 1);
}

FileUrl FileUrl::standardized() const
{
    if (isStandard_ || !isFile_ || path_.isEmpty()) {
        return *this;
    }
    const QString path = standardizedPath(path_);
    return FileUrl(fileUrlText(path, hasDirectoryPath()), path, true, true);
}

FileUrl FileUrl::appendingPathComponent(const QString& component, bool isDirectory) const
{
    QString base = path_;
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    return fromPath(base + component, isDirectory);
}

FileUrl FileUrl::deletingLastPathComponent() const
{
    if (path_.isEmpty() || path_ == QLatin1String("/")) {
        return *this;
    }
    const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : path_.left(slash);
    return fromPath(parent, true);
}

QString standardizedPath(const QString& absolutePath)
{
    const QStringList parts = absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    kept.reserve(parts.size());
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) {
            continue;
        }
        if (part == QLatin1String("..")) {
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        kept.append(part);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

} // namespace vexlin

size_t std::hash<vexlin::FileUrl>::operator()(const vexlin::FileUrl& url) const noexcept
{
    return qHash(url.absoluteString());
}
