/*
 * Renders each keyboard action case as a compact log string, testing the cases one by one with as
 * and is and falling back to "none". Numeric problems get a nested form such as
 * unavailable(dockFileMissing) or unresolved(ambiguous).
 */
#include "input/HUDKeyboardAction.h"

namespace vexlin {

namespace {

// Each NumberMappingProblem kind gets its own label. A resolution problem prints notFound for any
// kind other than ambiguous.
QString numericProblemDescription(const HUDNumericMappingProblem& problem)
{
    if (const auto* unavailable = problem.numberProblem()) {
        switch (unavailable->kind()) {
        case NumberMappingProblem::Kind::emptyDockPosition:
            return QStringLiteral("unavailable(emptyDockPosition)");
        case NumberMappingProblem::Kind::invalidDockEntry:
            return QStringLiteral("unavailable(invalidDockEntry)");
        case NumberMappingProblem::Kind::preferencesUnavailable:
            return QStringLiteral("unavailable(preferencesUnavailable)");
        case NumberMappingProblem::Kind::dockFileMissing:
            return QStringLiteral("unavailable(dockFileMissing)");
        }
    }
    // Reached when no number-problem label was returned; the variant holds the resolution problem
    // whenever numberProblem() is null.
    const ApplicationResolutionProblem* unresolved = problem.resolutionProblem();
    return unresolved->kind() == ApplicationResolutionProblem::Kind::ambiguous ? QStringLiteral("unresolved(ambiguous)")
                                                                               : QStringLiteral("unresolved(notFound)");
}

} // namespace

QString HUDKeyboardAction::description() const
{
    if (const auto* execute = as<Execute>()) {
        // A letter S press on mapping id X prints execute(X, letter S); the second part comes from
        // HUDKey::description.
        return QStringLiteral("execute(%1, %2)").arg(execute->mapping.id(), execute->key.description());
    }
    if (const auto* hide = as<HideApplication>()) {
        return QStringLiteral("hideApplication(%1)").arg(hide->mapping.id());
    }
    if (const auto* info = as<OpenNumericInfo>()) {
        // Position 3 with an empty Dock slot prints openNumericInfo(3,
        // unavailable(emptyDockPosition)).
        return QStringLiteral("openNumericInfo(%1, %2)")
            .arg(QString::number(info->position), numericProblemDescription(info->problem));
    }
    if (const auto* editor = as<OpenLetterEditor>()) {
        return QStringLiteral("openLetterEditor(%1, %2)")
            .arg(QString(editor->letter),
                editor->problem.kind() == ApplicationResolutionProblem::Kind::ambiguous ? QStringLiteral("ambiguous")
                                                                                        : QStringLiteral("notFound"));
    }
    if (is<Dismiss>()) {
        return QStringLiteral("dismiss");
    }
    if (is<OpenSettings>()) {
        return QStringLiteral("openSettings");
    }
    // Only None is left.
    return QStringLiteral("none");
}

} // namespace vexlin
