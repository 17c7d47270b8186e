/*
 * Checks that the icon provider reads a bundle's own icon and falls back to a generic image. A
 * bundle is written with a solid red 256×256 PNG icon. A resolved mapping whose stored URL points
 * nowhere still gets the red icon from the resolved copy. A not-found mapping gets it from its
 * stored URL. A mapping that leads to no bundle gets a non-null generic image.
 */
#include "HUDTestSupport.h"
#include "hud/WorkspaceMappingEditorIconProvider.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/IconImageFixture.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

TEST(WorkspaceMappingEditorIconProviderTest, ReadsTheBundlesIconAndFallsBackToTheGenericOne)
{
    TemporaryDirectory folder;
    const FileUrl red = writeBundleWithIcon(folder.path(), QStringLiteral("Red.app"), QStringLiteral("com.example.red"),
        {QStringLiteral("AppIcon.png"), pngBytes(iconArtwork(QSize(256, 256), QRect(0, 0, 256, 256), Qt::red))});

    WorkspaceMappingEditorIconProvider provider(std::make_shared<platform::PosixFileSystem>());
    // Name and identifier stay fixed; only the URL and the resolution vary between the calls.
    const auto mapping = [](const FileUrl& url, ApplicationResolution resolution) {
        return AppMapping{QStringLiteral("Red"), QStringLiteral("com.example.red"), url, std::move(resolution),
            MappingSource::letter(QLatin1Char('R'))};
    };

    // Resolved: the resolved copy's icon; otherwise the last-known location's.
    for (const AppMapping& found :
        {mapping(FileUrl::fromPath(QStringLiteral("/nowhere/Red.app"), true), ApplicationResolution::resolved(red)),
            mapping(red, ApplicationResolution::notFound())}) {
        const std::optional<QImage> icon = provider.icon(found);
        ASSERT_TRUE(icon.has_value());
        // The centre pixel is checked with loose bounds (red above 200, green below 60), so
        // scaling or smoothing of the icon still passes.
        const QColor centre = icon->pixelColor(icon->width() / 2, icon->height() / 2);
        EXPECT_GT(centre.red(), 200);
        EXPECT_LT(centre.green(), 60);
    }

    const std::optional<QImage> generic = provider.icon(
        mapping(FileUrl::fromPath(QStringLiteral("/nowhere/Red.app"), true), ApplicationResolution::notFound()));
    ASSERT_TRUE(generic.has_value());
    EXPECT_FALSE(generic->isNull());
}

} // namespace
