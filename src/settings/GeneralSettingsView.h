#pragma once

#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "settings/FullWidthSegmentedPicker.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsViewKit.h"

#include <QMessageBox>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;

namespace vexlin {

// The shortcut card's controls side by side: the first (the status) takes
// the width the others leave at their ideal widths. Where that is less than
// minimumFirstWidth, the others keep a line of their own at the trailing
// edge and the first takes the whole width on a line below them. The first
// may wrap: its height then follows its width.
struct GeneralShortcutControlsLayout {
    using HeightForWidth = std::function<double(double width)>;

    double spacing = 12;
    double lineSpacing = 6;
    double minimumFirstWidth = 160;

    // With a proposed width, the width and the height the controls need at
    // it; without one, the ideal widths with their spacing and the tallest
    // ideal height. Without a height for width, the first keeps its ideal
    // height.
    QSizeF sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& idealSizes,
        const HeightForWidth& firstHeightForWidth = {}) const;
    // Each control's frame, the block vertically centred in the bounds.
    std::vector<QRectF> placements(const QRectF& bounds, const std::vector<QSizeF>& idealSizes,
        const HeightForWidth& firstHeightForWidth = {}) const;
};

// The status line of the shortcut card: a dot in the tone's colour beside
// the first line of the text, which wraps onto as many lines as its width
// needs; the whole text is also its tooltip.
class ShortcutStatusLine final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutStatusLine(QWidget* parent = nullptr);

    void setStatus(const QString& text, ShortcutStatusTone tone);
    const QString& text() const { return text_; }
    ShortcutStatusTone tone() const { return tone_; }
    QColor dotColor() const;
    QColor textColor() const;
    // Where the text is drawn, and whether all of it fits there.
    QRect textRect() const;
    bool textFits() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ShortcutStatusTone tone_ = ShortcutStatusTone::secondary;
};

// The container of the card's three controls, one accessibility element.
class GeneralShortcutControls final : public QWidget {
    Q_OBJECT

public:
    explicit GeneralShortcutControls(QWidget* parent = nullptr);

    // In display order.
    void setControls(std::vector<QWidget*> controls);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<QSizeF> idealSizes() const;
    GeneralShortcutControlsLayout::HeightForWidth firstHeightForWidth() const;

    GeneralShortcutControlsLayout layout_;
    std::vector<QWidget*> controls_;
};

// The General pane: a scrolling page with the application, HUD and
// animation groups, bound to the General model; it answers the window's
// request to bring the shortcut card into view and asks before a copy in
// Applications is replaced.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    GeneralSettingsView(std::shared_ptr<GeneralSettingsModel> model,
        std::shared_ptr<SettingsNavigationModel> navigationModel, std::shared_ptr<MainQueue> queue,
        SettingsLayoutReportingPtr reporting, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    QScrollArea* scrollArea() const { return scrollArea_; }
    SettingsRow* shortcutCard() const { return shortcutRow_; }
    GeneralShortcutControls* shortcutControls() const { return shortcutControls_; }
    ShortcutStatusLine* statusLine() const { return statusLine_; }
    QPushButton* testButton() const { return testButton_; }
    SettingsRow* launchAtLoginRow() const { return launchAtLoginRow_; }
    QMessageBox* replacementAlert() const { return replacementAlert_; }

    // Re-reads everything shown from the models.
    void updateFromModels();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildApplicationGroup();
    QWidget* buildHUDGroup();
    QWidget* buildAnimationGroup();
    QWidget* section(const QString& title, SettingsLayoutMeasurement titleMeasurement, QWidget* group,
        SettingsLayoutMeasurement groupMeasurement);
    SettingsSwitch* makeSwitch(
        const QString& identifier, const QString& label, std::optional<SettingsLayoutMeasurement> measurement);
    void updateSwitch(SettingsSwitch* control, bool on, const QString& label);
    void updateReplacementAlert();
    void startFocusTask();
    void cancelFocusTask();

    std::shared_ptr<GeneralSettingsModel> model_;
    std::shared_ptr<SettingsNavigationModel> navigationModel_;
    std::shared_ptr<MainQueue> queue_;
    SettingsLayoutReportingPtr reporting_;

    QScrollArea* scrollArea_ = nullptr;
    SettingsRow* shortcutRow_ = nullptr;
    GeneralShortcutControls* shortcutControls_ = nullptr;
    ShortcutStatusLine* statusLine_ = nullptr;
    QPushButton* testButton_ = nullptr;
    SettingsRow* launchAtLoginRow_ = nullptr;
    SettingsSwitch* launchAtLoginSwitch_ = nullptr;
    SettingsSwitch* hidesFrontmostSwitch_ = nullptr;
    SettingsSwitch* animationSwitch_ = nullptr;
    std::unique_ptr<FullWidthSegmentedPicker<ActivationModifierPreference>> modifierPicker_;
    std::unique_ptr<FullWidthSegmentedPicker<HUDActivationGesturePreference>> gesturePicker_;
    std::unique_ptr<FullWidthSegmentedPicker<WindowPlacementPreference>> placementPicker_;
    std::unique_ptr<FullWidthSegmentedPicker<HUDSizePreference>> sizePicker_;
    std::unique_ptr<FullWidthSegmentedPicker<HUDThemePreference>> themePicker_;
    std::unique_ptr<FullWidthSegmentedPicker<HUDOpacityPreference>> opacityPicker_;
    std::unique_ptr<FullWidthSegmentedPicker<ShortcutAnimationDisplayPreference>> animationDisplayPicker_;
    QPointer<QMessageBox> replacementAlert_;

    std::optional<QUuid> focusTaskKey_;
    DelayedWorkHandle focusTask_;
    std::vector<ObservationTokenPtr> observations_;
};

} // namespace vexlin
