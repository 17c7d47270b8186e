#pragma once

#include "platform/FileSystem.h"

namespace vexlin::platform {

// Item attributes through lstat(2).
class PosixFileSystem final : public FileSystem {
public:
    std::optional<FileItemAttributes> attributesOfItem(const char* nativePath) override;
};

} // namespace vexlin::platform
