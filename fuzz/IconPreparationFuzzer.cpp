// Any bytes as an application's icon file, a bundle's or a desktop entry's
// (which may also be XPM or SVG): a picture drawn into the canvas, or none
// (the generic icon); never a crash, and never more work than one icon is
// allowed.
#include "FuzzInput.h"

#include "catalog/WorkspaceApplicationIconLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vexlin::WorkspaceApplicationIconLoader;
    const QByteArray bytes = vexlin::fuzz::bytesOf(data, size);
    for (const std::optional<QImage>& picture : {WorkspaceApplicationIconLoader::readIconData(bytes),
             WorkspaceApplicationIconLoader::readDesktopIconData(bytes)}) {
        if (picture) {
            QByteArray canvas(vexlin::PreparedApplicationIcon::kByteCount, '\0');
            if (!WorkspaceApplicationIconLoader::renderIcon(*picture, canvas)) {
                vexlin::fuzz::broken("a picture that was read can be drawn");
            }
        }
    }
    return 0;
}
