#pragma once

// The vocabulary in which the catalog, the input side and the HUD speak about
// shortcuts: what a shortcut reaches, where it comes from, whether its
// application can be found, and the snapshot that every consumer reads.

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"
#include "foundation/SharedMap.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vexlin {

// Where a mapping comes from: a Dock position (1–9) or a letter (A–Z).
class MappingSource {
public:
    enum class Kind { dock, letter };

    static MappingSource dock(int position) { return MappingSource(Kind::dock, position, QChar()); }
    static MappingSource letter(QChar letter) { return MappingSource(Kind::letter, 0, letter); }

    Kind kind() const { return kind_; }
    bool isDock() const { return kind_ == Kind::dock; }
    bool isLetter() const { return kind_ == Kind::letter; }
    // Meaningful for dock sources only.
    int position() const { return position_; }
    // Meaningful for letter sources only.
    QChar letterValue() const { return letter_; }

    // "dock:3" or "letter:S".
    QString identifier() const;

    friend bool operator==(const MappingSource&, const MappingSource&) = default;

private:
    MappingSource(Kind kind, int position, QChar letter)
        : kind_(kind)
        , position_(position)
        , letter_(letter)
    {
    }

    Kind kind_;
    int position_;
    QChar letter_;
};

// Why a mapping's application cannot be used: not found, or several copies.
class ApplicationResolutionProblem {
public:
    enum class Kind { notFound, ambiguous };

    static ApplicationResolutionProblem notFound() { return ApplicationResolutionProblem(Kind::notFound, {}); }
    static ApplicationResolutionProblem ambiguous(std::vector<FileUrl> candidatePaths)
    {
        return ApplicationResolutionProblem(Kind::ambiguous, std::move(candidatePaths));
    }

    Kind kind() const { return kind_; }
    const std::vector<FileUrl>& candidatePaths() const { return candidatePaths_; }

    // The user-visible explanation.
    QString message() const;

    friend bool operator==(const ApplicationResolutionProblem&, const ApplicationResolutionProblem&) = default;

private:
    ApplicationResolutionProblem(Kind kind, std::vector<FileUrl> candidates)
        : kind_(kind)
        , candidatePaths_(std::move(candidates))
    {
    }

    Kind kind_;
    std::vector<FileUrl> candidatePaths_;
};

// The outcome of looking a mapping's application up in the catalog.
class ApplicationResolution {
public:
    enum class Kind { resolved, notFound, ambiguous };

    static ApplicationResolution resolved(FileUrl url)
    {
        return ApplicationResolution(Kind::resolved, std::move(url), {});
    }
    static ApplicationResolution notFound() { return ApplicationResolution(Kind::notFound, {}, {}); }
    static ApplicationResolution ambiguous(std::vector<FileUrl> candidatePaths)
    {
        return ApplicationResolution(Kind::ambiguous, {}, std::move(candidatePaths));
    }

    Kind kind() const { return kind_; }
    bool isResolved() const { return kind_ == Kind::resolved; }
    // The single copy to use; null unless resolved.
    const FileUrl* resolvedUrl() const { return kind_ == Kind::resolved ? &url_ : nullptr; }
    // Every candidate of an ambiguous resolution, in the resolver's order.
    const std::vector<FileUrl>& candidatePaths() const { return candidates_; }

    // The matching problem; nothing for a resolved application.
    std::optional<ApplicationResolutionProblem> problem() const;

    friend bool operator==(const ApplicationResolution&, const ApplicationResolution&) = default;

private:
    // Resolutions are made on every key press: a resolved one carries its
    // URL inline rather than in a list.
    ApplicationResolution(Kind kind, FileUrl url, std::vector<FileUrl> candidates)
        : kind_(kind)
        , url_(std::move(url))
        , candidates_(std::move(candidates))
    {
    }

    Kind kind_;
    FileUrl url_;
    std::vector<FileUrl> candidates_;
};

// The target of one shortcut. Its identity is its source and bundle identifier.
struct AppMapping {
    QString displayName;
    QString bundleIdentifier;
    FileUrl lastKnownURL;
    ApplicationResolution resolution = ApplicationResolution::notFound();
    MappingSource source = MappingSource::dock(1);

    // "letter:S|com.example.App" or "dock:1|com.example.App".
    QString id() const;
    bool isResolved() const { return resolution.isResolved(); }

    // Every field counts; texts compare as Unicode text.
    friend bool operator==(const AppMapping& a, const AppMapping& b);
};

// Why a Dock digit has no usable application.
class NumberMappingProblem {
public:
    enum class Kind { emptyDockPosition, invalidDockEntry, preferencesUnavailable, dockFileMissing };

    static NumberMappingProblem emptyDockPosition() { return NumberMappingProblem(Kind::emptyDockPosition, {}); }
    static NumberMappingProblem invalidDockEntry(QString text)
    {
        return NumberMappingProblem(Kind::invalidDockEntry, std::move(text));
    }
    static NumberMappingProblem preferencesUnavailable(QString text)
    {
        return NumberMappingProblem(Kind::preferencesUnavailable, std::move(text));
    }
    // No Dock file has been written yet (a first start): nothing is pinned,
    // and the location says where the file goes.
    static NumberMappingProblem dockFileMissing(QString text, QString location)
    {
        return NumberMappingProblem(Kind::dockFileMissing, std::move(text), std::move(location));
    }

    Kind kind() const { return kind_; }
    // The user-visible explanation; empty for an empty Dock position.
    const QString& text() const { return text_; }
    // Where the missing Dock file goes; empty for the other kinds.
    const QString& location() const { return location_; }

    friend bool operator==(const NumberMappingProblem& a, const NumberMappingProblem& b);

private:
    NumberMappingProblem(Kind kind, QString text, QString location = {})
        : kind_(kind)
        , text_(std::move(text))
        , location_(std::move(location))
    {
    }

    Kind kind_;
    QString text_;
    QString location_;
};

// The state of one digit: a mapped application or a problem.
class NumberMappingEntry {
public:
    static NumberMappingEntry mapped(AppMapping mapping) { return NumberMappingEntry(std::move(mapping)); }
    static NumberMappingEntry unavailable(NumberMappingProblem problem)
    {
        return NumberMappingEntry(std::move(problem));
    }

    bool isMapped() const { return mapping_.has_value(); }
    const AppMapping* mapping() const { return mapping_ ? &*mapping_ : nullptr; }
    const NumberMappingProblem* problem() const { return problem_ ? &*problem_ : nullptr; }

    friend bool operator==(const NumberMappingEntry&, const NumberMappingEntry&) = default;

private:
    explicit NumberMappingEntry(AppMapping mapping)
        : mapping_(std::move(mapping))
    {
    }
    explicit NumberMappingEntry(NumberMappingProblem problem)
        : problem_(std::move(problem))
    {
    }

    std::optional<AppMapping> mapping_;
    std::optional<NumberMappingProblem> problem_;
};

// Shared on copy: snapshots travel by value on every key press.
using NumberMappingEntries = SharedMap<int, NumberMappingEntry>;
using LetterMappings = SharedMap<QChar, AppMapping>;

// The Dock digits as the Dock digit provider publishes them.
struct NumberMappingSnapshot {
    uint64_t revision = 0;
    NumberMappingEntries entries;

    // Revision 0, every digit waiting for the first read of the Dock.
    static const NumberMappingSnapshot& initial();

    friend bool operator==(const NumberMappingSnapshot&, const NumberMappingSnapshot&) = default;
};

// The identity of an inspected application bundle.
struct ApplicationMetadata {
    QString bundleIdentifier;
    QString displayName;
    // Opaque; changes whenever the bundle's identifying contents change.
    QString catalogFingerprint;

    friend bool operator==(const ApplicationMetadata& a, const ApplicationMetadata& b);
};

// What every consumer of mappings reads.
struct KeyboardMappingSnapshot {
    uint64_t revision = 0;
    uint64_t applicationCatalogRevision = 0;
    NumberMappingEntries numberEntries;
    LetterMappings letterMappings;

    // Both revisions 0, nine empty Dock positions, no letters.
    static const KeyboardMappingSnapshot& empty();

    // Every digit mapping, then every letter mapping; duplicates remain.
    std::vector<AppMapping> mappedApplications() const;

    friend bool operator==(const KeyboardMappingSnapshot&, const KeyboardMappingSnapshot&) = default;
};

using MappingObservationToken = ObservationToken;
using MappingObservationTokenPtr = std::shared_ptr<MappingObservationToken>;

// The read side of the mapping store.
class KeyboardMappingProviding {
public:
    virtual ~KeyboardMappingProviding() = default;

    // The current snapshot, with the letters re-resolved first. Never notifies.
    virtual KeyboardMappingSnapshot snapshot() = 0;
    // Called with every snapshot published with notification; not at registration.
    virtual MappingObservationTokenPtr observe(std::function<void(const KeyboardMappingSnapshot&)> action) = 0;
};

// The one letter check: upper-cased, the text must be exactly one Unicode
// scalar in A–Z. Returns that upper-case letter, or nothing.
std::optional<QChar> normalizedMappingLetter(const QString& text);
inline std::optional<QChar> normalizedMappingLetter(QChar character)
{
    return normalizedMappingLetter(QString(character));
}

// Letters in ascending order. Idle in the program: its letters live in ordered maps.
std::vector<QChar> sortLetters(std::vector<QChar> letters);

} // namespace vexlin

template <> struct std::hash<vexlin::AppMapping> {
    size_t operator()(const vexlin::AppMapping& mapping) const noexcept;
};
