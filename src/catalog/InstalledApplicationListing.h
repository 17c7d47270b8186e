#pragma once

// The installed applications a person may choose from, by name: the desktop
// entries offered where programs are listed (no NoDisplay, shown in this
// desktop) and the bundles of the application folders.

#include "catalog/ApplicationBundleReader.h"
#include "platform/ApplicationCatalogQuery.h"
#include "platform/DesktopEntries.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vexlin {

struct InstalledApplication {
    // Where it is: a bundle's folder or a desktop entry's file, standardized.
    FileUrl url;
    QString displayName;
    // The bundle identifier or the desktop file ID without ".desktop".
    QString identifier;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

class InstalledApplicationListing {
public:
    virtual ~InstalledApplicationListing() = default;

    // Ordered by name as the user's language sorts, then by location. Main
    // thread.
    virtual std::vector<InstalledApplication> installedApplications() = 0;
};

// Bundles from the catalog query's results, each read for its name by a
// reader of its own (the resolver's catalog is not touched); desktop entries
// from the platform's entries.
class WorkspaceInstalledApplicationListing final : public InstalledApplicationListing {
public:
    using PreferredLanguagesProvider = std::function<QStringList()>;

    WorkspaceInstalledApplicationListing(std::shared_ptr<platform::ApplicationCatalogQuery> catalog,
        std::shared_ptr<ApplicationMetadataReading> bundleReader, std::shared_ptr<platform::DesktopEntries> entries,
        PreferredLanguagesProvider preferredLanguages = {});

    std::vector<InstalledApplication> installedApplications() override;

private:
    std::shared_ptr<platform::ApplicationCatalogQuery> catalog_;
    std::shared_ptr<ApplicationMetadataReading> bundleReader_;
    std::shared_ptr<platform::DesktopEntries> entries_;
    PreferredLanguagesProvider preferredLanguages_;
};

} // namespace vexlin
