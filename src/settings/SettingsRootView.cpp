/*
 * Builds the Settings window content: a list sidebar with one row per destination, divider
 * widgets, and a stacked widget holding the General and Usage panes. The sidebar and the
 * SettingsNavigationModel stay in step in both directions. A row change sets the model's
 * selection. Any model change runs showSelection, which moves the row with its signals blocked so
 * the change does not loop back. Geometry is recomputed from SettingsRootLayout::frames on each
 * resize, and the sidebar icons are redrawn whenever the palette changes.
 */
#include "settings/SettingsRootView.h"

#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

namespace vexlin {

namespace {

// Painted in the window text colour at 15% alpha, so the divider follows both light and dark
// palettes.
class SettingsDivider final : public QWidget {
public:
    explicit SettingsDivider(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color = palette().color(QPalette::WindowText);
        color.setAlphaF(0.15);
        painter.fillRect(rect(), color);
    }
};

} // namespace

SettingsRootLayout::Frames SettingsRootLayout::frames(const QSizeF& size) const
{
    // A negative count is treated as zero, as in the constructor, so frames.dividers and the
    // view's divider widgets always have the same length.
    const int count = std::max(dividerCount, 0);
    Frames frames;
    frames.sidebar = QRectF(0, 0, sidebarWidth, size.height());
    for (int index = 0; index < count; ++index) {
        // With the defaults (sidebar 180, spacing 0, divider 1, one divider), the divider spans x
        // 180 to 181.
        frames.dividers.emplace_back(
            sidebarWidth + spacing + index * (dividerWidth + spacing), 0, dividerWidth, size.height());
    }
    const double x = sidebarWidth + spacing + count * dividerWidth + count * spacing;
    // The detail width is clamped at zero; a 960-wide window gives a detail at x 181 that is 779
    // wide, and a window narrower than x gives an empty detail.
    frames.detail = QRectF(x, 0, std::max(size.width() - x, 0.0), size.height());
    return frames;
}

void SettingsRootView::applySidebarSymbols()
{
    for (int row = 0; row < sidebar_->count(); ++row) {
        QListWidgetItem* item = sidebar_->item(row);
        // The destination comes from the row's stored raw value, not from its index; a row whose
        // value does not parse keeps its current icon.
        const std::optional<SettingsDestination> destination = settingsDestination(item->data(Qt::UserRole).toString());
        if (destination) {
            // The normal mode uses the Highlight colour and the selected mode uses
            // HighlightedText.
            item->setIcon(settingsSymbolIcon(settingsDestinationSymbol(*destination),
                palette().color(QPalette::Highlight), palette().color(QPalette::HighlightedText)));
        }
    }
}

void SettingsRootView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop switched between light and dark.
    if (event->type() == QEvent::PaletteChange) {
        applySidebarSymbols();
    }
}

SettingsRootView::SettingsRootView(std::shared_ptr<SettingsNavigationModel> navigationModel,
    std::shared_ptr<GeneralSettingsModel> generalModel, std::shared_ptr<UsageSettingsModel> usageModel,
    SettingsLayoutReportingPtr layoutReporting, const SettingsRootLayout& layout,
    std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue, QWidget* parent)
    : QWidget(parent)
    , navigationModel_(std::move(navigationModel))
    , layout_(layout)
{
    setObjectName(QStringLiteral("settings.root"));
    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName(QStringLiteral("settings.sidebar"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(16, 16));
    sidebar_->setSpacing(2);
    for (const SettingsDestination destination : kAllSettingsDestinations) {
        // Rows follow kAllSettingsDestinations order; showSelection relies on General being row 0
        // and Usage row 1.
        auto* item = new QListWidgetItem(settingsDestinationTitle(destination), sidebar_);
        item->setData(Qt::UserRole, rawValue(destination));
    }
    applySidebarSymbols();
    for (int index = 0; index < std::max(layout_.dividerCount, 0); ++index) {
        dividers_.push_back(new SettingsDivider(this));
    }
    detail_ = new QStackedWidget(this);
    // Both panes share the queue and the layout reporter.
    generalView_ = new GeneralSettingsView(std::move(generalModel), navigationModel_, queue, layoutReporting);
    usageView_ = new UsageSettingsView(std::move(usageModel), std::move(iconLoader), queue, layoutReporting);
    detail_->addWidget(generalView_);
    detail_->addWidget(usageView_);

    // The row is -1 when the list has no current item.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Nothing selected in the list selects General.
        const std::optional<SettingsDestination> destination
            = row < 0 ? std::nullopt : settingsDestination(sidebar_->item(row)->data(Qt::UserRole).toString());
        navigationModel_->setSelection(destination.value_or(SettingsDestination::general));
        // Runs even when setSelection changed nothing and so sent no notification, so the pane
        // follows the row either way.
        showSelection();
    });
    // The observer captures a raw this; the destructor ends the observation before the view goes
    // away.
    observation_ = navigationModel_->observe([this] { showSelection(); });
    // Shows the model's initial selection, which may not be General.
    showSelection();
}

SettingsRootView::~SettingsRootView()
{
    endObservation(observation_);
}

QWidget* SettingsRootView::selectedPane() const
{
    return detail_->currentWidget();
}

void SettingsRootView::showSelection()
{
    const SettingsDestination selection = navigationModel_->selection();
    const int row = selection == SettingsDestination::general ? 0 : 1;
    if (sidebar_->currentRow() != row) {
        // Without the blocker, currentRowChanged would re-enter setSelection from inside a model
        // notification.
        const QSignalBlocker blocker(sidebar_);
        sidebar_->setCurrentRow(row);
    }
    QWidget* pane = selection == SettingsDestination::general ? static_cast<QWidget*>(generalView_) : usageView_;
    if (detail_->currentWidget() != pane) {
        detail_->setCurrentWidget(pane);
    }
}

void SettingsRootView::resizeEvent(QResizeEvent*)
{
    const SettingsRootLayout::Frames frames = layout_.frames(QSizeF(size()));
    sidebar_->setGeometry(frames.sidebar.toRect());
    // Indexing frames.dividers is within range because both vectors come from the same clamped
    // dividerCount.
    for (size_t index = 0; index < dividers_.size(); ++index) {
        dividers_[index]->setGeometry(frames.dividers[index].toRect());
    }
    detail_->setGeometry(frames.detail.toRect());
}

} // namespace vexlin
