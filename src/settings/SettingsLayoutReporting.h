#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vexlin {

// The elements of the Settings panes whose frames a layout observer can follow.
enum class SettingsLayoutMeasurement {
    generalPageContent,
    generalPageTitle,
    generalApplicationGroup,
    generalHUDTitle,
    generalHUDGroup,
    generalAnimationTitle,
    generalAnimationGroup,
    usagePageContent,
    usagePageTitle,
    usageDailyTitle,
    usageDailyLegend,
    usageResetButton,
    usageRangeHeader,
    usageAppIcon,
    usageAppArtwork,
    usageAppName,
    usageAppTotal,
    usageAppBar,
    shortcutModifier,
    activationGesture,
    shortcutHidesFrontmostApplicationLabel,
    shortcutHidesFrontmostApplicationToggle,
    placementSegmentedControl,
    sizeSegmentedControl,
    themeSegmentedControl,
    opacitySegmentedControl,
    launchAtLoginLabel,
    shortcutAnimationLabel,
    shortcutAnimationToggle,
    shortcutAnimationDisplayLabel,
    shortcutAnimationDisplay,
};

// What a rendered-element report stands for: a row (by its title), a section
// title of the General pane, or a group card.
struct SettingsRenderedElement {
    enum class Kind { settingsRow, sectionTitle, settingsGroupCard };

    static SettingsRenderedElement settingsRow(QString title) { return {Kind::settingsRow, std::move(title)}; }
    static SettingsRenderedElement sectionTitle(QString title) { return {Kind::sectionTitle, std::move(title)}; }
    static SettingsRenderedElement settingsGroupCard() { return {Kind::settingsGroupCard, QString()}; }

    Kind kind;
    QString title;

    friend bool operator==(const SettingsRenderedElement&, const SettingsRenderedElement&) = default;
};

// An observer of where the Settings panes put their elements, for tests and
// tools; the program itself never installs one. Frames are in the
// coordinates of the element's window. Main thread.
struct SettingsLayoutReporting {
    std::function<void(SettingsLayoutMeasurement measurement, const QRectF& frame)> report;
    std::function<void(
        const QString& identifier, const std::optional<QString>& label, const std::optional<QString>& value)>
        reportAccessibility;
    // identity is stable while the reporting widget lives and differs
    // between widgets.
    std::function<void(uintptr_t identity, const SettingsRenderedElement& element, const QRectF& frame)>
        reportRenderedElement;
};

// Absent (null) in production.
using SettingsLayoutReportingPtr = std::shared_ptr<const SettingsLayoutReporting>;

// Reports the widget's frame under the measurement whenever it is laid out
// anew (moved, resized, shown) inside a window. Without a reporter nothing is
// attached.
void settingsLayoutMeasurement(
    QWidget* widget, SettingsLayoutMeasurement measurement, const SettingsLayoutReportingPtr& reporting);

// The same for a rendered element, with the probe's identity.
void settingsRenderedElement(
    QWidget* widget, const SettingsRenderedElement& element, const SettingsLayoutReportingPtr& reporting);

// The identifier becomes the widget's objectName, the label its accessible
// name and the value its accessible description (each only when given); a
// reporter present hears of all three at once. Call again when they change.
void settingsAccessibility(QWidget* widget, const QString& identifier, const std::optional<QString>& label,
    const std::optional<QString>& value, const SettingsLayoutReportingPtr& reporting);

// The widget's frame in its window's coordinates; nothing when the widget is
// not inside a window of its own.
std::optional<QRectF> frameInWindow(const QWidget* widget);

} // namespace vexlin
