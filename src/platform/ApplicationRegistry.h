#pragma once

#include "foundation/FileUrl.h"

#include <QString>

#include <vector>

namespace vexlin::platform {

// The desktop's registry of installed application bundles.
class ApplicationRegistry {
public:
    virtual ~ApplicationRegistry() = default;

    // Every registered location of applications with this bundle identifier
    // (standardized directory URLs); empty when none is known.
    virtual std::vector<FileUrl> applicationURLs(const QString& bundleIdentifier) = 0;
};

} // namespace vexlin::platform
