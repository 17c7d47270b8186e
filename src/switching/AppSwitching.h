#pragma once

// Switching to the application of a mapping: the check that says whether a
// mapping can be switched to at all, the error a switch ends with, and the
// interfaces through which shortcuts reach the serial switch queue.

#include "catalog/KeyboardMappings.h"
#include "platform/SwitchAttempt.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vexlin {

// Why a mapping cannot be switched to.
class AppSwitchConfigurationFailure {
public:
    enum class Kind { unresolved, invalidResolvedURL };

    // The mapping's application is ambiguous or not found.
    static AppSwitchConfigurationFailure unresolved(ApplicationResolutionProblem problem)
    {
        return AppSwitchConfigurationFailure(Kind::unresolved, std::move(problem), FileUrl());
    }
    // The mapping resolved to a URL that is no usable application bundle location.
    static AppSwitchConfigurationFailure invalidResolvedURL(FileUrl url)
    {
        return AppSwitchConfigurationFailure(
            Kind::invalidResolvedURL, ApplicationResolutionProblem::notFound(), std::move(url));
    }

    Kind kind() const { return kind_; }
    // Null unless unresolved.
    const ApplicationResolutionProblem* problem() const { return kind_ == Kind::unresolved ? &problem_ : nullptr; }
    // Empty unless invalidResolvedURL.
    const FileUrl& url() const { return url_; }

    // The user-visible explanation.
    QString message() const;

    friend bool operator==(const AppSwitchConfigurationFailure&, const AppSwitchConfigurationFailure&) = default;

private:
    AppSwitchConfigurationFailure(Kind kind, ApplicationResolutionProblem problem, FileUrl url)
        : kind_(kind)
        , problem_(std::move(problem))
        , url_(std::move(url))
    {
    }

    Kind kind_;
    ApplicationResolutionProblem problem_;
    FileUrl url_;
};

// Whether the mapping can be switched to, judged from its stored resolution
// alone (no disk access): nothing when it can, otherwise why not. A resolved
// URL must be a file URL with a non-empty path whose extension is "app" (a
// bundle) or "desktop" (a desktop entry) in any letter case.
std::optional<AppSwitchConfigurationFailure> switchConfigurationFailure(const AppMapping& mapping);

// How a switch failed: a configuration problem, or the application could not
// be opened even after the catalog was refreshed.
class AppSwitchingError : public std::exception {
public:
    enum class Kind { configuration, activationFailed };

    static AppSwitchingError configuration(AppSwitchConfigurationFailure failure);
    // The error of the last open attempt, as the opener reported it.
    static AppSwitchingError activationFailed(std::exception_ptr underlying);

    Kind kind() const { return kind_; }
    // Null unless configuration.
    const AppSwitchConfigurationFailure* configurationFailure() const
    {
        return kind_ == Kind::configuration ? &*failure_ : nullptr;
    }
    // Null unless activationFailed.
    const std::exception_ptr& underlyingError() const { return underlying_; }

    // The user-visible explanation: the failure's message, or the underlying
    // error's own description.
    QString description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    AppSwitchingError(Kind kind, std::optional<AppSwitchConfigurationFailure> failure, std::exception_ptr underlying);

    Kind kind_;
    std::optional<AppSwitchConfigurationFailure> failure_;
    std::exception_ptr underlying_;
    QString description_;
    std::string what_;
};

using platform::SwitchAttempt;

// Switches to the application of a mapping. Main thread.
class AppSwitching {
public:
    virtual ~AppSwitching() = default;

    // Resolves, opens and activates the mapping's application, and tells the
    // attempt on the main thread what the switch came to (a retry's open
    // tells it; a failed open that was retried does not). Its request, possibly before this returns:
    // nothing as soon as the application's window was asked to the front or
    // its program started or is waited for, never after a wait for a window;
    // or why not (an AppSwitchingError for a configuration problem, the
    // desktop's error when the retry's open failed too). After a request that
    // went out, how it settled: nothing once a window of the application is
    // the active one, or the desktop's error when none became active (the
    // started program quit first, no window showed in time, the window
    // manager did not activate it, the window closed as it came). The queue
    // counts the desktop's errors as AppSwitchingError::activationFailed.
    virtual void switchToApplication(const AppMapping& mapping, std::shared_ptr<SwitchAttempt> attempt) = 0;
};

// Where shortcuts hand the mappings they switch to. Main thread.
class AppSwitchCommandSubmitting {
public:
    virtual ~AppSwitchCommandSubmitting() = default;

    // Counts the shortcut and queues the switch; never waits for it. The
    // shortcut counts once its switch was asked for (or when the switch is
    // dropped unasked), and how the switch turned out counts once.
    virtual void submit(const AppMapping& mapping) = 0;
    // The same, and `afterRequest` runs once this mapping's switch has asked
    // the desktop for the application (its window asked to the front, or its
    // program started, or the switch failed): what shows a switch comes
    // after it, never in its way. Never runs when the switch does not (the
    // queue stopped first). By default it runs right after submit.
    virtual void submitThen(const AppMapping& mapping, std::function<void()> afterRequest)
    {
        submit(mapping);
        if (afterRequest) {
            afterRequest();
        }
    }
};

// Turns a failed switch into a report for the user or a log entry. Main thread.
class AppSwitchFailureHandling {
public:
    virtual ~AppSwitchFailureHandling() = default;

    // Any error: an AppSwitchingError, or whatever else a switch ended with.
    virtual void handle(const std::exception_ptr& error, const AppMapping& mapping) = 0;
};

} // namespace vexlin

template <> struct std::hash<vexlin::AppSwitchConfigurationFailure> {
    size_t operator()(const vexlin::AppSwitchConfigurationFailure& failure) const noexcept;
};
