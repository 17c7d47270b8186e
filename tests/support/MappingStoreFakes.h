/*
 * Test doubles for the mapping store and the Dock digits. The resolver answers from two tables the
 * test fills, and counts and remembers what it was asked. The Dock provider and catalog monitor
 * keep the callback they are given, and the test fires it. Recorders keep each preload and failure
 * report. dockEntries builds a full table of nine digits.
 */
#pragma once

// In-memory collaborators of the keyboard mapping store and the Dock digits,
// for their tests and benchmarks.

#include "catalog/ApplicationCatalogMonitoring.h"
#include "catalog/ApplicationIconPreloading.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/NumberMappingProviding.h"
#include "preferences/ConfigurationFailureReporting.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vexlin::testing {

inline FileUrl applicationUrl(const QString& path)
{
    return FileUrl::fromPath(path, true);
}

// Answers from two tables: resolutions by bundle identifier (not found when
// missing) and metadata by location.
class FakeApplicationResolver final : public ApplicationResolving {
public:
    // The location argument is ignored; only the bundle identifier picks the answer.
    ApplicationResolution resolve(const QString& bundleIdentifier, const FileUrl&) override
    {
        ++resolveCount;
        lastResolvedIdentifier = bundleIdentifier;
        const auto found = resolutions.find(bundleIdentifier);
        // An identifier missing from the table resolves as not found.
        return found == resolutions.end() ? ApplicationResolution::notFound() : found->second;
    }

    std::optional<ApplicationMetadata> metadata(const FileUrl& applicationURL) override
    {
        ++metadataCount;
        // Counted per URL text, so tests can tell which locations were read and how often.
        ++metadataRequests[applicationURL.absoluteString()];
        const auto found = metadataByURL.find(applicationURL.absoluteString());
        if (found == metadataByURL.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    // An installed application: resolved at the location, readable there.
    void install(const QString& bundleIdentifier, const FileUrl& url, const QString& displayName)
    {
        // Both tables are filled: resolving finds the location and metadata can be read there.
        resolutions.insert_or_assign(bundleIdentifier, ApplicationResolution::resolved(url));
        metadataByURL.insert_or_assign(
            url.absoluteString(), ApplicationMetadata{bundleIdentifier, displayName, QStringLiteral("1")});
    }

    // Only the resolution goes; metadata stays readable at the old location.
    void uninstall(const QString& bundleIdentifier) { resolutions.erase(bundleIdentifier); }

    void setResolution(const QString& bundleIdentifier, ApplicationResolution resolution)
    {
        resolutions.insert_or_assign(bundleIdentifier, std::move(resolution));
    }

    // Metadata of the bundle at a location, given as its URL text.
    void setMetadata(const QString& url, const QString& bundleIdentifier, const QString& displayName)
    {
        // The URL text must match absoluteString() of the URL later asked for, or metadata() finds
        // nothing.
        metadataByURL.insert_or_assign(url, ApplicationMetadata{bundleIdentifier, displayName, QStringLiteral("1")});
    }

    std::unordered_map<QString, ApplicationResolution> resolutions;
    std::unordered_map<QString, ApplicationMetadata> metadataByURL;
    int resolveCount = 0;
    int metadataCount = 0;
    QString lastResolvedIdentifier;
    std::map<QString, int> metadataRequests; // by URL text
};

// A Dock whose digits the test sets; publishing calls the installed callback.
class FakeNumberMappingProvider final : public NumberMappingProviding {
public:
    void setOnSnapshotChanged(std::function<void(const NumberMappingSnapshot&)> onSnapshotChanged) override
    {
        callback = std::move(onSnapshotChanged);
    }
    const NumberMappingSnapshot& current() const override { return snapshot; }
    void start() override { ++startCount; }
    void stop() override { ++stopCount; }

    // Publishes the entries with the next revision, even when they are equal.
    void publish(NumberMappingEntries entries)
    {
        // Each publish raises the revision by one, so equal entries still count as a change.
        snapshot = NumberMappingSnapshot{snapshot.revision + 1, std::move(entries)};
        // With no callback installed, the snapshot changes silently.
        if (callback) {
            callback(snapshot);
        }
    }

    NumberMappingSnapshot snapshot = NumberMappingSnapshot::initial();
    std::function<void(const NumberMappingSnapshot&)> callback;
    int startCount = 0;
    int stopCount = 0;
};

class FakeApplicationCatalogMonitor final : public ApplicationCatalogMonitoring {
public:
    void setOnChange(std::function<void()> action) override { onChange = std::move(action); }
    void start() override { ++startCount; }
    void stop() override { ++stopCount; }

    std::function<void()> onChange;
    int startCount = 0;
    int stopCount = 0;
};

class RecordingIconPreloader final : public ApplicationIconPreloading {
public:
    void preloadIcons(const KeyboardMappingSnapshot& snapshot) override { snapshots.push_back(snapshot); }

    std::vector<KeyboardMappingSnapshot> snapshots;
};

class RecordingConfigurationReporter final : public ConfigurationFailureReporting {
public:
    void report(const ConfigurationFailure& failure) override { failures.push_back(failure); }

    std::vector<ConfigurationFailure> failures;
};

// Digits 1 to count mapped to "com.example.dockN" at /Applications/DockN.app,
// the rest empty.
inline NumberMappingEntries dockEntries(int count)
{
    NumberMappingEntries entries;
    // Every digit from 1 to 9 gets an entry. Count 3 maps digits 1 to 3 to com.example.dock1 to
    // dock3 and marks 4 to 9 as empty Dock positions. A count of 0 or less leaves all nine empty.
    for (int position = 1; position <= 9; ++position) {
        if (position <= count) {
            const QString name = QStringLiteral("Dock%1").arg(position);
            const FileUrl url = applicationUrl(QStringLiteral("/Applications/%1.app").arg(name));
            entries.emplace(position,
                NumberMappingEntry::mapped(AppMapping{name, QStringLiteral("com.example.dock%1").arg(position), url,
                    ApplicationResolution::resolved(url), MappingSource::dock(position)}));
        } else {
            // An unavailable entry with the empty-position problem, not a missing key, so
            // consumers see why the digit is unused.
            entries.emplace(position, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition()));
        }
    }
    return entries;
}

} // namespace vexlin::testing
