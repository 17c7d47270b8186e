#include "hud/WorkspaceMappingEditorIconProvider.h"

#include "catalog/PreparedApplicationIcon.h"
#include "catalog/WorkspaceApplicationIconLoader.h"

namespace vexlin {

std::optional<QImage> WorkspaceMappingEditorIconProvider::icon(const AppMapping& mapping)
{
    const FileUrl* resolved = mapping.resolution.resolvedUrl();
    const FileUrl& location = resolved != nullptr ? *resolved : mapping.lastKnownURL;
    if (const auto prepared = WorkspaceApplicationIconLoader::prepareIconNow(location)) {
        if (auto image = makeApplicationIconImage(*prepared)) {
            return image;
        }
    }
    return WorkspaceApplicationIconLoader::genericApplicationIcon();
}

} // namespace vexlin
