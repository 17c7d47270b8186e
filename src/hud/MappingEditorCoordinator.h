#pragma once

#include "catalog/ApplicationIconProviding.h"
#include "catalog/ApplicationResolving.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/LetterMappingEditing.h"
#include "foundation/MainQueue.h"
#include "hud/ApplicationPicking.h"
#include "hud/BindingMoveConfirming.h"
#include "hud/MappingEditorCoordinating.h"
#include "hud/MappingEditorFocusManaging.h"
#include "hud/MappingEditorModel.h"
#include "hud/MappingEditorWindowPresenting.h"
#include "preferences/AppPreferences.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// The mapping editor: shows what a HUD key does, assigns, replaces and
// removes a letter's application through the chooser and the letter store,
// asks before an application moves from another letter, and takes the
// keyboard focus while it is open and gives it back when it closes.
//
// Choosing and asking take as long as the user does; meanwhile the editor
// may be re-opened on another key or closed. Every answer is checked against
// the generation its request started with and is dropped when it went
// stale. Main thread only.
class MappingEditorCoordinator final : public MappingEditorCoordinating,
                                       public std::enable_shared_from_this<MappingEditorCoordinator> {
    struct Private { };

public:
    struct Dependencies {
        std::shared_ptr<KeyboardMappingProviding> mappings;
        std::shared_ptr<LetterMappingEditing> editor;
        std::shared_ptr<ApplicationResolving> resolver;
        std::shared_ptr<ApplicationPicking> picker;
        std::shared_ptr<MappingEditorFocusManaging> focusManager;
        std::shared_ptr<BindingMoveConfirming> moveConfirmer;
        std::shared_ptr<MappingEditorIconProviding> iconProvider;
        std::shared_ptr<MappingEditorWindowPresenting> windowPresenter;
        std::shared_ptr<AppPreferencesProviding> preferences;
        std::shared_ptr<MainQueue> queue;
        // The folders whose desktop entries are applications (absolute): a
        // chosen entry elsewhere is refused in words that say so.
        std::vector<QString> desktopEntryFolders = {};
    };

    // Makes the model with the current activation modifier, and observes the
    // preference, the icons, the window's close and the model's two actions,
    // each holding the coordinator weakly.
    static std::shared_ptr<MappingEditorCoordinator> create(Dependencies dependencies);

    MappingEditorCoordinator(Private, Dependencies dependencies);
    // Closes the window without a close notification or a focus hand-back.
    ~MappingEditorCoordinator() override;

    MappingEditorCoordinator(const MappingEditorCoordinator&) = delete;
    MappingEditorCoordinator& operator=(const MappingEditorCoordinator&) = delete;

    void openLetter(QChar letter) override;
    void openNumber(int position, const std::optional<NumberMappingEntry>& entry) override;

    // Closes the editor when it is open; nothing while it closes already.
    void close();
    // The Select and Replace buttons: starts a selection on the next turn of
    // the main queue, unless the editor was re-opened or closed by then.
    void selectApplication();
    // The Remove button.
    void removeMapping();
    // The user closed the window.
    void handleWindowClosed();
    void handlePreferenceChanged(const AppPreferenceChange& change);
    // The shown key's icon as the provider has it now.
    void refreshIcon();
    // Why a chosen application that the resolver could not read is refused.
    QString refusal(const FileUrl& url) const;

    const std::shared_ptr<MappingEditorModel>& model() const { return model_; }
    bool isEditorVisible() const { return isEditorVisible_; }
    uint64_t pickerGeneration() const { return pickerGeneration_; }
    std::optional<uint64_t> activePickerGeneration() const { return activePickerGeneration_; }

private:
    // A letter that holds the application being assigned, with its mapping.
    struct HeldBinding {
        QChar letter;
        AppMapping mapping;
    };

    void present();
    void refreshContent(QChar letter, const LetterMappings& letterMappings);
    void resetSaveState();
    // Runs the action on the next turn, if no open or close came in between.
    void postWhilePresented(void (MappingEditorCoordinator::*action)());
    void runApplicationSelection();
    void handlePickedApplication(const std::optional<FileUrl>& url, uint64_t generation, QChar letter);
    void confirmAndSave(uint64_t generation, QChar letter, const FileUrl& url, const QString& bundleIdentifier);
    void handleMoveAnswer(bool confirmed, uint64_t generation, QChar letter, const FileUrl& url,
        const QString& bundleIdentifier, const HeldBinding& shown);
    void save(QChar letter, const FileUrl& url);
    // Whether an answer of that selection still concerns the editor as it is.
    bool isCurrent(uint64_t generation, QChar letter) const;
    // Ends the selection the answer came from when it is still the open one.
    void dropStaleAnswer(uint64_t generation);
    void endSelection(MappingEditorSaveState next);
    // The lowest other letter whose application has the identifier (letter
    // case aside), in the current snapshot.
    std::optional<HeldBinding> otherLetterHolding(const QString& bundleIdentifier, QChar letter);

    Dependencies dependencies_;
    std::shared_ptr<MappingEditorModel> model_;
    AppPreferenceObservationPtr preferenceObservation_;
    MappingObservationTokenPtr iconObservation_;
    uint64_t pickerGeneration_ = 0;
    // The selection whose chooser, or whose question after it, is open.
    std::optional<uint64_t> activePickerGeneration_;
    uint64_t editorPresentationGeneration_ = 0;
    bool isClosing_ = false;
    bool isEditorVisible_ = false;
};

} // namespace vexlin
