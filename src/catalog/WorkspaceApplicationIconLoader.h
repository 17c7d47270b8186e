#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "foundation/RegularFileReader.h"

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

// Prepares application icons on one serial worker thread: finds the bundle's
// icon file, picks its best representation, draws it aspect-fit into a
// 216-pixel canvas and shrinks artwork that reaches too close to the edges.
// The bundle's files are read through the platform's reader.
class WorkspaceApplicationIconLoader final : public ApplicationIconLoading {
public:
    explicit WorkspaceApplicationIconLoader(std::shared_ptr<const RegularFileReader> files);
    // Preparations not yet begun are answered with nothing; the one running
    // is allowed to finish.
    ~WorkspaceApplicationIconLoader() override;

    WorkspaceApplicationIconLoader(const WorkspaceApplicationIconLoader&) = delete;
    WorkspaceApplicationIconLoader& operator=(const WorkspaceApplicationIconLoader&) = delete;

    void prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done) override;

    // The preparation itself, on the calling thread. Safe on any thread.
    static std::optional<PreparedApplicationIcon> prepareIconNow(
        const RegularFileReader& files, const FileUrl& applicationURL);

    // The steps of a preparation.

    // The icon file named by the bundle's Info.plist, when it exists inside
    // Contents/Resources, as given or with ".icns" appended: its real path,
    // which must lie inside the bundle once every symbolic link is resolved.
    static std::optional<QString> iconFilePath(const RegularFileReader& files, const FileUrl& applicationURL);
    // The smallest representation of at least 216 pixels, else the largest
    // one; a representation's size is the smaller of its width and height.
    // Ties go to the earliest. Nothing when no size is at least 1.
    static std::optional<size_t> bestRepresentation(const std::vector<QSize>& pixelSizes);
    // The best representation of an image file, decoded; nothing when the
    // file is no readable image or its sizes are out of bounds.
    static std::optional<QImage> readIconFile(const RegularFileReader& files, const QString& path);
    // The same for the file's bytes. Reads icon families and the bitmap
    // formats whose headers give every picture's size, so that nothing is
    // decoded before it is known to fit the work allowed per icon: at most
    // kMaximumDecodeAttempts decodes of kMaximumDecodedPixels in all.
    static std::optional<QImage> readIconData(const QByteArray& bytes);
    // The icon of an application that has none of its own.
    static QImage genericApplicationIcon();
    // Draws the picture into a canvas of 216 × 216 RGBA pixels (kByteCount
    // bytes), shrinking wide-reaching artwork. False when nothing was drawn.
    static bool renderIcon(const QImage& picture, QByteArray& canvas);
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
    // No icon file holds more representations than this.
    static constexpr int kMaximumRepresentationCount = 64;
    // The work allowed per icon: decodes tried, and pixels decoded by them
    // in all (a 2048-pixel square, or four 1024-pixel ones). A damaged
    // representation costs as much as a good one of its size before it fails.
    static constexpr int kMaximumDecodeAttempts = 4;
    static constexpr qint64 kMaximumDecodedPixels = qint64{2048} * 2048;

private:
    std::shared_ptr<const RegularFileReader> files_;
    std::unique_ptr<QThreadPool> worker_;
    std::shared_ptr<std::atomic<bool>> stopping_;
};

} // namespace vexlin
