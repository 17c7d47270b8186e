/*
 * Checks switchConfigurationFailure against mappings that differ only in their resolution. A
 * resolved URL passes only when it is a file URL whose path ends in an app extension, in any
 * letter case. Any other resolved URL yields invalidResolvedURL carrying that same URL and a fixed
 * message. An unresolved mapping yields an unresolved failure that wraps its resolution problem,
 * and that failure's message is the problem's own.
 */
#include "input/AppSwitching.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Every field except the resolution is fixed, so a row varies only the URL the mapping resolved
// to.
AppMapping mappingResolvedTo(const FileUrl& url)
{
    return AppMapping{QStringLiteral("Mail"), QStringLiteral("com.example.mail"),
        FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true), ApplicationResolution::resolved(url),
        MappingSource::letter(QLatin1Char('M'))};
}

} // namespace

TEST(SwitchConfigurationCheck, ResolvedLocations)
{
    struct Case {
        const char* name;
        std::optional<FileUrl> url;
        bool switchable;
    };
    // Each row pairs a URL with whether it must switch. The ".apps" row shows the extension must
    // equal app in any case, not merely begin with it.
    const Case cases[] = {
        {"bundle directory", FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true), true},
        {"without trailing slash", FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), false), true},
        {"upper-case extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail.APP"), true), true},
        {"mixed-case extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail.aPp"), true), true},
        {"extension only begins with app", FileUrl::fromPath(QStringLiteral("/Applications/Mail.apps"), true), false},
        {"no extension", FileUrl::fromPath(QStringLiteral("/Applications/Mail"), true), false},
        {"not a file URL", FileUrl::parse(QStringLiteral("https://example.com/Mail.app")), false},
        {"file URL without a path", FileUrl::parse(QStringLiteral("file://")), false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A URL that failed to parse or build stops the row here instead of testing nothing.
        ASSERT_TRUE(row.url.has_value());
        const auto failure = switchConfigurationFailure(mappingResolvedTo(*row.url));
        if (row.switchable) {
            EXPECT_FALSE(failure.has_value());
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(*failure, AppSwitchConfigurationFailure::invalidResolvedURL(*row.url));
            EXPECT_EQ(failure->message(),
                QStringLiteral("The resolved application URL is invalid. Select the application again."));
        }
    }
}

TEST(SwitchConfigurationCheck, UnresolvedMappingsCarryTheirProblem)
{
    AppMapping mapping = mappingResolvedTo(FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true));
    // Reassigning only the resolution keeps every other field identical, so the resolution problem
    // alone decides the failure.
    mapping.resolution = ApplicationResolution::notFound();
    EXPECT_EQ(switchConfigurationFailure(mapping),
        AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::notFound()));

    const std::vector<FileUrl> candidates{FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true),
        FileUrl::fromPath(QStringLiteral("/opt/Applications/Mail.app"), true)};
    mapping.resolution = ApplicationResolution::ambiguous(candidates);
    const auto failure = switchConfigurationFailure(mapping);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, AppSwitchConfigurationFailure::unresolved(ApplicationResolutionProblem::ambiguous(candidates)));
    // The message is compared to the problem's own message rather than to a literal, so it holds
    // whatever text that problem produces.
    EXPECT_EQ(failure->message(), ApplicationResolutionProblem::ambiguous(candidates).message());
}
