/*
 * Builds the list of installed applications from two sources. The first is desktop entries marked
 * as offered, named in the user's preferred languages. The second is catalog query results that
 * locate a bundle, read for their name and identifier. Bundles are de-duplicated by standardized
 * path, but desktop entries are not checked against them. The combined list is then sorted by
 * display name, then by path.
 */
#include "catalog/InstalledApplicationListing.h"

#include "catalog/DesktopEntryMetadataReader.h"
#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <set>

namespace vexlin {

WorkspaceInstalledApplicationListing::WorkspaceInstalledApplicationListing(
    std::shared_ptr<platform::ApplicationCatalogQuery> catalog,
    std::shared_ptr<ApplicationMetadataReading> bundleReader, std::shared_ptr<platform::DesktopEntries> entries,
    PreferredLanguagesProvider preferredLanguages)
    : catalog_(std::move(catalog))
    , bundleReader_(std::move(bundleReader))
    , entries_(std::move(entries))
    , preferredLanguages_(std::move(preferredLanguages))
{
    // Without a provider, the system locale's UI languages are asked for on each listing call, not
    // once here.
    if (!preferredLanguages_) {
        preferredLanguages_ = [] { return QLocale::system().uiLanguages(); };
    }
}

std::vector<InstalledApplication> WorkspaceInstalledApplicationListing::installedApplications()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<InstalledApplication> applications;
    if (entries_) {
        const QStringList languages = preferredLanguages_();
        for (const platform::InstalledDesktopEntryPtr& entry : entries_->entries()) {
            if (entry->isOffered) {
                applications.push_back({standardizedApplicationURL(entry->url()),
                    DesktopEntryMetadataReader::displayName(*entry, languages), entry->identifier});
            }
        }
    }
    if (catalog_ && bundleReader_) {
        // Updates are paused only around the walk over results by index, and are turned back on
        // after the loop.
        catalog_->disableUpdates();
        std::set<QString> seen;
        for (size_t index = 0; index < catalog_->resultCount(); ++index) {
            const platform::ApplicationCatalogQueryResult result = catalog_->result(index);
            std::optional<FileUrl> url = result.url;
            // A result without a file URL falls back to its path only when that path is absolute;
            // otherwise it stays unusable or non-file.
            if ((!url || !url->isFileUrl()) && result.path && result.path->startsWith(QLatin1Char('/'))) {
                url = FileUrl::fromPath(*result.path, true);
            }
            if (!url || platform::applicationLocationKind(*url) != platform::ApplicationLocationKind::bundle) {
                continue;
            }
            const FileUrl standard = standardizedApplicationURL(*url);
            // The first result for a standardized path claims it, even if reading its metadata
            // then fails; later duplicates are skipped.
            if (!seen.insert(standard.path()).second) {
                continue;
            }
            if (const std::optional<ApplicationMetadataSnapshot> read = bundleReader_->readMetadata(standard)) {
                applications.push_back({standard, read->metadata.displayName, read->metadata.bundleIdentifier});
            }
        }
        catalog_->enableUpdates();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(applications.begin(), applications.end(),
        [&collator](const InstalledApplication& a, const InstalledApplication& b) {
            const int order = collator.compare(a.displayName, b.displayName);
            // Numeric mode puts "App 2" before "App 10". Names that compare equal, like "Mail" and
            // "mail", fall back to path order.
            return order != 0 ? order < 0 : a.url.path() < b.url.path();
        });
    return applications;
}

} // namespace vexlin
