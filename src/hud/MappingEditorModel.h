#pragma once

#include "catalog/KeyboardMappings.h"
#include "foundation/ObserverList.h"
#include "preferences/AppPreferences.h"

#include <QChar>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vexlin {

// What the editor knows of a letter key.
class MappingEditorLetterState {
public:
    enum class Kind {
        // No application is assigned.
        unbound,
        // The application is found where the mapping says.
        bound,
        // The application can no longer be found.
        invalid,
        // Several installed copies match the application.
        ambiguous,
    };

    static MappingEditorLetterState unbound(QChar letter) { return {Kind::unbound, letter, std::nullopt, {}}; }
    static MappingEditorLetterState bound(QChar letter, AppMapping mapping)
    {
        return {Kind::bound, letter, std::move(mapping), {}};
    }
    static MappingEditorLetterState invalid(QChar letter, AppMapping mapping)
    {
        return {Kind::invalid, letter, std::move(mapping), {}};
    }
    // The candidates in the resolver's order.
    static MappingEditorLetterState ambiguous(QChar letter, AppMapping mapping, std::vector<FileUrl> candidates)
    {
        return {Kind::ambiguous, letter, std::move(mapping), std::move(candidates)};
    }

    Kind kind() const { return kind_; }
    QChar letter() const { return letter_; }
    // Null for an unbound letter.
    const AppMapping* mapping() const { return mapping_ ? &*mapping_ : nullptr; }
    const std::vector<FileUrl>& candidates() const { return candidates_; }

    friend bool operator==(const MappingEditorLetterState&, const MappingEditorLetterState&) = default;

private:
    MappingEditorLetterState(
        Kind kind, QChar letter, std::optional<AppMapping> mapping, std::vector<FileUrl> candidates)
        : kind_(kind)
        , letter_(letter)
        , mapping_(std::move(mapping))
        , candidates_(std::move(candidates))
    {
    }

    Kind kind_;
    QChar letter_;
    std::optional<AppMapping> mapping_;
    std::vector<FileUrl> candidates_;
};

// The key the editor shows: a letter with its state, or a Dock digit with
// the entry the caller read (nothing when it had none).
class MappingEditorContent {
public:
    static MappingEditorContent letter(MappingEditorLetterState state)
    {
        return MappingEditorContent(std::move(state), 0, std::nullopt);
    }
    static MappingEditorContent number(int position, std::optional<NumberMappingEntry> entry)
    {
        return MappingEditorContent(std::nullopt, position, std::move(entry));
    }

    bool isLetter() const { return letter_.has_value(); }
    // Null for a digit.
    const MappingEditorLetterState* letterState() const { return letter_ ? &*letter_ : nullptr; }
    // Meaningful for digits only.
    int position() const { return position_; }
    const std::optional<NumberMappingEntry>& entry() const { return entry_; }

    friend bool operator==(const MappingEditorContent&, const MappingEditorContent&) = default;

private:
    MappingEditorContent(
        std::optional<MappingEditorLetterState> letter, int position, std::optional<NumberMappingEntry> entry)
        : letter_(std::move(letter))
        , position_(position)
        , entry_(std::move(entry))
    {
    }

    std::optional<MappingEditorLetterState> letter_;
    int position_;
    std::optional<NumberMappingEntry> entry_;
};

// Where a change of the letter's mapping stands.
class MappingEditorSaveState {
public:
    enum class Kind {
        // A message shown in red under the content.
        error,
        idle,
        // The application chooser (or the question that follows it) is open.
        selectingApplication,
        // A save or removal is under way.
        saving,
    };

    static MappingEditorSaveState error(QString message) { return {Kind::error, std::move(message)}; }
    static MappingEditorSaveState idle() { return {Kind::idle, {}}; }
    static MappingEditorSaveState selectingApplication() { return {Kind::selectingApplication, {}}; }
    static MappingEditorSaveState saving() { return {Kind::saving, {}}; }

    Kind kind() const { return kind_; }
    // The error's text; empty for the other states.
    const QString& message() const { return message_; }
    // A selection or a save runs, so nothing else may start.
    bool isBusy() const { return kind_ == Kind::selectingApplication || kind_ == Kind::saving; }

    friend bool operator==(const MappingEditorSaveState&, const MappingEditorSaveState&) = default;

private:
    MappingEditorSaveState(Kind kind, QString message)
        : kind_(kind)
        , message_(std::move(message))
    {
    }

    Kind kind_;
    QString message_;
};

// The state of the mapping editor. The coordinator writes it, the view reads
// it and calls its two actions. Main thread only.
class MappingEditorModel {
public:
    enum class Property { content, saveState, icon, activationModifier };

    MappingEditorModel() = default;
    MappingEditorModel(const MappingEditorModel&) = delete;
    MappingEditorModel& operator=(const MappingEditorModel&) = delete;

    // Each setter tells the observers only when the value differs from the
    // stored one.
    const MappingEditorContent& content() const { return content_; }
    void setContent(MappingEditorContent content);
    const MappingEditorSaveState& saveState() const { return saveState_; }
    void setSaveState(MappingEditorSaveState state);
    // The application's icon; compared by its pixels.
    const std::optional<QImage>& icon() const { return icon_; }
    void setIcon(std::optional<QImage> icon);
    ActivationModifierPreference activationModifier() const { return activationModifier_; }
    void setActivationModifier(ActivationModifierPreference modifier);

    // Called with the property that changed; not at registration.
    [[nodiscard]] ObservationTokenPtr observe(std::function<void(Property)> observer);

    // The buttons' actions; they do nothing until the coordinator installs its own.
    std::function<void()> selectApplication = [] {};
    std::function<void()> remove = [] {};

    // The primary button's title: nothing for a digit, "Select Application…"
    // for an unbound letter, "Replace…" for a letter with a mapping.
    std::optional<QString> actionTitle() const;
    // What a digit's Dock position holds, one fact per line; nothing for a letter.
    std::optional<QString> dockSlotDescription() const;
    // The key combination shown as the heading: "Option-A", "Control-3".
    QString heading() const;

private:
    MappingEditorContent content_ = MappingEditorContent::letter(MappingEditorLetterState::unbound(QLatin1Char('A')));
    MappingEditorSaveState saveState_ = MappingEditorSaveState::idle();
    std::optional<QImage> icon_;
    ActivationModifierPreference activationModifier_ = ActivationModifierPreference::option;
    ObserverList<Property> observers_{ObserverList<Property>::RemovedDuringNotification::skipped};
};

} // namespace vexlin
