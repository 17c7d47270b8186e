/*
 * Drives the mapping editor window for one letter or Dock digit. openLetter and openNumber fill
 * the model, reset the save state and present the window; choosing an application goes through
 * postWhilePresented and the picker, then handlePickedApplication, an optional move confirmation
 * and save. Counters tie each asynchronous answer to the state it was asked for: pickerGeneration_
 * rises on every open, close and chooser start, activePickerGeneration_ names the chooser still
 * open, and editorPresentationGeneration_ marks each presentation. Every callback holds only a
 * weak pointer, and close and handleWindowClosed both drop pending answers and hand the focus
 * back.
 */
#include "hud/MappingEditorCoordinator.h"

#include "catalog/KeyboardMappingStoreError.h"
#include "catalog/LetterMappingPersistence.h"
#include "foundation/ErrorDescription.h"
#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"

#include <algorithm>

namespace vexlin {

namespace {

// What the editor says about a refused edit: the store's own sentence.
QString editErrorDescription(const std::exception_ptr& error)
{
    // Rethrowing lets the catch clauses dispatch on the error's type; anything other than the two
    // store errors falls back to the generic description.
    try {
        std::rethrow_exception(error);
    } catch (const KeyboardMappingStoreError& refused) {
        return refused.description();
    } catch (const MappingPersistenceError& unsaved) {
        return unsaved.description();
    } catch (...) {
        return errorDescription(error);
    }
}

} // namespace

std::shared_ptr<MappingEditorCoordinator> MappingEditorCoordinator::create(Dependencies dependencies)
{
    // The coordinator is owned by a shared_ptr before any callback is registered, since each
    // callback captures a weak pointer and weak_from_this needs that owner.
    auto coordinator = std::make_shared<MappingEditorCoordinator>(Private(), std::move(dependencies));
    const std::weak_ptr<MappingEditorCoordinator> weak = coordinator;
    const Dependencies& parts = coordinator->dependencies_;
    // Takes the current modifier once; later changes arrive through the observation set up next.
    coordinator->model_->setActivationModifier(parts.preferences->activationModifier());
    coordinator->preferenceObservation_ = parts.preferences->observe([weak](const AppPreferenceChange& change) {
        if (auto self = weak.lock()) {
            self->handlePreferenceChanged(change);
        }
    });
    // An icon that arrives (or changes with the icon theme) while the editor
    // shows its key is drawn at once.
    coordinator->iconObservation_ = parts.iconProvider->observeIcons([weak] {
        if (auto self = weak.lock()) {
            self->refreshIcon();
        }
    });
    // A window the user closes comes back through handleWindowClosed, not close.
    parts.windowPresenter->setCloseHandler([weak] {
        if (auto self = weak.lock()) {
            self->handleWindowClosed();
        }
    });
    coordinator->model_->selectApplication = [weak] {
        if (auto self = weak.lock()) {
            self->selectApplication();
        }
    };
    coordinator->model_->remove = [weak] {
        if (auto self = weak.lock()) {
            self->removeMapping();
        }
    };
    return coordinator;
}

MappingEditorCoordinator::MappingEditorCoordinator(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies))
    , model_(std::make_shared<MappingEditorModel>())
{
}

MappingEditorCoordinator::~MappingEditorCoordinator()
{
    // Ending both observations here keeps neither the preferences nor the icon provider holding a
    // callback for this coordinator.
    endObservation(preferenceObservation_);
    endObservation(iconObservation_);
    dependencies_.moveConfirmer->dismiss();
    dependencies_.windowPresenter->close();
}

void MappingEditorCoordinator::openLetter(QChar letter)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Only a letter that normalizes to a key opens the editor; any other character returns without
    // touching the window.
    const std::optional<QChar> key = normalizedMappingLetter(letter);
    if (!key) {
        return;
    }
    // A choice or an answer still on its way is for the key shown before.
    ++pickerGeneration_;
    dependencies_.moveConfirmer->dismiss();
    // Reads the store's snapshot at this moment rather than one the caller passed, so the editor
    // shows what is saved now.
    const KeyboardMappingSnapshot snapshot = dependencies_.mappings->snapshot();
    refreshContent(*key, snapshot.letterMappings);
    resetSaveState();
    present();
    const MappingEditorLetterState* state = model_->content().letterState();
    // present has already raised editorPresentationGeneration_, so the posted chooser is tied to
    // this presentation; posting before present would tie it to the previous one and drop it.
    if (state != nullptr && state->kind() == MappingEditorLetterState::Kind::unbound) {
        // An unbound letter has nothing to show but the chooser.
        postWhilePresented(&MappingEditorCoordinator::runApplicationSelection);
    }
}

void MappingEditorCoordinator::openNumber(int position, const std::optional<NumberMappingEntry>& entry)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // As in openLetter, raising the generation makes any chooser or move answer still pending
    // stale.
    ++pickerGeneration_;
    dependencies_.moveConfirmer->dismiss();
    model_->setContent(MappingEditorContent::number(position, entry));
    resetSaveState();
    const AppMapping* mapping = entry ? entry->mapping() : nullptr;
    // A digit with no entry, or an entry without a mapping, shows no icon.
    model_->setIcon(mapping != nullptr ? dependencies_.iconProvider->icon(*mapping) : std::nullopt);
    present();
}

void MappingEditorCoordinator::present()
{
    // Actions queued during an earlier presentation carry the old value and are dropped when they
    // run.
    ++editorPresentationGeneration_;
    // Whoever is in front is remembered before Vexlin takes the focus, and
    // the window shows only after that.
    dependencies_.focusManager->capturePriorApplication();
    dependencies_.focusManager->activateCurrentApplication();
    dependencies_.windowPresenter->present(model_);
    isEditorVisible_ = true;
}

void MappingEditorCoordinator::refreshContent(QChar letter, const LetterMappings& letterMappings)
{
    const auto found = letterMappings.find(letter);
    if (found == letterMappings.end()) {
        // An unbound letter also clears the icon left from the key shown before.
        model_->setContent(MappingEditorContent::letter(MappingEditorLetterState::unbound(letter)));
        model_->setIcon(std::nullopt);
        return;
    }
    const AppMapping& mapping = found->second;
    // Each resolution kind becomes its own letter state; only the ambiguous one carries the
    // candidate paths.
    switch (mapping.resolution.kind()) {
    case ApplicationResolution::Kind::resolved:
        model_->setContent(MappingEditorContent::letter(MappingEditorLetterState::bound(letter, mapping)));
        break;
    case ApplicationResolution::Kind::ambiguous:
        model_->setContent(MappingEditorContent::letter(
            MappingEditorLetterState::ambiguous(letter, mapping, mapping.resolution.candidatePaths())));
        break;
    case ApplicationResolution::Kind::notFound:
        model_->setContent(MappingEditorContent::letter(MappingEditorLetterState::invalid(letter, mapping)));
        break;
    }
    model_->setIcon(dependencies_.iconProvider->icon(mapping));
}

void MappingEditorCoordinator::resetSaveState()
{
    // An open chooser keeps the editor selecting across a re-open; its
    // answer ends that.
    if (model_->saveState().kind() != MappingEditorSaveState::Kind::selectingApplication) {
        // Any other state, such as an error from the last edit or a finished save, goes back to
        // idle.
        model_->setSaveState(MappingEditorSaveState::idle());
    }
}

void MappingEditorCoordinator::postWhilePresented(void (MappingEditorCoordinator::*action)())
{
    // The generation is captured at posting time: posted in presentation 4, then closed and
    // reopened as 5, the action finds 5 and does nothing.
    dependencies_.queue->post([weak = weak_from_this(), action, presentation = editorPresentationGeneration_] {
        const auto self = weak.lock();
        if (self && self->isEditorVisible_ && self->editorPresentationGeneration_ == presentation) {
            ((*self).*action)();
        }
    });
}

void MappingEditorCoordinator::selectApplication()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    postWhilePresented(&MappingEditorCoordinator::runApplicationSelection);
}

void MappingEditorCoordinator::runApplicationSelection()
{
    // At most one chooser and one save at a time.
    if (model_->saveState().isBusy()) {
        return;
    }
    const MappingEditorLetterState* state = model_->content().letterState();
    // Digit content has no letter state, so it never opens the chooser.
    if (state == nullptr) {
        return;
    }
    const QChar letter = state->letter();
    // The new generation is both current and active: any later open, close or chooser start raises
    // pickerGeneration_ and turns this answer stale.
    const uint64_t generation = ++pickerGeneration_;
    activePickerGeneration_ = generation;
    model_->setSaveState(MappingEditorSaveState::selectingApplication());
    dependencies_.picker->chooseApplication(
        [weak = weak_from_this(), generation, letter](const std::optional<FileUrl>& url) {
            if (auto self = weak.lock()) {
                self->handlePickedApplication(url, generation, letter);
            }
        });
}

bool MappingEditorCoordinator::isCurrent(uint64_t generation, QChar letter) const
{
    const MappingEditorLetterState* state = model_->content().letterState();
    // True only while the generation is unchanged, the editor is visible and it still shows the
    // same letter.
    return pickerGeneration_ == generation && isEditorVisible_ && state != nullptr && state->letter() == letter;
}

void MappingEditorCoordinator::dropStaleAnswer(uint64_t generation)
{
    // The editor moved on while the chooser was open: nothing else ends the
    // selecting state the re-opened editor kept.
    if (activePickerGeneration_ != generation) {
        return;
    }
    activePickerGeneration_.reset();
    if (model_->saveState().kind() == MappingEditorSaveState::Kind::selectingApplication) {
        model_->setSaveState(MappingEditorSaveState::idle());
    }
}

void MappingEditorCoordinator::endSelection(MappingEditorSaveState next)
{
    activePickerGeneration_.reset();
    model_->setSaveState(std::move(next));
}

void MappingEditorCoordinator::handlePickedApplication(
    const std::optional<FileUrl>& url, uint64_t generation, QChar letter)
{
    // A stale answer only clears the selecting state the editor may have kept; it saves nothing.
    if (pickerGeneration_ != generation) {
        dropStaleAnswer(generation);
        return;
    }
    // A cancelled chooser (no URL) or a changed editor ends the selection without saving.
    if (!url || !isCurrent(generation, letter)) {
        endSelection(MappingEditorSaveState::idle());
        return;
    }
    const std::optional<ApplicationMetadata> metadata = dependencies_.resolver->metadata(*url);
    // Without metadata the application cannot be bound; the editor shows why and stays open.
    if (!metadata) {
        endSelection(MappingEditorSaveState::error(refusal(*url)));
        return;
    }
    confirmAndSave(generation, letter, *url, metadata->bundleIdentifier);
}

std::optional<MappingEditorCoordinator::HeldBinding> MappingEditorCoordinator::otherLetterHolding(
    const QString& bundleIdentifier, QChar letter)
{
    // A fresh snapshot on each call, so the second call from handleMoveAnswer sees edits made
    // while the question was open.
    const KeyboardMappingSnapshot snapshot = dependencies_.mappings->snapshot();
    // The letters are kept in ascending order.
    for (const auto& [other, mapping] : snapshot.letterMappings) {
        // Bundle identifiers compare case-insensitively; the first other letter in ascending order
        // is returned.
        if (other != letter && mapping.bundleIdentifier.compare(bundleIdentifier, Qt::CaseInsensitive) == 0) {
            return HeldBinding{other, mapping};
        }
    }
    return std::nullopt;
}

void MappingEditorCoordinator::confirmAndSave(
    uint64_t generation, QChar letter, const FileUrl& url, const QString& bundleIdentifier)
{
    const std::optional<HeldBinding> other = otherLetterHolding(bundleIdentifier, letter);
    if (!other) {
        save(letter, url);
        return;
    }
    dependencies_.moveConfirmer->confirmMove(other->mapping.displayName, other->letter, letter,
        model_->activationModifier(),
        [weak = weak_from_this(), generation, letter, url, bundleIdentifier, shown = *other](bool confirmed) {
            if (auto self = weak.lock()) {
                self->handleMoveAnswer(confirmed, generation, letter, url, bundleIdentifier, shown);
            }
        });
}

void MappingEditorCoordinator::handleMoveAnswer(bool confirmed, uint64_t generation, QChar letter, const FileUrl& url,
    const QString& bundleIdentifier, const HeldBinding& shown)
{
    if (!isCurrent(generation, letter)) {
        dropStaleAnswer(generation);
        return;
    }
    if (!confirmed) {
        endSelection(MappingEditorSaveState::idle());
        return;
    }
    // The mappings may have changed while the question was open. A binding
    // the move would now remove that is not the one the user agreed to give
    // up is asked about anew; one that went away needs no question.
    const std::optional<HeldBinding> now = otherLetterHolding(bundleIdentifier, letter);
    // Example: the user agreed to take the application from B, but it now sits on C; C is asked
    // about anew. If B still holds it, or no other letter does, the save goes ahead.
    if (now && (now->letter != shown.letter || now->mapping.bundleIdentifier != shown.mapping.bundleIdentifier)) {
        confirmAndSave(generation, letter, url, bundleIdentifier);
        return;
    }
    save(letter, url);
}

void MappingEditorCoordinator::save(QChar letter, const FileUrl& url)
{
    // endSelection clears the active chooser and marks the editor saving before the store is
    // called.
    endSelection(MappingEditorSaveState::saving());
    try {
        // The store takes the application off every other letter itself.
        dependencies_.editor->setMapping(QString(letter), url);
    } catch (...) {
        // The store keeps what it had; so does the editor, which stays open.
        model_->setSaveState(MappingEditorSaveState::error(editErrorDescription(std::current_exception())));
        return;
    }
    // The content is refreshed from the store before closing, so the model holds the saved
    // binding.
    refreshContent(letter, dependencies_.mappings->snapshot().letterMappings);
    model_->setSaveState(MappingEditorSaveState::idle());
    close();
}

void MappingEditorCoordinator::removeMapping()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (model_->saveState().isBusy()) {
        return;
    }
    const MappingEditorLetterState* state = model_->content().letterState();
    // Digit content and an unbound letter have nothing to remove.
    if (state == nullptr || state->mapping() == nullptr) {
        return;
    }
    const QChar letter = state->letter();
    // No chooser is involved, so the save state is set directly rather than through endSelection.
    model_->setSaveState(MappingEditorSaveState::saving());
    try {
        dependencies_.editor->removeMapping(QString(letter));
    } catch (...) {
        model_->setSaveState(MappingEditorSaveState::error(editErrorDescription(std::current_exception())));
        return;
    }
    // The window stays open and shows the letter unbound.
    refreshContent(letter, dependencies_.mappings->snapshot().letterMappings);
    model_->setSaveState(MappingEditorSaveState::idle());
}

void MappingEditorCoordinator::close()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // isClosing_ turns away a nested call made while the steps below run; a hidden editor has
    // nothing to close.
    if (isClosing_ || !isEditorVisible_) {
        return;
    }
    isClosing_ = true;
    // Makes any chooser or move answer still pending stale.
    ++pickerGeneration_;
    activePickerGeneration_.reset();
    if (model_->saveState().kind() == MappingEditorSaveState::Kind::selectingApplication) {
        model_->setSaveState(MappingEditorSaveState::idle());
    }
    // An open chooser is left to finish; its answer is dropped.
    dependencies_.moveConfirmer->dismiss();
    dependencies_.windowPresenter->close();
    isEditorVisible_ = false;
    // The focus goes back only after the window has closed.
    dependencies_.focusManager->restorePriorApplication();
    isClosing_ = false;
}

void MappingEditorCoordinator::handleWindowClosed()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!isEditorVisible_) {
        return;
    }
    // Captured so the cancel callback can tell whether the editor was presented again meanwhile.
    const uint64_t presentation = editorPresentationGeneration_;
    const bool wasSelecting = activePickerGeneration_.has_value();
    isEditorVisible_ = false;
    ++pickerGeneration_;
    activePickerGeneration_.reset();
    if (model_->saveState().kind() == MappingEditorSaveState::Kind::selectingApplication) {
        model_->setSaveState(MappingEditorSaveState::idle());
    }
    dependencies_.moveConfirmer->dismiss();
    // With no chooser open the focus can go back at once.
    if (!wasSelecting) {
        dependencies_.focusManager->restorePriorApplication();
        return;
    }
    // The focus goes back once the chooser has closed, and not at all when
    // the editor was opened again meanwhile.
    dependencies_.picker->cancelSelection([weak = weak_from_this(), presentation] {
        const auto self = weak.lock();
        if (self && !self->isEditorVisible_ && self->editorPresentationGeneration_ == presentation) {
            self->dependencies_.focusManager->restorePriorApplication();
        }
    });
}

QString MappingEditorCoordinator::refusal(const FileUrl& url) const
{
    // Folders must be absolute, and the trailing slash keeps a sibling from matching:
    // "/usr/share/applications" covers "/usr/share/applications/x.desktop" but not
    // "/usr/share/applications-old/x.desktop".
    if (platform::isDesktopEntryLocation(url) && !dependencies_.desktopEntryFolders.empty()) {
        const QString path = standardizedPath(url.path());
        const bool inAFolder = std::any_of(dependencies_.desktopEntryFolders.begin(),
            dependencies_.desktopEntryFolders.end(), [&](const QString& folder) {
                return folder.startsWith(QLatin1Char('/'))
                    && path.startsWith(standardizedPath(folder) + QLatin1Char('/'));
            });
        if (!inAFolder) {
            //: %1 is an untranslated file name. ~/.local/share/applications is a folder and is not translated.
            //% "%1 is not in an applications folder: Vexlin takes desktop entries from those folders only. Move it to ~/.local/share/applications and choose it there."
            return qtTrId("mapping-editor.error.entry-outside-folders").arg(url.lastPathComponent());
        }
    }
    // Every other refusal uses the store's invalid-application sentence.
    return KeyboardMappingStoreError::invalidApplication(url).description();
}

void MappingEditorCoordinator::refreshIcon()
{
    // A hidden editor ignores icon updates; the next open reads the icon itself.
    if (!isEditorVisible_) {
        return;
    }
    const MappingEditorContent& content = model_->content();
    const AppMapping* mapping = nullptr;
    // The mapping comes from the letter state, or else from the digit's entry; with neither, the
    // icon is cleared.
    if (const MappingEditorLetterState* state = content.letterState()) {
        mapping = state->mapping();
    } else if (content.entry()) {
        mapping = content.entry()->mapping();
    }
    model_->setIcon(mapping != nullptr ? dependencies_.iconProvider->icon(*mapping) : std::nullopt);
}

void MappingEditorCoordinator::handlePreferenceChanged(const AppPreferenceChange& change)
{
    // Only a change of the activation modifier concerns the editor; other preference changes are
    // ignored.
    if (const std::optional<ActivationModifierPreference> modifier = change.activationModifier()) {
        model_->setActivationModifier(*modifier);
    }
}

} // namespace vexlin
