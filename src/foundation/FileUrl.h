#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vexlin {

// An absolute URL, most often a file URL of an application bundle.
//
// Two URLs are equal when their complete text forms are equal, so
// "file:///Applications/Mail.app/" (a directory) differs from
// "file:///Applications/Mail.app". Use standardized() before comparing
// locations that may carry "." or ".." segments.
class FileUrl {
public:
    FileUrl() = default;

    // A file URL for an absolute path; a directory's text form ends with a
    // slash. Whoever makes it knows, or asks the file system, which it is.
    static FileUrl fromPath(const QString& absolutePath, bool isDirectory);

    // Parses an absolute URL text (any scheme). Returns nothing for text that
    // is not a valid absolute URL. The text form is kept as given.
    static std::optional<FileUrl> parse(const QString& text);

    bool isEmpty() const { return text_.isEmpty() && !spelledByPath_; }
    bool isFileUrl() const { return isFile_; }
    QString scheme() const;

    // The text form, as it compares.
    QString absoluteString() const;

    // The decoded path without a trailing slash ("/" for the root). Empty for
    // URLs without a path.
    const QString& path() const { return path_; }

    // True when the text form ends with a slash.
    bool hasDirectoryPath() const;

    QString lastPathComponent() const;
    // The extension of the last path component without the dot, as written.
    QString pathExtension() const;

    // "." and ".." segments resolved and repeated slashes collapsed; the
    // directory flag is kept. Non-file URLs come back unchanged.
    FileUrl standardized() const;

    FileUrl appendingPathComponent(const QString& component, bool isDirectory = false) const;
    FileUrl deletingLastPathComponent() const;

    friend bool operator==(const FileUrl& a, const FileUrl& b);

    // A hash of the text form, as it compares.
    size_t hash() const noexcept;

private:
    FileUrl(QString text, QString path, bool isFile, bool isStandard);
    // A file URL of a path with its text form; the text is not kept where
    // it is "file://", the path and the directory slash.
    static FileUrl ofPath(QString path, bool isDirectory, bool isStandard);
    // The text after "file://" without a final slash, where the text spells
    // the path as it is.
    QStringView hashedText() const;

    // Empty where the path spells it (see spelledByPath_).
    QString text_;
    QString path_;
    bool isFile_ = false;
    // Known to be in standardized form already, so standardized() is free.
    bool isStandard_ = false;
    // The text form is "file://" and the path, with a slash after it where
    // slashAfterPath_: most file URLs need no text of their own.
    bool spelledByPath_ = false;
    bool slashAfterPath_ = false;
};

// Resolves "." and ".." in an absolute path and collapses repeated slashes.
// ".." at the root stays at the root. The result has no trailing slash.
QString standardizedPath(const QString& absolutePath);

} // namespace vexlin

template <> struct std::hash<vexlin::FileUrl> {
    size_t operator()(const vexlin::FileUrl& url) const noexcept;
};
