#pragma once

#include "foundation/MainQueue.h"
#include "hud/ApplicationPicking.h"
#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexlin {

// The application chooser: one panel at a time, which lists the installed
// applications and, for one it does not list, browses from the first
// application folder that holds a program other than Vexlin, with every
// application folder that exists a click away; it accepts applications only
// (bundles and desktop entries). A request made while a panel is open waits for it to
// close. Every answer is delivered from the main queue, so no caller is ever
// re-entered, also when a panel reports its end inside cancel(). Main
// thread only.
class SystemApplicationPicker final : public ApplicationPicking,
                                      public std::enable_shared_from_this<SystemApplicationPicker> {
    struct Private { };

public:
    using PanelFactory = std::function<std::unique_ptr<ApplicationOpenPaneling>()>;

    // applicationFolders in order of preference (the desktop entries', then
    // the bundles'); the panel browses from the first that is a folder
    // holding a desktop entry or a bundle other than Vexlin's when it opens
    // (as the file system tells), else from the first that is a folder, else
    // from the home folder.
    static std::shared_ptr<SystemApplicationPicker> create(std::shared_ptr<MainQueue> queue, PanelFactory panelFactory,
        std::vector<QString> applicationFolders, QString homeFolder, std::shared_ptr<const platform::FileSystem> files);
    SystemApplicationPicker(Private, std::shared_ptr<MainQueue> queue, PanelFactory panelFactory,
        std::vector<QString> applicationFolders, QString homeFolder, std::shared_ptr<const platform::FileSystem> files);

    SystemApplicationPicker(const SystemApplicationPicker&) = delete;
    SystemApplicationPicker& operator=(const SystemApplicationPicker&) = delete;

    void chooseApplication(ChoiceHandler completion) override;
    void cancelSelection(std::function<void()> completion) override;

    bool isSelecting() const { return activeSession_ != nullptr; }

    // What a finished panel's choice is worth: its standardized file URL
    // when that names an item whose extension is "app" or "desktop" in any
    // letter case.
    static std::optional<FileUrl> acceptedApplication(const std::optional<FileUrl>& chosen);

private:
    struct SelectionSession {
        std::unique_ptr<ApplicationOpenPaneling> panel;
        bool isCancellationRequested = false;
        bool isFinished = false;
        // Resumed in order, each once, when the selection finishes.
        std::vector<std::function<void()>> completionContinuations;
    };

    void chooseWhenIdle(uint64_t generation, ChoiceHandler completion);
    void openPanel(uint64_t generation, ChoiceHandler completion);
    void panelClosed(const std::shared_ptr<SelectionSession>& session, uint64_t generation, int response,
        const ChoiceHandler& completion);
    void finish(const std::shared_ptr<SelectionSession>& session);
    // Calls `resume` once the session has finished (on a later turn of the
    // main queue); at once when it is no longer the active one.
    void waitForCompletion(const std::shared_ptr<SelectionSession>& session, std::function<void()> resume);
    // The application folders that exist, in order.
    std::vector<FileUrl> existingFolders() const;
    FileUrl startingFolder(const std::vector<FileUrl>& existing) const;

    std::shared_ptr<MainQueue> queue_;
    PanelFactory panelFactory_;
    std::vector<QString> applicationFolders_;
    QString homeFolder_;
    std::shared_ptr<const platform::FileSystem> files_;
    std::shared_ptr<SelectionSession> activeSession_;
    uint64_t cancellationGeneration_ = 0;
};

} // namespace vexlin
