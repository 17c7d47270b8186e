#pragma once

#include "catalog/ApplicationIconProviding.h"
#include "platform/FileSystem.h"

#include <memory>

namespace vexlin {

// Reads the icon from the application's bundle at each call, on the calling
// thread; an application without a readable icon (or one that is gone) gets
// the generic application icon, so there is always an image. The program's
// editor uses the icon cache instead, which never reads on the main thread.
class WorkspaceMappingEditorIconProvider final : public MappingEditorIconProviding {
public:
    explicit WorkspaceMappingEditorIconProvider(std::shared_ptr<const platform::FileSystem> files);

    std::optional<QImage> icon(const AppMapping& mapping) override;
    // Each call reads the icon afresh: there is nothing to tell.
    MappingObservationTokenPtr observeIcons(std::function<void()> action) override;

private:
    std::shared_ptr<const platform::FileSystem> files_;
};

} // namespace vexlin
