#pragma once

#include "catalog/ApplicationResolving.h"

namespace vexlin::bench {

// Answers from memory, like the live resolver once its catalog is warm: every
// identifier is installed at /Applications/<identifier>.app.
class InMemoryResolver final : public ApplicationResolving {
public:
    ApplicationResolution resolve(const QString& bundleIdentifier, const FileUrl&) override
    {
        return ApplicationResolution::resolved(
            FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(bundleIdentifier), true));
    }
    std::optional<ApplicationMetadata> metadata(const FileUrl& applicationURL) override
    {
        return ApplicationMetadata{QStringLiteral("com.example.") + applicationURL.lastPathComponent(),
            applicationURL.lastPathComponent(), {}};
    }
};

} // namespace vexlin::bench
