#include "foundation/FileUrl.h"

#include <QHashFunctions>
#include <QStringList>
#include <QUrl>

namespace vexlin {

namespace {

QString trimmedDirectorySlash(QString path)
{
    // Trailing slashes are removed, but never down to an empty string, so "/a/b//" becomes "/a/b"
    // and "/" stays "/".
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

constexpr QLatin1String kFileScheme("file://");

// Whether the text is "file://" and the path as it stands, then one "/" when
// `slash` says so: a text that encodes nothing.
bool spellsPath(const QString& text, const QString& path, bool slash)
{
    // The length is checked first, so the mid() comparison then covers the whole text. For
    // example, path "/Apps/Mail.app" with a slash needs 7 + 14 + 1 = 22 characters.
    return text.size() == kFileScheme.size() + path.size() + (slash ? 1 : 0) && text.startsWith(kFileScheme)
        && QStringView(text).mid(kFileScheme.size(), path.size()) == path
        && (!slash || text.endsWith(QLatin1Char('/')));
}

// Whether the path is absolute, standardized and made of letters, digits,
// "-", "." and "_" between its slashes only: a file URL spells it as it is,
// and nothing in it needs to be resolved.
bool isPlainStandardPath(const QString& path)
{
    // Relative paths, paths ending in a slash and "/" itself (shorter than 2) are refused here and
    // take the encoding route instead.
    if (path.size() < 2 || path.front() != QLatin1Char('/') || path.back() == QLatin1Char('/')) {
        return false;
    }
    qsizetype segmentStart = 1;
    for (qsizetype index = 1; index <= path.size(); ++index) {
        if (index == path.size() || path.at(index) == QLatin1Char('/')) {
            const QStringView segment = QStringView(path).mid(segmentStart, index - segmentStart);
            // Empty, "." and ".." segments would need standardizing, so paths holding them are not
            // plain.
            if (segment.isEmpty() || segment == u"." || segment == u"..") {
                return false;
            }
            segmentStart = index + 1;
            continue;
        }
        const char16_t c = path.at(index).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'
                || c == u'_')) {
            return false;
        }
    }
    return true;
}

} // namespace

FileUrl::FileUrl(QString text, QString path, bool isFile, bool isStandard)
    : text_(std::move(text))
    , path_(std::move(path))
    , isFile_(isFile)
    , isStandard_(isStandard)
{
}

FileUrl FileUrl::ofPath(QString path, bool isDirectory, bool isStandard)
{
    QString text = fileUrlText(path, isDirectory);
    // A text exactly one character longer than scheme plus path may carry the directory slash;
    // spellsPath then confirms that every character matches.
    const bool slash = text.size() == kFileScheme.size() + path.size() + 1;
    if (spellsPath(text, path, slash)) {
        // Nothing was encoded: the path spells the text.
        FileUrl url(QString(), std::move(path), true, isStandard);
        url.spelledByPath_ = true;
        url.slashAfterPath_ = slash;
        return url;
    }
    return FileUrl(std::move(text), std::move(path), true, isStandard);
}

FileUrl FileUrl::fromPath(const QString& absolutePath, bool isDirectory)
{
    QString path = trimmedDirectorySlash(absolutePath);
    if (isPlainStandardPath(path)) {
        // Most paths: their URL is known without encoding or resolving them.
        FileUrl url(QString(), std::move(path), true, true);
        url.spelledByPath_ = true;
        url.slashAfterPath_ = isDirectory;
        return url;
    }
    // Whether the path is standard is found by comparing it with its standardized form, so
    // standardized() can later return the URL at once.
    const bool isStandard = path == standardizedPath(path);
    return ofPath(std::move(path), isDirectory, isStandard);
}

QString FileUrl::absoluteString() const
{
    if (!spelledByPath_) {
        return text_;
    }
    QString text;
    text.reserve(kFileScheme.size() + path_.size() + (slashAfterPath_ ? 1 : 0));
    text.append(kFileScheme).append(path_);
    if (slashAfterPath_) {
        text.append(QLatin1Char('/'));
    }
    return text;
}

bool operator==(const FileUrl& a, const FileUrl& b)
{
    // Answered at once for texts that share their data, as copies do.
    const auto same = [](const QString& x, const QString& y) {
        // Implicitly shared copies have the same data pointer, so the character comparison is
        // skipped for them.
        return x.size() == y.size() && (x.constData() == y.constData() || x == y);
    };
    if (a.spelledByPath_ && b.spelledByPath_) {
        return a.slashAfterPath_ == b.slashAfterPath_ && same(a.path_, b.path_);
    }
    if (!a.spelledByPath_ && !b.spelledByPath_) {
        return same(a.text_, b.text_);
    }
    // In the mixed case, the spelled URL's path and slash are matched exactly against the other
    // URL's stored text.
    const FileUrl& spelled = a.spelledByPath_ ? a : b;
    return spellsPath(a.spelledByPath_ ? b.text_ : a.text_, spelled.path_, spelled.slashAfterPath_);
}

QStringView FileUrl::hashedText() const
{
    QStringView text;
    if (spelledByPath_) {
        if (slashAfterPath_) {
            return path_;
        }
        text = path_;
    } else if (text_.startsWith(kFileScheme)) {
        text = QStringView(text_).mid(kFileScheme.size());
    } else {
        return text_;
    }
    return text.endsWith(QLatin1Char('/')) ? text.chopped(1) : text;
}

size_t FileUrl::hash() const noexcept
{
    return qHash(hashedText());
}

std::optional<FileUrl> FileUrl::parse(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    // Invalid texts and texts without a scheme (relative references) give nothing.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    const bool isFile = url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    // Parsed URLs are never marked standard, so standardized() always recomputes their path.
    return FileUrl(text, trimmedDirectorySlash(url.path(QUrl::FullyDecoded)), isFile, false);
}

QString FileUrl::scheme() const
{
    if (spelledByPath_) {
        return QStringLiteral("file");
    }
    // The scheme is taken from the stored text up to the first colon, in the case it was written
    // in.
    const qsizetype colon = text_.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text_.left(colon);
}

bool FileUrl::hasDirectoryPath() const
{
    if (spelledByPath_) {
        return slashAfterPath_ || path_ == QLatin1String("/");
    }
    // A URL whose path is empty never counts as a directory, even when its text ends with a slash.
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
    // Names without a dot, starting with one (".profile") or ending with one have no extension.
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
    // The directory flag survives, and the rebuilt URL is marked standard, so a second call
    // returns it unchanged.
    return ofPath(standardizedPath(path_), hasDirectoryPath(), true);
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
    // "/a/b" gives "/a", while "/a" (slash at index 0) gives "/"; the parent is always built as a
    // directory URL.
    const QString parent = slash <= 0 ? QStringLiteral("/") : path_.left(slash);
    return fromPath(parent, true);
}

QString standardizedPath(const QString& absolutePath)
{
    // Splitting with SkipEmptyParts collapses repeated slashes. Each ".." removes the last kept
    // part, or is dropped at the root: "/a//b/../../../c" gives "/c".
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

// Delegates to hash(), so unordered containers agree with operator==.
size_t std::hash<vexlin::FileUrl>::operator()(const vexlin::FileUrl& url) const noexcept
{
    return url.hash();
}
