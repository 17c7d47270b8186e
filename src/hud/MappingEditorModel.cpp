#include "hud/MappingEditorModel.h"

#include "foundation/MainThread.h"

#include <QStringList>

namespace vexlin {

void MappingEditorModel::setContent(MappingEditorContent content)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (content_ == content) {
        return;
    }
    content_ = std::move(content);
    observers_.notify(Property::content);
}

void MappingEditorModel::setSaveState(MappingEditorSaveState state)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (saveState_ == state) {
        return;
    }
    saveState_ = std::move(state);
    observers_.notify(Property::saveState);
}

void MappingEditorModel::setIcon(std::optional<QImage> icon)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (icon_ == icon) {
        return;
    }
    icon_ = std::move(icon);
    observers_.notify(Property::icon);
}

void MappingEditorModel::setActivationModifier(ActivationModifierPreference modifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (activationModifier_ == modifier) {
        return;
    }
    activationModifier_ = modifier;
    observers_.notify(Property::activationModifier);
}

ObservationTokenPtr MappingEditorModel::observe(std::function<void(Property)> observer)
{
    return observers_.add(std::move(observer));
}

std::optional<QString> MappingEditorModel::actionTitle() const
{
    const MappingEditorLetterState* letter = content_.letterState();
    if (letter == nullptr) {
        return std::nullopt;
    }
    if (letter->kind() == MappingEditorLetterState::Kind::unbound) {
        //% "Select Application…"
        return qtTrId("mapping-editor.action.select");
    }
    //: Button that swaps the application already mapped to a key.
    //% "Replace…"
    return qtTrId("mapping-editor.action.replace");
}

namespace {

QString emptyDockPositionText()
{
    //: The Dock is the list of pinned applications in Vexlin's Dock file (com.apple.dock.plist); Dock is not translated.
    //% "No application is available in this Dock position."
    return qtTrId("mapping-editor.number.empty");
}

} // namespace

std::optional<QString> MappingEditorModel::dockSlotDescription() const
{
    if (content_.isLetter()) {
        return std::nullopt;
    }
    //: %1 is the Dock slot number, 1 through 9.
    //% "Automatically mapped from Dock position %1."
    QStringList lines{qtTrId("mapping-editor.number.source").arg(content_.position())};
    const std::optional<NumberMappingEntry>& entry = content_.entry();
    if (!entry) {
        lines.push_back(emptyDockPositionText());
    } else if (const NumberMappingProblem* problem = entry->problem()) {
        lines.push_back(problem->kind() == NumberMappingProblem::Kind::emptyDockPosition ? emptyDockPositionText()
                                                                                         : problem->text());
    } else {
        const AppMapping& mapping = *entry->mapping();
        switch (mapping.resolution.kind()) {
        case ApplicationResolution::Kind::resolved:
            lines.push_back(mapping.displayName);
            lines.push_back(mapping.resolution.resolvedUrl()->path());
            break;
        case ApplicationResolution::Kind::ambiguous: {
            QStringList paths;
            for (const FileUrl& candidate : mapping.resolution.candidatePaths()) {
                paths.push_back(candidate.path());
            }
            //: %1 is a comma-separated list of file paths. Vexlin is the product name and is not translated.
            //% "Multiple installed copies match this Dock item. Remove, uninstall, or move unwanted duplicate copies off this computer so only the intended installed copy remains, then reopen Vexlin. Candidates: %1."
            lines.push_back(qtTrId("mapping-editor.number.ambiguous").arg(paths.join(QStringLiteral(", "))));
            break;
        }
        case ApplicationResolution::Kind::notFound:
            //: persistent-apps is the name of the array in the Dock file and is not translated; Dock is not
            //: translated.
            //% "The pinned application could not be found. Correct or remove its entry in the persistent-apps array of the Dock file to refresh this mapping."
            lines.push_back(qtTrId("mapping-editor.number.not-found"));
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString MappingEditorModel::heading() const
{
    if (const MappingEditorLetterState* letter = content_.letterState()) {
        //: Heading of the editor of a letter key. %1 is the key combination, such as Alt+A, written the way the
        //: desktop writes key combinations; it is not translated.
        //% "%1"
        return qtTrId("mapping-editor.shortcut.letter")
            .arg(activationShortcutText(activationModifier_, QString(letter->letter())));
    }
    //: Heading of the editor of a digit key. %1 is the key combination, such as Alt+1, written the way the desktop
    //: writes key combinations; it is not translated.
    //% "%1"
    return qtTrId("mapping-editor.shortcut.digit")
        .arg(activationShortcutText(activationModifier_, QString::number(content_.position())));
}

} // namespace vexlin
