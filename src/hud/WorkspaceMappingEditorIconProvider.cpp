/*
 * Gives the mapping editor an icon for a mapping by reading it from the mapping's resolved URL, or
 * else its last known URL, on each call, and falls back to the generic application icon when
 * nothing can be prepared or turned into an image.
 */
#include "hud/WorkspaceMappingEditorIconProvider.h"

#include "catalog/PreparedApplicationIcon.h"
#include "catalog/WorkspaceApplicationIconLoader.h"

namespace vexlin {

WorkspaceMappingEditorIconProvider::WorkspaceMappingEditorIconProvider(
    std::shared_ptr<const platform::FileSystem> files)
    : files_(std::move(files))
{
}

std::optional<QImage> WorkspaceMappingEditorIconProvider::icon(const AppMapping& mapping)
{
    const FileUrl* resolved = mapping.resolution.resolvedUrl();
    // A mapping whose resolution has no URL still gets its icon from where the application was
    // last seen.
    const FileUrl& location = resolved != nullptr ? *resolved : mapping.lastKnownURL;
    if (const auto prepared = WorkspaceApplicationIconLoader::prepareIconNow(*files_, location)) {
        if (auto image = makeApplicationIconImage(*prepared)) {
            return image;
        }
    }
    return WorkspaceApplicationIconLoader::genericApplicationIcon();
}

MappingObservationTokenPtr WorkspaceMappingEditorIconProvider::observeIcons(std::function<void()>)
{
    // The action is neither stored nor called, because no cached icon exists that could change.
    return MappingObservationToken::make({});
}

} // namespace vexlin
