#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "foundation/RegularFileReader.h"
#include "platform/DesktopEntries.h"
#include "platform/FileSystem.h"
#include "platform/IconThemes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace vexlin {

// Prepares application icons on one serial worker thread: finds the
// application's icon file (a bundle's from its Info.plist, a desktop entry's
// Icon through the icon themes), picks its best representation, draws it
// aspect-fit into a 216-pixel canvas and shrinks artwork that reaches too
// close to the edges. Files are read through the platform's file system.
class WorkspaceApplicationIconLoader final : public ApplicationIconLoading {
public:
    // A desktop entry's icon is the one its entry in `desktopEntries` names
    // (none without them), looked for in the themes the desktop names;
    // without themes, only icons named by an absolute path are found.
    explicit WorkspaceApplicationIconLoader(std::shared_ptr<const platform::FileSystem> files,
        std::shared_ptr<platform::IconThemes> themes = nullptr,
        std::shared_ptr<platform::DesktopEntries> desktopEntries = nullptr);
    // Preparations not yet begun are answered with nothing; the one running
    // is allowed to finish.
    ~WorkspaceApplicationIconLoader() override;

    WorkspaceApplicationIconLoader(const WorkspaceApplicationIconLoader&) = delete;
    WorkspaceApplicationIconLoader& operator=(const WorkspaceApplicationIconLoader&) = delete;

    // Called on the main thread: a desktop entry's icon is the one its entry
    // names now, looked for in the themes the desktop names now.
    void prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done) override;
    // The same on a canvas of the request's size (at most the full canvas);
    // a cancelled request still waiting is answered with nothing, unread.
    void prepareSizedIcon(const FileUrl& applicationURL, const ApplicationIconRequest& request,
        PreparedApplicationIconHandler done) override;
    // Desktop entries' icons change with the theme the desktop names.
    ObservationTokenPtr observeIconChanges(std::function<void()> handler) override;

    // The preparation itself, on the calling thread, on a canvas `size`
    // pixels square. Safe on any thread.
    static std::optional<PreparedApplicationIcon> prepareIconNow(
        const platform::FileSystem& files, const FileUrl& applicationURL, int size = kCanvasSize);
    // The same for a desktop entry's Icon (a theme icon's name or an absolute
    // path; empty for none), which the lookup finds at the canvas's size.
    // Without a lookup, only an absolute path is found.
    static std::optional<PreparedApplicationIcon> prepareDesktopEntryIconNow(
        const RegularFileReader& files, platform::IconLookup* lookup, const QString& icon, int size = kCanvasSize);
    // A desktop entry's icon file decoded: PNG, XPM, SVG (rendered at the
    // canvas's size) or another format whose header gives its size. Nothing
    // for a file larger than kMaximumDesktopIconFileSize, no image, or an
    // SVG that refers to anything outside itself.
    static std::optional<QImage> readDesktopIconData(const QByteArray& bytes, int size = kCanvasSize);

    // The steps of a preparation.

    // The icon file named by the bundle's Info.plist, when it exists inside
    // Contents/Resources, as given or with ".icns" appended: its real path,
    // which must lie inside the bundle once every symbolic link is resolved.
    static std::optional<QString> iconFilePath(const platform::FileSystem& files, const FileUrl& applicationURL);
    // The smallest representation of at least the wanted size (the canvas's,
    // 216 pixels), else the largest one; a representation's size is the
    // smaller of its width and height. Ties go to the earliest. Nothing when
    // no size is at least 1.
    static std::optional<size_t> bestRepresentation(const std::vector<QSize>& pixelSizes, int wantedSize = kCanvasSize);
    // The best representation of an image file for a canvas of the size,
    // decoded; nothing when the file is no readable image or its sizes are
    // out of bounds.
    static std::optional<QImage> readIconFile(
        const RegularFileReader& files, const QString& path, int size = kCanvasSize);
    // The same for the file's bytes. Reads icon families and the bitmap
    // formats whose headers give every picture's size, so that nothing is
    // decoded before it is known to fit the work allowed per icon: at most
    // kMaximumDecodeAttempts decodes of kMaximumDecodedPixels in all.
    static std::optional<QImage> readIconData(const QByteArray& bytes, int size = kCanvasSize);
    // The same for a theme icon's bitmap: XPM files accepted as well (their
    // header gives their size), and at most kMaximumThemeIconPixels decoded.
    static std::optional<QImage> readThemeIconData(const QByteArray& bytes, int size = kCanvasSize);
    // Whether an XML document is shaped like an icon: elements nested at most
    // kMaximumSvgNesting deep and kMaximumSvgElements of them in all. One
    // pass over the bytes that allocates nothing, so that a document no
    // icon resembles is refused before any parser builds a tree of it.
    static bool xmlShapeWithinBounds(QByteArrayView bytes);
    // The icon of an application that has none of its own.
    static QImage genericApplicationIcon();
    // Draws the picture into a canvas of size × size RGBA pixels (size × size
    // × 4 bytes; 216 pixels, kByteCount bytes, unless told), shrinking
    // wide-reaching artwork. False when nothing was drawn.
    static bool renderIcon(const QImage& picture, QByteArray& canvas, int size = kCanvasSize);
    // The larger of the visible width and height (alpha above 16) as a
    // fraction of the canvas; 0 without a visible pixel.
    static double visibleExtent(const uchar* pixels, int width, int height, qsizetype bytesPerRow);

    // Artwork reaching further than this is drawn again at kTargetExtent.
    static constexpr double kExtentLimit = 0.9;
    static constexpr double kTargetExtent = 0.82;
    static constexpr int kVisibleAlphaThreshold = 16;
    // Larger sources are refused before they are decoded; real icons stop at 1024.
    static constexpr int kMaximumSourceDimension = 4096;
    static constexpr qint64 kMaximumIconFileSize = 64 * 1024 * 1024;
    // Theme icons are small; an SVG is drawn whole whatever its size.
    static constexpr qint64 kMaximumDesktopIconFileSize = 4 * 1024 * 1024;
    // No icon file holds more representations than this.
    static constexpr int kMaximumRepresentationCount = 64;
    // The work allowed per icon: decodes tried, and pixels decoded by them
    // in all (a 2048-pixel square, or four 1024-pixel ones). A damaged
    // representation costs as much as a good one of its size before it fails.
    static constexpr int kMaximumDecodeAttempts = 4;
    static constexpr qint64 kMaximumDecodedPixels = qint64{2048} * 2048;
    // A theme's icons stop at 512 pixels, and its lookup picks the size
    // nearest the canvas: a quarter of that budget keeps one theme icon's
    // decoding to a few milliseconds and megabytes.
    static constexpr qint64 kMaximumThemeIconPixels = qint64{1024} * 1024;
    // Drawn icons nest their groups a few dozen levels deep, hold a few
    // hundred elements and stay far below a megabyte; past these, drawing
    // one would cost more than the tens of milliseconds an icon may.
    static constexpr int kMaximumSvgNesting = 256;
    static constexpr qsizetype kMaximumSvgElements = 3000;
    static constexpr qint64 kMaximumSvgFileSize = 1024 * 1024;

    // The full canvas's side.
    static constexpr int kCanvasSize = PreparedApplicationIcon::kCanvasSize;

private:
    static std::optional<QImage> readPicture(
        const QByteArray& bytes, bool allowXpm, qint64 maximumPixels, int wantedSize);

    // The worker's icon theme lookup, kept while preparations follow one
    // another (their folders read once) and dropped when none is waiting.
    struct ThemeLookups {
        std::atomic<int> pending{0};
        // Worker thread only.
        std::unique_ptr<platform::IconLookup> lookup;
    };

    std::shared_ptr<const platform::FileSystem> files_;
    std::shared_ptr<platform::IconThemes> themes_;
    std::shared_ptr<platform::DesktopEntries> desktopEntries_;
    std::unique_ptr<QThreadPool> worker_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::shared_ptr<ThemeLookups> lookups_;
};

} // namespace vexlin
