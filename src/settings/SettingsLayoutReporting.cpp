/*
 * Attaches probes that report a widget's frame, in its window's coordinates, to an optional
 * SettingsLayoutReporting, and sets accessibility data on widgets. Each probe is a QObject child
 * of the widget it watches. It reports once when it is created and again after each move, resize,
 * show, layout request or parent change. With no reporter, no probe is created, so production
 * widgets carry none.
 */
#include "settings/SettingsLayoutReporting.h"

#include <QEvent>
#include <QWidget>

namespace vexlin {

namespace {

// Watches one widget and reports it after each change of its geometry.
class SettingsLayoutProbe final : public QObject {
public:
    // The widget is the probe's QObject parent, so Qt deletes the probe with the widget; that is
    // what the bare `new` in the helpers below relies on.
    SettingsLayoutProbe(QWidget* widget, std::function<void(uintptr_t, const QRectF&)> report)
        : QObject(widget)
        , widget_(widget)
        , report_(std::move(report))
    {
        widget->installEventFilter(this);
        // Reports at once, so a widget that is already laid out is measured without waiting for
        // its next event.
        reportNow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::LayoutRequest:
            case QEvent::ParentChange:
                reportNow();
                break;
            default:
                break;
            }
        }
        // Returning false lets every event still reach the widget; the probe only watches.
        return false;
    }

private:
    void reportNow()
    {
        if (const std::optional<QRectF> frame = frameInWindow(widget_)) {
            // The probe's address is the identity: it holds for the widget's lifetime and differs
            // between live probes.
            report_(reinterpret_cast<uintptr_t>(this), *frame);
        }
    }

    QWidget* widget_;
    std::function<void(uintptr_t, const QRectF&)> report_;
};

} // namespace

std::optional<QRectF> frameInWindow(const QWidget* widget)
{
    const QWidget* window = widget->window();
    // A top-level widget, or one not yet given a parent, has no frame inside a window, so no
    // report is made.
    if (window == widget) {
        return std::nullopt;
    }
    // mapTo adds up the parents' offsets; a widget at (10, 20) in a child placed at (100, 0) of
    // the window gives (110, 20) with the widget's own size.
    return QRectF(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

void settingsLayoutMeasurement(
    QWidget* widget, SettingsLayoutMeasurement measurement, const SettingsLayoutReportingPtr& reporting)
{
    if (!reporting) {
        return;
    }
    new SettingsLayoutProbe(
        widget, [reporting, measurement](uintptr_t, const QRectF& frame) { reporting->report(measurement, frame); });
}

void settingsRenderedElement(
    QWidget* widget, const SettingsRenderedElement& element, const SettingsLayoutReportingPtr& reporting)
{
    if (!reporting) {
        return;
    }
    new SettingsLayoutProbe(widget, [reporting, element](uintptr_t identity, const QRectF& frame) {
        reporting->reportRenderedElement(identity, element, frame);
    });
}

void settingsAccessibility(QWidget* widget, const QString& identifier, const std::optional<QString>& label,
    const std::optional<QString>& value, const SettingsLayoutReportingPtr& reporting)
{
    // The object name and accessible texts are set even when no reporter exists.
    widget->setObjectName(identifier);
    if (label) {
        widget->setAccessibleName(*label);
    }
    if (value) {
        widget->setAccessibleDescription(*value);
    }
    if (reporting) {
        reporting->reportAccessibility(identifier, label, value);
    }
}

} // namespace vexlin
