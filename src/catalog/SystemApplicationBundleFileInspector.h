#pragma once

#include "catalog/ApplicationBundleReader.h"
#include "platform/FileSystem.h"

#include <memory>

namespace vexlin {

// Item attributes, directory listings and reads through the platform's file
// system, for the bundle reader.
class SystemApplicationBundleFileInspector final : public ApplicationBundleFileInspecting {
public:
    explicit SystemApplicationBundleFileInspector(std::shared_ptr<platform::FileSystem> fileSystem);

    ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) override;
    std::vector<FileUrl> contentsOfDirectory(const QString& path) override;
    std::optional<QString> whyOthersMayReplace(const QString& path) override;
    RegularFileRead readRegularFile(const QString& path, qint64 maximumSize) const override;

private:
    std::shared_ptr<platform::FileSystem> fileSystem_;
};

} // namespace vexlin
