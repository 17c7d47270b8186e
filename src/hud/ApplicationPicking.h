#pragma once

#include "foundation/FileUrl.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vexlin {

// Asks the user for one application: a bundle or a desktop entry. Main
// thread only.
class ApplicationPicking {
public:
    using ChoiceHandler = std::function<void(const std::optional<FileUrl>& application)>;

    virtual ~ApplicationPicking() = default;

    // One selection. The handler runs once, on the main thread and never
    // inside this call, with the chosen application's standardized file URL
    // (its extension "app" or "desktop" in any letter case), or nothing when the user
    // cancelled, chose something else, or the request was cancelled.
    virtual void chooseApplication(ChoiceHandler completion) = 0;
    // Cancels the current and every waiting selection. The completion runs
    // on the main thread, never inside this call, once the open panel (if
    // any) has closed and its selection has finished.
    virtual void cancelSelection(std::function<void()> completion) = 0;
};

// The panel the chooser drives: a window of its own, neither modal for the
// application nor attached to another window. On Linux it lists the
// installed programs by name, and browses folders only for "Other…". One
// item is chosen at a time.
class ApplicationOpenPaneling {
public:
    enum Response { cancelResponse = 0, okResponse = 1 };

    virtual ~ApplicationOpenPaneling() = default;

    virtual void setTitle(const QString& title) = 0;
    // The confirming button's label.
    virtual void setPrompt(const QString& prompt) = 0;
    // The folder shown first when the panel browses folders.
    virtual void setDirectoryURL(const FileUrl& directory) = 0;
    // The folders offered a click away when the panel browses folders (a
    // panel without such a list ignores them).
    virtual void setPlaces(const std::vector<FileUrl>& folders) { (void)folders; }
    // The extensions (without the dot) of the items that may be chosen; a
    // bundle with one of them is chosen as one item, never entered.
    virtual void setAllowedContentTypes(const QStringList& pathExtensions) = 0;

    // The chosen item; nothing before a choice.
    virtual std::optional<FileUrl> url() const = 0;

    // Shows the panel. The completion runs once, with the response, when it
    // closes; a panel may call it inside cancel().
    virtual void begin(std::function<void(int response)> completion) = 0;
    // Closes the panel as the Cancel button does.
    virtual void cancel() = 0;
};

} // namespace vexlin
