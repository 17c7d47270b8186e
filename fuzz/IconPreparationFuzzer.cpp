// Any bytes as an application's icon file: a picture drawn into the canvas,
// or none (the generic icon); never a crash, and never more work than one
// icon is allowed.
#include "FuzzInput.h"

#include "catalog/WorkspaceApplicationIconLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vexlin::WorkspaceApplicationIconLoader;
    const std::optional<QImage> picture
        = WorkspaceApplicationIconLoader::readIconData(vexlin::fuzz::bytesOf(data, size));
    if (picture) {
        QByteArray canvas(vexlin::PreparedApplicationIcon::kByteCount, '\0');
        if (!WorkspaceApplicationIconLoader::renderIcon(*picture, canvas)) {
            vexlin::fuzz::broken("a picture that was read can be drawn");
        }
    }
    return 0;
}
