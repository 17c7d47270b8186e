/*
 * Checks FileUrl's rules for building, parsing, comparing and navigating file URLs. A URL made
 * from a path takes a directory flag that decides its trailing slash, and standardized() resolves
 * dot segments and doubled slashes. A parsed text is kept exactly as written, whatever its scheme.
 * Equality and hashing go by the complete text, so the directory form, dot segments and
 * percent-encoding all count unless standardized() is applied first.
 */
#include "foundation/FileUrl.h"

#include <gtest/gtest.h>

#include <unordered_set>

using vexlin::FileUrl;

// Standardizing resolves "." and "..", collapses "//", stops ".." at the root, percent-encodes
// spaces in the text while path() keeps them decoded, and path() drops the trailing slash except
// for the root.
TEST(FileUrl, StandardizesPathsAndKeepsTheDirectoryForm)
{
    struct Case {
        const char* path;
        bool isDirectory;
        const char* expectedText;
        const char* expectedPath;
    };
    const Case cases[] = {
        {"/Applications/Mail.app", true, "file:///Applications/Mail.app/", "/Applications/Mail.app"},
        {"/Applications/Mail.app/", true, "file:///Applications/Mail.app/", "/Applications/Mail.app"},
        {"/Applications/Mail.app", false, "file:///Applications/Mail.app", "/Applications/Mail.app"},
        {"/Applications/./Tools/../Mail.app", true, "file:///Applications/Mail.app/", "/Applications/Mail.app"},
        {"/Applications//Mail.app", true, "file:///Applications/Mail.app/", "/Applications/Mail.app"},
        {"/../../Mail.app", false, "file:///Mail.app", "/Mail.app"},
        {"/Applications/Visual Studio.app", true, "file:///Applications/Visual%20Studio.app/",
            "/Applications/Visual Studio.app"},
        {"/", true, "file:///", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileUrl url = FileUrl::fromPath(QString::fromUtf8(c.path), c.isDirectory).standardized();
        EXPECT_EQ(url.absoluteString(), QString::fromUtf8(c.expectedText));
        EXPECT_EQ(url.path(), QString::fromUtf8(c.expectedPath));
        EXPECT_TRUE(url.isFileUrl());
        // Standardizing twice changes nothing.
        EXPECT_EQ(url.standardized(), url);
    }
}

// Parsing accepts any scheme but needs one, so a bare path and plain words are rejected; the text
// is not standardized, so "Tools/.." and the extension's case stay as written.
TEST(FileUrl, ParsesTextsOfAnySchemeAndKeepsThemAsWritten)
{
    struct Case {
        const char* text;
        bool valid;
        bool isFile;
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"file:///Applications/Mail.app/", true, true, "/Applications/Mail.app", "app"},
        {"file:///Applications/Tools/../Mail.App", true, true, "/Applications/Tools/../Mail.App", "App"},
        {"file:///Users/x/notes.txt", true, true, "/Users/x/notes.txt", "txt"},
        {"https://example.com/App.app", true, false, "/App.app", "app"},
        {"file:///Applications/Visual%20Studio.app/", true, true, "/Applications/Visual Studio.app", "app"},
        {"file:///Applications/.hidden", true, true, "/Applications/.hidden", ""},
        {"not a url", false, false, "", ""},
        {"", false, false, "", ""},
        {"/Applications/Mail.app", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = FileUrl::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(url.has_value(), c.valid);
        if (!url) {
            continue;
        }
        // The text round-trips unchanged, including the dot segments of the second case.
        EXPECT_EQ(url->absoluteString(), QString::fromUtf8(c.text));
        EXPECT_EQ(url->isFileUrl(), c.isFile);
        EXPECT_EQ(url->path(), QString::fromUtf8(c.path));
        // A name starting with a dot, like ".hidden", has an empty extension.
        EXPECT_EQ(url->pathExtension(), QString::fromUtf8(c.extension));
    }
}

TEST(FileUrl, EqualityIsByTheCompleteText)
{
    const FileUrl directory = FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true);
    const FileUrl file = FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), false);
    // Same path, different directory form: unequal, because the texts differ by the trailing
    // slash.
    EXPECT_NE(directory, file);
    EXPECT_EQ(directory.path(), file.path());

    const auto parsed = FileUrl::parse(QStringLiteral("file:///Applications/./Mail.app/"));
    ASSERT_TRUE(parsed);
    // The "./" in the parsed text keeps it unequal until it is standardized.
    EXPECT_NE(*parsed, directory);
    EXPECT_EQ(parsed->standardized(), directory);

    std::unordered_set<FileUrl> set{directory, file, parsed->standardized()};
    // Three inserts but two distinct texts, since the standardized parse equals the directory URL.
    EXPECT_EQ(set.size(), 2u);
}

TEST(FileUrl, ComponentsAndNavigation)
{
    const FileUrl folder = FileUrl::fromPath(QStringLiteral("/Applications"), true);
    const FileUrl bundle = folder.appendingPathComponent(QStringLiteral("Mail.app"), true);
    EXPECT_EQ(bundle.absoluteString(), QStringLiteral("file:///Applications/Mail.app/"));
    EXPECT_EQ(bundle.lastPathComponent(), QStringLiteral("Mail.app"));
    // Removing the last component of the directory-form bundle yields the folder in directory
    // form, equal to the original.
    EXPECT_EQ(bundle.deletingLastPathComponent(), folder);
    EXPECT_TRUE(bundle.hasDirectoryPath());

    // Without the flag the appended component is a file, and it may hold several segments.
    const FileUrl plist = bundle.appendingPathComponent(QStringLiteral("Contents/Info.plist"));
    EXPECT_EQ(plist.path(), QStringLiteral("/Applications/Mail.app/Contents/Info.plist"));
    EXPECT_EQ(plist.pathExtension(), QStringLiteral("plist"));
    EXPECT_FALSE(plist.hasDirectoryPath());
}

TEST(FileUrl, AUrlMadeFromAPathComparesAndHashesAsItsTextParsed)
{
    struct Case {
        const char* path;
        bool isDirectory;
        const char* text;
        bool equal;
    };
    const Case cases[] = {
        {"/Applications/Mail.app", true, "file:///Applications/Mail.app/", true},
        {"/Applications/Mail.app", false, "file:///Applications/Mail.app", true},
        {"/Applications/Mail.app", false, "file:///Applications/Mail.app/", false},
        {"/Applications/Mail.app", true, "file:///Applications/Mail.app", false},
        {"/Applications/Mail.app", false, "file:///Applications/Mail.ap", false},
        {"/Applications/Mail.app", false, "file:/Applications/Mail.app", false},
        {"/", true, "file:///", true},
        {"/", false, "file:///", true},
        {"/Applications/Visual Studio.app", true, "file:///Applications/Visual%20Studio.app/", true},
        {"/Applications/Visual Studio.app", false, "file:///Applications/Visual%20Studio.app/", false},
        {"/usr/share/applications/org.example.App-1_2.desktop", false,
            "file:///usr/share/applications/org.example.App-1_2.desktop", true},
        {"/a/b..c/.d", true, "file:///a/b..c/.d/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.isDirectory ? "/ " : " ") + c.text);
        const FileUrl made = FileUrl::fromPath(QString::fromUtf8(c.path), c.isDirectory);
        const auto parsed = FileUrl::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(made == *parsed, c.equal);
        EXPECT_EQ(*parsed == made, c.equal);
        EXPECT_EQ(made.absoluteString() == parsed->absoluteString(), c.equal);
        // Parsing a made URL's own text gives back an equal URL; the comparison is against the
        // optional that parse returns.
        EXPECT_EQ(made == FileUrl::parse(made.absoluteString()), true);
        EXPECT_FALSE(made.isEmpty());
        EXPECT_EQ(made.scheme(), QStringLiteral("file"));
        // hasDirectoryPath is exactly whether the text ends in a slash.
        EXPECT_EQ(made.hasDirectoryPath(), made.absoluteString().endsWith(QLatin1Char('/')));
        if (c.equal) {
            // Equal URLs must hash alike so they meet in hashed containers.
            EXPECT_EQ(std::hash<FileUrl>()(made), std::hash<FileUrl>()(*parsed));
            EXPECT_EQ(made.hasDirectoryPath(), parsed->hasDirectoryPath());
        }
    }
}
