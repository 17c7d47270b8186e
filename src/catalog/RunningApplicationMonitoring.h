#pragma once

#include "foundation/UnicodeText.h"

#include <QString>

#include <functional>
#include <unordered_set>

namespace vexlin {

// Bundle identifiers compare as text: canonically equivalent spellings are
// one identifier.
struct RunningBundleIdentifierHash {
    size_t operator()(const QString& text) const { return canonicalHash(text); }
};
struct RunningBundleIdentifierEqual {
    bool operator()(const QString& a, const QString& b) const { return canonicallyEqual(a, b); }
};
using RunningBundleIdentifierSet
    = std::unordered_set<QString, RunningBundleIdentifierHash, RunningBundleIdentifierEqual>;

// Which applications run, for the HUD's running marks.
class RunningApplicationMonitoring {
public:
    virtual ~RunningApplicationMonitoring() = default;

    // The bundle identifiers of the running applications.
    virtual const RunningBundleIdentifierSet& runningBundleIdentifiers() const = 0;
    // Called on the main thread after runningBundleIdentifiers changed.
    virtual std::function<void()> onChange() const = 0;
    virtual void setOnChange(std::function<void()> onChange) = 0;

    virtual void start() = 0;
    // Recomputes the set now from what the workspace's list last saw (it
    // looks again by itself, and tells); calls onChange only when it changed.
    virtual void refresh() = 0;
    // Ends following, drops the set and the listener (without calling it).
    virtual void stop() = 0;
};

// For compositions without a workspace: a fixed set and a listener that is
// never called.
class InertRunningApplicationMonitor final : public RunningApplicationMonitoring {
public:
    explicit InertRunningApplicationMonitor(
        RunningBundleIdentifierSet runningBundleIdentifiers = {}, std::function<void()> onChange = {})
        : runningBundleIdentifiers_(std::move(runningBundleIdentifiers))
        , onChange_(std::move(onChange))
    {
    }

    const RunningBundleIdentifierSet& runningBundleIdentifiers() const override { return runningBundleIdentifiers_; }
    std::function<void()> onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

    void start() override { }
    void refresh() override { }
    void stop() override { }

private:
    RunningBundleIdentifierSet runningBundleIdentifiers_;
    std::function<void()> onChange_;
};

} // namespace vexlin
