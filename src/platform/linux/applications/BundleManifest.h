#pragma once

#include "platform/CodeSignatures.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace vexlin::platform {

// What a bundle's files must be: the SHA-256 digest of every regular file
// and the target of every symbolic link, by path inside the bundle ("/"
// separated). Kept in the bundle as "Contents/_CodeSignature/CodeResources",
// an XML property list, which lists every item but itself.
struct BundleManifest {
    static inline const QString kRelativePath = QStringLiteral("Contents/_CodeSignature/CodeResources");
    static constexpr int64_t kVersion = 1;
    static constexpr qint64 kMaximumFileSize = 16 * 1024 * 1024;

    std::map<QString, QByteArray> files;
    std::map<QString, QByteArray> symlinks;

    friend bool operator==(const BundleManifest&, const BundleManifest&) = default;

    // The bundle as it is now; a status on failure (a special file, an
    // unreadable file).
    static std::optional<BundleManifest> describe(const QString& bundlePath, int32_t* status = nullptr);
    // Describes the bundle and writes its manifest into it. Returns the
    // reason when it cannot.
    static std::optional<QString> sign(const QString& bundlePath);
    // Reads the manifest stored in the bundle.
    static std::optional<BundleManifest> read(const QString& bundlePath, int32_t* status);

    QByteArray toPropertyList() const;
};

// Code signatures as bundle manifests. They show the bundle is whole and
// unchanged since it was built; they carry no key and say nothing of who
// built it.
class ManifestCodeSignatures final : public CodeSignatures {
public:
    int32_t createStaticCode(const QString& bundlePath, std::shared_ptr<const StaticCode>& code) override;
    int32_t checkValidity(const StaticCode& code) override;
    std::optional<QString> errorMessage(int32_t status) override;
};

} // namespace vexlin::platform
