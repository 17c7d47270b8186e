#pragma once

#include "catalog/ApplicationBundleReader.h"

namespace vexlin {

// Item attributes through lstat and directory listings through the file
// system, for the bundle reader.
class SystemApplicationBundleFileInspector final : public ApplicationBundleFileInspecting {
public:
    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override;
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override;
};

} // namespace vexlin
