/*
 * Lays out and runs the General settings pane. arrangeShortcutControls computes the shortcut
 * card's frames: the first control stretches on one line with the others, or drops below them when
 * its share would be narrower than minimumFirstWidth. GeneralShortcutControlsLayout turns that
 * into a size and placements, and GeneralShortcutControls feeds its widgets' size hints into it.
 * GeneralSettingsView builds three groups whose pickers are bound weakly to the model, and
 * observes the model, the shortcut diagnostics and the launch-at-login controller. On every
 * notification it pushes all state into the widgets through updateFromModels, including the
 * replace alert, while a task posted to the main queue scrolls to and focuses the shortcut card on
 * request.
 */
#include "settings/GeneralSettingsView.h"

#include "settings/SettingsSymbols.h"

#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vexlin {

// --------------------------------------------------------------------------
// Shortcut card controls

namespace {

// The frames of the controls in a block of the given width whose top-left
// corner is the origin, and the block's height.
struct ShortcutControlsArrangement {
    std::vector<QRectF> frames;
    double height = 0;
};

// Sums the ideal widths of every control after the first, with the spacing between them, and
// offers the first what is left less one more spacing. Example: width 500, others 80 and 150,
// spacing 8 gives others = 238 and sameLineWidth = 254. If minimumFirstWidth is at most 254, the
// first spans 0 to 254, the second starts at 262 and the third at 350, ending exactly at 500.
ShortcutControlsArrangement arrangeShortcutControls(const GeneralShortcutControlsLayout& layout, double width,
    const std::vector<QSizeF>& idealSizes, const GeneralShortcutControlsLayout::HeightForWidth& firstHeightForWidth)
{
    ShortcutControlsArrangement arrangement;
    // No controls: no frames and a height of 0.
    if (idealSizes.empty()) {
        return arrangement;
    }
    // Without a height-for-width function, the first control's ideal height is used whatever width
    // it gets.
    const auto firstHeight = [&](double firstWidth) {
        return firstHeightForWidth ? firstHeightForWidth(firstWidth) : idealSizes.front().height();
    };
    // The others at their ideal widths, with the spacing between them.
    double others = 0;
    double othersHeight = 0;
    for (size_t index = 1; index < idealSizes.size(); ++index) {
        // Spacing is added only between the others. The gap between the first and the others is
        // taken off in sameLineWidth.
        others += idealSizes[index].width() + (index > 1 ? layout.spacing : 0);
        othersHeight = std::max(othersHeight, idealSizes[index].height());
    }
    // A single control takes the whole width and never wraps, even below minimumFirstWidth.
    const bool alone = idealSizes.size() == 1;
    const double sameLineWidth = alone ? width : width - others - layout.spacing;
    arrangement.frames.resize(idealSizes.size());
    if (alone || sameLineWidth >= layout.minimumFirstWidth) {
        // Clamped so a negative width still gives an empty frame, not a negative one.
        const double first = std::max(sameLineWidth, 0.0);
        const double height = std::max(firstHeight(first), othersHeight);
        double x = 0;
        for (size_t index = 0; index < idealSizes.size(); ++index) {
            const double controlWidth = index == 0 ? first : idealSizes[index].width();
            const double controlHeight = index == 0 ? firstHeight(first) : idealSizes[index].height();
            // Each control is centred vertically in the line, whose height is the tallest of all
            // of them.
            arrangement.frames[index] = QRectF(x, (height - controlHeight) / 2, controlWidth, controlHeight);
            x += controlWidth + layout.spacing;
        }
        arrangement.height = height;
        return arrangement;
    }
    // Too narrow to share: the others on their line, the first below them.
    double x = std::max(width - others, 0.0);
    for (size_t index = 1; index < idealSizes.size(); ++index) {
        const QSizeF& size = idealSizes[index];
        arrangement.frames[index] = QRectF(x, (othersHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + layout.spacing;
    }
    const double first = std::max(width, 0.0);
    // The first control spans the full width one lineSpacing below the others' line.
    arrangement.frames.front() = QRectF(0, othersHeight + layout.lineSpacing, first, firstHeight(first));
    arrangement.height = othersHeight + layout.lineSpacing + arrangement.frames.front().height();
    return arrangement;
}

} // namespace

// With a proposed width, the height comes from the real arrangement, wrapping included. Without
// one, the ideal size puts everything on one line.
QSizeF GeneralShortcutControlsLayout::sizeThatFits(std::optional<double> proposedWidth,
    const std::vector<QSizeF>& idealSizes, const HeightForWidth& firstHeightForWidth) const
{
    if (proposedWidth) {
        return QSizeF(
            *proposedWidth, arrangeShortcutControls(*this, *proposedWidth, idealSizes, firstHeightForWidth).height);
    }
    double width = 0;
    double height = 0;
    for (const QSizeF& size : idealSizes) {
        width += size.width();
        height = std::max(height, size.height());
    }
    // n controls have n - 1 gaps. The max keeps an empty list at (0, 0) instead of a negative
    // width.
    width += spacing * std::max<double>(static_cast<double>(idealSizes.size()) - 1, 0);
    return QSizeF(width, height);
}

// Arranges at the bounds' width, then shifts the frames to the bounds' left edge and centres the
// block vertically. If the block is taller than the bounds, the offset is negative and it
// overflows above and below.
std::vector<QRectF> GeneralShortcutControlsLayout::placements(
    const QRectF& bounds, const std::vector<QSizeF>& idealSizes, const HeightForWidth& firstHeightForWidth) const
{
    ShortcutControlsArrangement arrangement
        = arrangeShortcutControls(*this, bounds.width(), idealSizes, firstHeightForWidth);
    const QPointF offset(bounds.left(), bounds.top() + (bounds.height() - arrangement.height) / 2);
    for (QRectF& frame : arrangement.frames) {
        frame.translate(offset);
    }
    return arrangement.frames;
}

ShortcutStatusLine::ShortcutStatusLine(QWidget* parent)
    : QWidget(parent)
{
    setFont(settingsFont(font(), SettingsTextStyle::callout));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An unchanged status returns early, so no relayout or repaint. The tooltip carries the full text,
// and updateGeometry is needed because the height for a width depends on the text.
void ShortcutStatusLine::setStatus(const QString& text, ShortcutStatusTone tone)
{
    if (text_ == text && tone_ == tone) {
        return;
    }
    text_ = text;
    tone_ = tone;
    setToolTip(text);
    updateGeometry();
    update();
}

// Only ready and attention have their own dot colours. Secondary falls through to the palette's
// secondary text colour.
QColor ShortcutStatusLine::dotColor() const
{
    switch (tone_) {
    case ShortcutStatusTone::ready:
        return QColor(0x34, 0xc7, 0x59);
    case ShortcutStatusTone::attention:
        return QColor(0xff, 0xcc, 0x00);
    case ShortcutStatusTone::secondary:
        break;
    }
    return settingsSecondaryTextColor(palette());
}

QColor ShortcutStatusLine::textColor() const
{
    // The text takes its own colour only for attention. Every other tone uses the secondary text
    // colour.
    return tone_ == ShortcutStatusTone::attention ? QColor(0xff, 0x95, 0x00) : settingsSecondaryTextColor(palette());
}

namespace {

// The dot, and the gap between it and the text.
constexpr int kStatusDot = 9;
constexpr int kStatusTextX = 19;
constexpr int kStatusTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

QRect ShortcutStatusLine::textRect() const
{
    // The text starts at kStatusTextX, right of the dot. Its width is clamped at 0 for very narrow
    // widgets.
    return QRect(kStatusTextX, 0, std::max(width() - kStatusTextX, 0), height());
}

// True when the word-wrapped text's bounding rectangle lies within the current text area.
bool ShortcutStatusLine::textFits() const
{
    const QRect available = textRect();
    return available.contains(fontMetrics().boundingRect(available, kStatusTextFlags, text_));
}

int ShortcutStatusLine::heightForWidth(int width) const
{
    // Wrapped at word boundaries; a narrow line still holds one word a line.
    const int textWidth = std::max(width - kStatusTextX, 1);
    // A very tall bounding box so that only the width limits the wrapping.
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, textWidth, 1 << 20), kStatusTextFlags, text_);
    // At least one font line and the dot's height, even for empty text.
    return std::max({needed.height(), fontMetrics().height(), kStatusDot});
}

QSize ShortcutStatusLine::sizeHint() const
{
    // One unwrapped line: the widest the text needs.
    return QSize(kStatusTextX + fontMetrics().horizontalAdvance(text_), std::max(fontMetrics().height(), kStatusDot));
}

QSize ShortcutStatusLine::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the line and wrap it. The height stays one
    // line.
    return QSize(0, sizeHint().height());
}

void ShortcutStatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    // Beside the first line of the text.
    const double firstLine = std::max(fontMetrics().height(), kStatusDot);
    // The dot is centred on the first line's height, not on the whole widget, so it stays beside
    // the first line when the text wraps.
    painter.drawEllipse(QRectF(0, (firstLine - kStatusDot) / 2.0, kStatusDot, kStatusDot));
    painter.setPen(textColor());
    painter.drawText(textRect(), kStatusTextFlags, text_);
}

GeneralShortcutControls::GeneralShortcutControls(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab focus lets the whole card receive focus, which the focus task relies on.
    setFocusPolicy(Qt::TabFocus);
}

// Reparents each control into this widget. The order of the list is the order of the frames, and
// the first control is the one that stretches or wraps.
void GeneralShortcutControls::setControls(std::vector<QWidget*> controls)
{
    controls_ = std::move(controls);
    for (QWidget* control : controls_) {
        control->setParent(this);
    }
    updateGeometry();
}

std::vector<QSizeF> GeneralShortcutControls::idealSizes() const
{
    std::vector<QSizeF> sizes;
    for (const QWidget* control : controls_) {
        // A control with equal minimum and maximum width, like the modifier picker after
        // setFixedWidth, is measured by that width. The others use their size hint.
        const bool fixedWidth = control->minimumWidth() == control->maximumWidth();
        const QSize hint = control->sizeHint();
        sizes.emplace_back(fixedWidth ? control->minimumWidth() : hint.width(), hint.height());
    }
    return sizes;
}

GeneralShortcutControlsLayout::HeightForWidth GeneralShortcutControls::firstHeightForWidth() const
{
    // An empty function makes the arrangement fall back to the first control's ideal height.
    if (controls_.empty() || !controls_.front()->hasHeightForWidth()) {
        return {};
    }
    const QWidget* first = controls_.front();
    return [first](double width) { return static_cast<double>(first->heightForWidth(static_cast<int>(width))); };
}

QSize GeneralShortcutControls::sizeHint() const
{
    // The one-line ideal size, with no proposed width.
    return layout_.sizeThatFits(std::nullopt, idealSizes()).toSize();
}

QSize GeneralShortcutControls::minimumSizeHint() const
{
    // A minimum width of 0 so the card can shrink and wrap the status line.
    return QSize(0, sizeHint().height());
}

int GeneralShortcutControls::heightForWidth(int width) const
{
    // Rounded up so a fractional arrangement height never cuts off the last pixel row.
    return static_cast<int>(
        std::ceil(layout_.sizeThatFits(static_cast<double>(width), idealSizes(), firstHeightForWidth()).height()));
}

void GeneralShortcutControls::resizeEvent(QResizeEvent*)
{
    // Places the children in the arrangement for the current rect. It returns one frame per
    // control, in the order of controls_.
    const std::vector<QRectF> frames = layout_.placements(QRectF(rect()), idealSizes(), firstHeightForWidth());
    for (size_t index = 0; index < frames.size(); ++index) {
        controls_[index]->setGeometry(frames[index].toRect());
    }
}

bool GeneralShortcutControls::event(QEvent* event)
{
    // Child hints changed, for example new status text. The geometry is re-announced and the
    // children are relaid out at once, which resizeEvent does without reading its event.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

namespace {

// A picker bound to one preference of the model, held weakly.
template <typename Value>
std::unique_ptr<FullWidthSegmentedPicker<Value>> bindPicker(const std::shared_ptr<GeneralSettingsModel>& model,
    const std::vector<GeneralSettingsOption<Value>>& options, Value (GeneralSettingsModel::*get)() const,
    void (GeneralSettingsModel::*set)(Value), const QString& label, const QString& identifier,
    std::optional<SettingsLayoutMeasurement> ownMeasurement, const SettingsLayoutReportingPtr& reporting)
{
    // Held weakly so the picker never keeps the model alive. options must not be empty, since the
    // first option is the fallback shown once the model is gone.
    std::weak_ptr<GeneralSettingsModel> weak = model;
    const Value fallback = options.front().value;
    return std::make_unique<FullWidthSegmentedPicker<Value>>(
        typename FullWidthSegmentedPicker<Value>::Configuration{options,
            [weak, get, fallback] {
                const auto self = weak.lock();
                return self ? (self.get()->*get)() : fallback;
            },
            [weak, set](const Value& value) {
                // Writes go through the model's setter, which does nothing when the value is
                // unchanged.
                if (const auto self = weak.lock()) {
                    (self.get()->*set)(value);
                }
            },
            label, identifier, ownMeasurement, reporting},
        nullptr);
}

} // namespace

// --------------------------------------------------------------------------
// The pane

GeneralSettingsView::GeneralSettingsView(std::shared_ptr<GeneralSettingsModel> model,
    std::shared_ptr<SettingsNavigationModel> navigationModel, std::shared_ptr<MainQueue> queue,
    SettingsLayoutReportingPtr reporting, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , navigationModel_(std::move(navigationModel))
    , queue_(std::move(queue))
    , reporting_(std::move(reporting))
{
    setObjectName(QStringLiteral("settings.general"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    //% "General"
    stack->addWidget(new SettingsPageTitle(
        qtTrId("settings.general.page-title"), SettingsLayoutMeasurement::generalPageTitle, reporting_, content));
    // The application group has no section title, so its measurement is attached directly.
    QWidget* applicationGroup = buildApplicationGroup();
    settingsLayoutMeasurement(applicationGroup, SettingsLayoutMeasurement::generalApplicationGroup, reporting_);
    stack->addWidget(applicationGroup);
    //% "Heads-Up Display (HUD)"
    stack->addWidget(section(qtTrId("settings.general.section.hud"), SettingsLayoutMeasurement::generalHUDTitle,
        buildHUDGroup(), SettingsLayoutMeasurement::generalHUDGroup));
    //% "Animation"
    stack->addWidget(
        section(qtTrId("settings.general.section.animation"), SettingsLayoutMeasurement::generalAnimationTitle,
            buildAnimationGroup(), SettingsLayoutMeasurement::generalAnimationGroup));
    // The stretch keeps the groups packed at the top when the pane is taller than its content.
    stack->addStretch(1);

    SettingsPageContent::Options options;
    options.horizontalPadding = 24;
    options.bottomPadding = 24;
    // The window's default content width less the sidebar, the divider and
    // both paddings.
    options.contentMaximumWidth = 731;
    options.alignment = Qt::AlignTop | Qt::AlignHCenter;
    options.measurement = SettingsLayoutMeasurement::generalPageContent;
    options.accessibilityIdentifier = QStringLiteral("settings.page.general.content");
    auto* page = new SettingsPageContent(content, options, reporting_);

    scrollArea_ = installSettingsScrollArea(this, page, QStringLiteral("settings.general.scroll"));

    // One refresh serves all three sources, since every widget state is re-read from them.
    const auto update = [this] { updateFromModels(); };
    observations_.push_back(model_->observe(update));
    observations_.push_back(model_->shortcutDiagnostics()->observe(update));
    observations_.push_back(model_->launchAtLoginController()->observe(update));
    // Only a visible pane starts the focus task. A hidden one starts it in showEvent.
    observations_.push_back(navigationModel_->observe([this] {
        if (isVisible()) {
            startFocusTask();
        }
    }));
    // Initial sync, since the observers fire only on later changes.
    updateFromModels();
}

GeneralSettingsView::~GeneralSettingsView()
{
    // The focus task is cancelled and the observations ended first, so no queued closure or
    // observer callback reaches a view being destroyed.
    cancelFocusTask();
    for (ObservationTokenPtr& observation : observations_) {
        endObservation(observation);
    }
    if (replacementAlert_) {
        // Detaches the open alert's connections to this view before the QWidget base destroys the
        // alert as a child.
        replacementAlert_->disconnect(this);
    }
}

// A section is its title above its group, 12 apart. Both are measured and the title is reported as
// a rendered element.
QWidget* GeneralSettingsView::section(const QString& title, SettingsLayoutMeasurement titleMeasurement, QWidget* group,
    SettingsLayoutMeasurement groupMeasurement)
{
    auto* container = new QWidget;
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* label = new SettingsSectionTitle(title, container);
    settingsLayoutMeasurement(label, titleMeasurement, reporting_);
    settingsRenderedElement(label, SettingsRenderedElement::sectionTitle(title), reporting_);
    settingsLayoutMeasurement(group, groupMeasurement, reporting_);
    stack->addWidget(label);
    stack->addWidget(group);
    return container;
}

SettingsSwitch* GeneralSettingsView::makeSwitch(
    const QString& identifier, const QString& label, std::optional<SettingsLayoutMeasurement> measurement)
{
    auto* control = new SettingsSwitch;
    // The object name doubles as the accessibility identifier that updateSwitch reports.
    control->setObjectName(identifier);
    control->setAccessibleName(label);
    if (measurement) {
        settingsLayoutMeasurement(control, *measurement, reporting_);
    }
    return control;
}

void GeneralSettingsView::updateSwitch(SettingsSwitch* control, bool on, const QString& label)
{
    // The value is reported as On or Off for accessibility together with the label.
    control->setChecked(on);
    settingsAccessibility(
        control, control->objectName(), label, on ? QStringLiteral("On") : QStringLiteral("Off"), reporting_);
}

// Rows in order: shortcut card, activation gesture, hides frontmost application and launch at
// login, with a separator between neighbours.
QWidget* GeneralSettingsView::buildApplicationGroup()
{
    GeneralSettingsModel& model = *model_;
    auto* group = new SettingsGroup(reporting_);

    // The shortcut card: status, test button, modifier.
    statusLine_ = new ShortcutStatusLine;
    // Drawn like the modifier picker beside it.
    testButton_ = new SettingsPushButton;
    testButton_->setObjectName(QStringLiteral("settings.general.shortcut-test"));
    //% "Starts a five-second shortcut test."
    testButton_->setAccessibleDescription(qtTrId("settings.general.diagnostic.test-button.a11y-hint"));
    // The enabled state is checked again at click time. The test runs with the modifier current at
    // the click.
    connect(testButton_, &QPushButton::clicked, this, [this] {
        if (model_->isTestButtonEnabled()) {
            model_->shortcutDiagnostics()->startTest(model_->activationModifier());
        }
    });
    // No measurement is passed through the picker, because the modifier control is measured
    // directly below.
    modifierPicker_ = bindPicker(model_, model.activationModifierOptions(), &GeneralSettingsModel::activationModifier,
        &GeneralSettingsModel::setActivationModifier,
        //: Screen reader label for the modifier-key picker.
        //% "Shortcut modifier"
        qtTrId("settings.general.shortcut.a11y-label"), QStringLiteral("settings.general.shortcut-modifier"),
        std::nullopt, reporting_);
    FullWidthSegmentedControl* modifierControl = modifierPicker_->control();
    // The fixed width is what idealSizes reads for this control, so it never stretches or shrinks.
    modifierControl->setFixedWidth(static_cast<int>(model.trailingControls().shortcut.modifierWidth));
    settingsLayoutMeasurement(modifierControl, SettingsLayoutMeasurement::shortcutModifier, reporting_);

    shortcutControls_ = new GeneralShortcutControls;
    shortcutControls_->setObjectName(QStringLiteral("settings.general.diagnostic"));
    std::vector<QWidget*> controls;
    // The model's orderedElements decide the order. With the default status, test button,
    // modifier, the status line is first and so is the control that stretches or wraps.
    for (const ShortcutControlElement element : model.trailingControls().shortcut.orderedElements) {
        switch (element) {
        case ShortcutControlElement::status:
            controls.push_back(statusLine_);
            break;
        case ShortcutControlElement::testButton:
            controls.push_back(testButton_);
            break;
        case ShortcutControlElement::modifier:
            controls.push_back(modifierControl);
            break;
        }
    }
    shortcutControls_->setControls(std::move(controls));
    const SettingsInfo shortcutInfo = model.shortcutInfo();
    shortcutRow_ = new SettingsRow(shortcutInfo.title, shortcutInfo, shortcutControls_, reporting_);
    // The row's object name is the model's shortcut card ID.
    shortcutRow_->setObjectName(GeneralSettingsModel::kShortcutCardID);
    group->addRow(shortcutRow_);
    group->addSeparator();

    gesturePicker_ = bindPicker(model_, model.activationGestureOptions(), &GeneralSettingsModel::activationGesture,
        &GeneralSettingsModel::setActivationGesture, model.activationGestureInfo().title,
        QStringLiteral("settings.general.activation-gesture"), SettingsLayoutMeasurement::activationGesture,
        reporting_);
    group->addRow(new SettingsRow(
        model.activationGestureInfo().title, model.activationGestureInfo(), gesturePicker_->control(), reporting_));
    group->addSeparator();

    hidesFrontmostSwitch_ = makeSwitch(QStringLiteral("settings.general.shortcut-hides-frontmost-application"),
        model.shortcutHidesFrontmostApplicationInfo().title,
        SettingsLayoutMeasurement::shortcutHidesFrontmostApplicationToggle);
    // clicked fires only on user action, not on setChecked in updateSwitch, so refreshing from the
    // model never writes back.
    connect(hidesFrontmostSwitch_, &QAbstractButton::clicked, this,
        [this](bool on) { model_->setShortcutHidesFrontmostApplication(on); });
    auto* hidesRow = new SettingsRow(model.shortcutHidesFrontmostApplicationInfo().title,
        model.shortcutHidesFrontmostApplicationInfo(), hidesFrontmostSwitch_, reporting_);
    hidesRow->setLabelMeasurement(SettingsLayoutMeasurement::shortcutHidesFrontmostApplicationLabel, reporting_);
    group->addRow(hidesRow);
    group->addSeparator();

    launchAtLoginSwitch_
        = makeSwitch(QStringLiteral("settings.general.launch-at-login"), model.launchAtLoginInfo().title, std::nullopt);
    // This switch drives the controller, not the model. Its checked state is derived again from
    // the controller's status in updateFromModels.
    connect(launchAtLoginSwitch_, &QAbstractButton::clicked, this,
        [this](bool on) { model_->launchAtLoginController()->setEnabled(on); });
    launchAtLoginRow_
        = new SettingsRow(model.launchAtLoginInfo().title, model.launchAtLoginInfo(), launchAtLoginSwitch_, reporting_);
    launchAtLoginRow_->setLabelMeasurement(SettingsLayoutMeasurement::launchAtLoginLabel, reporting_);
    group->addRow(launchAtLoginRow_);
    return group;
}

// Four pickers, placement, size, theme and opacity, each measured on its control and shown in its
// own row.
QWidget* GeneralSettingsView::buildHUDGroup()
{
    GeneralSettingsModel& model = *model_;
    auto* group = new SettingsGroup(reporting_);

    placementPicker_ = bindPicker(model_, model.windowPlacementOptions(), &GeneralSettingsModel::windowPlacement,
        &GeneralSettingsModel::setWindowPlacement, model.hudPlacementInfo().title,
        QStringLiteral("settings.general.placement"), std::nullopt, reporting_);
    settingsLayoutMeasurement(
        placementPicker_->control(), SettingsLayoutMeasurement::placementSegmentedControl, reporting_);
    group->addRow(new SettingsRow(
        model.hudPlacementInfo().title, model.hudPlacementInfo(), placementPicker_->control(), reporting_));
    group->addSeparator();

    sizePicker_
        = bindPicker(model_, model.hudSizeOptions(), &GeneralSettingsModel::hudSize, &GeneralSettingsModel::setHudSize,
            model.hudSizeInfo().title, QStringLiteral("settings.general.size"), std::nullopt, reporting_);
    settingsLayoutMeasurement(sizePicker_->control(), SettingsLayoutMeasurement::sizeSegmentedControl, reporting_);
    group->addRow(new SettingsRow(model.hudSizeInfo().title, model.hudSizeInfo(), sizePicker_->control(), reporting_));
    group->addSeparator();

    themePicker_ = bindPicker(model_, model.hudThemeOptions(), &GeneralSettingsModel::hudTheme,
        &GeneralSettingsModel::setHudTheme, model.hudThemeInfo().title, QStringLiteral("settings.general.theme"),
        std::nullopt, reporting_);
    settingsLayoutMeasurement(themePicker_->control(), SettingsLayoutMeasurement::themeSegmentedControl, reporting_);
    group->addRow(
        new SettingsRow(model.hudThemeInfo().title, model.hudThemeInfo(), themePicker_->control(), reporting_));
    group->addSeparator();

    opacityPicker_ = bindPicker(model_, model.hudOpacityOptions(), &GeneralSettingsModel::hudOpacity,
        &GeneralSettingsModel::setHudOpacity, model.hudOpacityInfo().title, QStringLiteral("settings.general.opacity"),
        std::nullopt, reporting_);
    settingsLayoutMeasurement(
        opacityPicker_->control(), SettingsLayoutMeasurement::opacitySegmentedControl, reporting_);
    group->addRow(
        new SettingsRow(model.hudOpacityInfo().title, model.hudOpacityInfo(), opacityPicker_->control(), reporting_));
    return group;
}

// The animation switch row, then the display picker row, which updateFromModels enables only while
// the animation is on.
QWidget* GeneralSettingsView::buildAnimationGroup()
{
    GeneralSettingsModel& model = *model_;
    auto* group = new SettingsGroup(reporting_);

    animationSwitch_ = makeSwitch(QStringLiteral("settings.general.shortcut-animation"),
        model.shortcutAnimationInfo().title, SettingsLayoutMeasurement::shortcutAnimationToggle);
    connect(animationSwitch_, &QAbstractButton::clicked, this,
        [this](bool on) { model_->setShortcutAnimationEnabled(on); });
    auto* animationRow = new SettingsRow(
        model.shortcutAnimationInfo().title, model.shortcutAnimationInfo(), animationSwitch_, reporting_);
    animationRow->setLabelMeasurement(SettingsLayoutMeasurement::shortcutAnimationLabel, reporting_);
    group->addRow(animationRow);
    group->addSeparator();

    animationDisplayPicker_
        = bindPicker(model_, model.shortcutAnimationDisplayOptions(), &GeneralSettingsModel::shortcutAnimationDisplay,
            &GeneralSettingsModel::setShortcutAnimationDisplay, model.shortcutAnimationDisplayInfo().title,
            QStringLiteral("settings.general.shortcut-animation-display"), std::nullopt, reporting_);
    settingsLayoutMeasurement(
        animationDisplayPicker_->control(), SettingsLayoutMeasurement::shortcutAnimationDisplay, reporting_);
    auto* displayRow = new SettingsRow(model.shortcutAnimationDisplayInfo().title, model.shortcutAnimationDisplayInfo(),
        animationDisplayPicker_->control(), reporting_);
    displayRow->setLabelMeasurement(SettingsLayoutMeasurement::shortcutAnimationDisplayLabel, reporting_);
    group->addRow(displayRow);
    return group;
}

// Runs on any change of the model, the diagnostics or the controller, and re-reads every value.
// The setters on the widgets and the pickers' applyState keep this idempotent.
void GeneralSettingsView::updateFromModels()
{
    const GeneralSettingsModel& model = *model_;
    const LaunchAtLoginController& launchAtLogin = *model.launchAtLoginController();
    const bool testing = model.isShortcutTestRunning();

    // The shortcut card.
    const SettingsInfo shortcutInfo = model.shortcutInfo();
    shortcutRow_->setInfo(shortcutInfo);
    const QString statusText = model.shortcutStatusText();
    statusLine_->setStatus(statusText, model.shortcutStatusTone());
    shortcutControls_->setAccessibleName(model.shortcutDiagnosticAccessibilityLabel());
    shortcutControls_->setAccessibleDescription(statusText);
    if (reporting_) {
        reporting_->reportAccessibility(
            shortcutControls_->objectName(), model.shortcutDiagnosticAccessibilityLabel(), statusText);
    }
    testButton_->setText(model.testButtonTitle());
    testButton_->setEnabled(model.isTestButtonEnabled());
    // The modifier and gesture pickers are locked while a test is running.
    modifierPicker_->setEnabled(!testing);
    gesturePicker_->setEnabled(!testing);

    // The preferences.
    placementPicker_->applyState();
    sizePicker_->applyState();
    themePicker_->applyState();
    opacityPicker_->applyState();
    // The display choice can only be changed while the animation is on.
    animationDisplayPicker_->setEnabled(model.shortcutAnimationEnabled());
    updateSwitch(hidesFrontmostSwitch_, model.shortcutHidesFrontmostApplication(),
        model.shortcutHidesFrontmostApplicationInfo().title);
    updateSwitch(animationSwitch_, model.shortcutAnimationEnabled(), model.shortcutAnimationInfo().title);

    // Launch at login: on only when the login item is enabled.
    updateSwitch(launchAtLoginSwitch_, launchAtLogin.status() == platform::LoginItemStatus::enabled,
        model.launchAtLoginInfo().title);
    // Disabled while the login item requires approval or is unavailable.
    launchAtLoginSwitch_->setEnabled(launchAtLogin.state() != LaunchAtLoginState::requiresApproval
        && launchAtLogin.state() != LaunchAtLoginState::unavailable);
    const std::optional<LaunchAtLoginAttention> attention = model.launchAtLoginAttention();
    std::weak_ptr<GeneralSettingsModel> weak = model_;
    // No attention clears the card. The button is enabled unless an install is in progress, and
    // the action holds the model weakly.
    launchAtLoginRow_->setAttention(attention ? std::optional<SettingsAttention>(
                                        SettingsAttention{attention->title, attention->message, attention->actionTitle})
                                              : std::nullopt,
        !launchAtLogin.isInstallingApplication(), model.launchAtLoginAttentionActionTitle(), [weak] {
            if (const auto self = weak.lock()) {
                self->performLaunchAtLoginAttentionAction();
            }
        });
    // Done last, after all other state has been applied.
    updateReplacementAlert();
}

void GeneralSettingsView::updateReplacementAlert()
{
    const std::shared_ptr<LaunchAtLoginController>& controller = model_->launchAtLoginController();
    // The controller's flag decides: an alert opens when the flag turns on with none held, and a
    // visible alert closes when the flag turns off.
    const bool shows = controller->showsInstallReplacementConfirmation();
    if (shows && !replacementAlert_) {
        auto* alert = new QMessageBox(this);
        alert->setObjectName(QStringLiteral("alert.replace-application"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setIcon(QMessageBox::Warning);
        //: Vexlin is the product name and Applications is the folder /Applications; neither is translated.
        //% "Replace Vexlin in Applications?"
        alert->setText(qtTrId("alert.replace-application.message"));
        //: Vexlin is the product name and Applications is the folder /Applications; neither is translated.
        //% "A Vexlin app is already installed in Applications. Replace it with this copy?"
        alert->setInformativeText(qtTrId("alert.replace-application.informative"));
        //: Button that overwrites the existing copy in the Applications folder.
        //% "Replace"
        QPushButton* replace
            = alert->addButton(qtTrId("alert.replace-application.confirm"), QMessageBox::DestructiveRole);
        replace->setObjectName(QStringLiteral("alert.replace-application.confirm"));
        //% "Cancel"
        QPushButton* cancel = alert->addButton(qtTrId("alert.replace-application.cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("alert.replace-application.cancel"));
        // Cancel is both the escape and the default button, so Return or Escape never replaces the
        // copy.
        alert->setEscapeButton(cancel);
        alert->setDefaultButton(cancel);
        std::weak_ptr<GeneralSettingsModel> weak = model_;
        // The model is held weakly. A Replace click confirms; any other close clears the flag so
        // the question counts as answered.
        connect(alert, &QMessageBox::finished, this, [weak, alert, replace] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (alert->clickedButton() == replace) {
                self->confirmInstallReplacement();
            } else {
                // Dismissed: the question is answered without a move.
                self->launchAtLoginController()->setShowsInstallReplacementConfirmation(false);
            }
        });
        replacementAlert_ = alert;
        alert->open();
    } else if (!shows && replacementAlert_ && replacementAlert_->isVisible()) {
        // The pointer is cleared and the alert disconnected before closing, so this programmatic
        // close does not run the finished handler and clear the flag again.
        QMessageBox* alert = replacementAlert_;
        replacementAlert_ = nullptr;
        alert->disconnect(this);
        alert->close();
    }
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the pane may satisfy a focus request that arrived while it was hidden.
    startFocusTask();
}

void GeneralSettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Forgetting the key lets the same request start a task again on the next show.
    cancelFocusTask();
    focusTaskKey_.reset();
}

void GeneralSettingsView::cancelFocusTask()
{
    if (focusTask_) {
        focusTask_->cancel();
        focusTask_.reset();
    }
}

void GeneralSettingsView::startFocusTask()
{
    const std::optional<ShortcutFocusRequest> request = navigationModel_->generalShortcutFocusRequest();
    const std::optional<QUuid> key = request ? std::optional<QUuid>(request->id) : std::nullopt;
    // Nothing to do when the key is unchanged and either a task is already pending or there is no
    // request. The same request with no task left is posted again.
    if (key == focusTaskKey_ && (focusTask_ || !request)) {
        return;
    }
    // The key changed: the task of the old key ends, one for the new starts.
    cancelFocusTask();
    focusTaskKey_ = key;
    if (!request) {
        return;
    }
    // One turn of the main queue first, so the pane's current update finishes.
    QPointer<GeneralSettingsView> guard(this);
    std::shared_ptr<SettingsNavigationModel> navigation = navigationModel_;
    const ShortcutFocusRequest pending = *request;
    focusTask_ = queue_->post([guard, navigation, pending] {
        if (!guard) {
            return;
        }
        // Cleared first so a later call can post again even if the consume below fails.
        guard->focusTask_.reset();
        // The navigation model decides whether this request is still the current one. If not, the
        // task does nothing.
        if (!navigation->consumeGeneralShortcutFocusRequest(pending)) {
            return;
        }
        QScrollArea* scroll = guard->scrollArea_;
        // The row's top in the scrolled content's coordinates, used as the scroll value to bring
        // the row to the top.
        const int top = guard->shortcutRow_->mapTo(scroll->widget(), QPoint(0, 0)).y();
        scroll->verticalScrollBar()->setValue(top);
        // The whole card takes focus, as allowed by its tab focus policy.
        guard->shortcutControls_->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace vexlin
