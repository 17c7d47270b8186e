/*
 * Draws the Usage pane and keeps it in step with UsageSettingsModel. The pane stacks summary
 * cards, the daily chart, a range picker and a virtualized application list inside a scroll area.
 * A model notification marks the pane stale, and the pane redraws at once only while it is
 * visible. The list creates row widgets only for rows inside the viewport and reuses hidden ones.
 * It reports rows that appear or disappear back to the model, whose resolution changes the model
 * again, so updateFromModel repeats until nothing is left to take in. Icons load asynchronously,
 * and results that arrive after a reload or after the provider's state is gone are dropped.
 */
#include "settings/UsageSettingsView.h"

#include "catalog/PreparedApplicationIcon.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/BoundedText.h"
#include "settings/SettingsSymbols.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vexlin {

std::pair<double, double> usageStackedBarFractions(
    int64_t successCount, int64_t failureCount, int64_t maximumTotalCount)
{
    // A maximum below 1 means no row has any count, so both segments are empty.
    if (maximumTotalCount < 1) {
        return {0, 0};
    }
    const double maximum = static_cast<double>(maximumTotalCount);
    // Each count, clamped at 0, is divided by the largest total; e.g. success 30 and failure 10
    // against a maximum of 80 give 0.375 and 0.125.
    double success = static_cast<double>(std::max<int64_t>(successCount, 0)) / maximum;
    double failure = static_cast<double>(std::max<int64_t>(failureCount, 0)) / maximum;
    // This only happens when a row exceeds the given maximum. The fractions are scaled to sum to
    // exactly 1: 60 and 40 against 50 give 1.2 and 0.8, then 0.6 and 0.4.
    if (success + failure > 1) {
        const double sum = success + failure;
        success /= sum;
        failure /= sum;
    }
    return {success, failure};
}

// --------------------------------------------------------------------------
// Icons

UsageAppIconProvider::UsageAppIconProvider(
    std::shared_ptr<ApplicationIconLoading> loader, std::shared_ptr<MainQueue> queue)
    : loader_(std::move(loader))
    , queue_(std::move(queue))
{
    // Without a loader or a queue there is no observation, and icon() always returns the generic
    // image.
    if (loader_ && queue_) {
        // The callback captures this; the destructor ends the observation, so reloadAll is not
        // reached after destruction.
        loaderChanges_ = loader_->observeIconChanges([this] { reloadAll(); });
    }
}

UsageAppIconProvider::~UsageAppIconProvider()
{
    endObservation(loaderChanges_);
}

const QImage& UsageAppIconProvider::genericIcon()
{
    // Loaded once on first use and shared by every provider.
    static const QImage icon = WorkspaceApplicationIconLoader::genericApplicationIcon();
    return icon;
}

std::optional<QImage> UsageAppIconProvider::icon(const FileUrl& url)
{
    if (!loader_ || !queue_) {
        return genericIcon();
    }
    // Icons are cached by the URL's absolute string, which reloadAll parses back into a URL.
    const QString key = url.absoluteString();
    const auto found = state_->icons.constFind(key);
    if (found != state_->icons.constEnd()) {
        return *found;
    }
    // A URL already being loaded is not requested twice. The caller shows the generic icon until
    // ready reports it.
    if (state_->pending.contains(key)) {
        return std::nullopt;
    }
    request(url);
    return std::nullopt;
}

void UsageAppIconProvider::request(const FileUrl& url)
{
    const QString key = url.absoluteString();
    state_->pending.insert(key);
    // Only a weak reference reaches the callback, so a result that arrives after the provider's
    // state is gone does nothing.
    std::weak_ptr<State> weakState = state_;
    std::shared_ptr<MainQueue> queue = queue_;
    // ready is read when the icon arrives: the provider may be gone by then.
    auto readyHolder = std::make_shared<std::function<void(const FileUrl&)>>(ready);
    loader_->prepareIcon(url,
        [weakState, queue, url, key, readyHolder, generation = state_->generation](
            std::optional<PreparedApplicationIcon> icon) {
            // The state is changed only inside the task posted to the queue, never in the loader's
            // callback itself.
            queue->post([weakState, url, key, readyHolder, generation, icon = std::move(icon)] {
                const auto state = weakState.lock();
                // A result from before the last reloadAll is dropped. Its pending entry was
                // already cleared there, and a newer request covers the URL.
                if (!state || state->generation != generation) {
                    return;
                }
                state->pending.erase(key);
                // A failed preparation still stores the generic image, so the URL counts as loaded
                // and is not requested again.
                std::optional<QImage> image = icon ? makeApplicationIconImage(*icon) : std::nullopt;
                state->icons.insert(key, image.value_or(genericIcon()));
                if (*readyHolder) {
                    (*readyHolder)(url);
                }
            });
        });
}

void UsageAppIconProvider::reloadAll()
{
    // The bump makes every running request's result stale.
    ++state_->generation;
    state_->pending.clear();
    const QStringList keys = state_->icons.keys();
    // Cached images stay in place until their reloads arrive, so rows keep an icon meanwhile. A
    // key that no longer parses is not reloaded and keeps its old image.
    for (const QString& key : keys) {
        if (const std::optional<FileUrl> url = FileUrl::parse(key)) {
            request(*url);
        }
    }
}

// --------------------------------------------------------------------------
// Rows

UsageStackedBar::UsageStackedBar(QWidget* parent)
    : QWidget(parent)
{
    // Its height matches the 8-pixel strip that UsageAppRowView::resizeEvent gives the bar.
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    //% "Success and failure usage"
    setAccessibleName(qtTrId("settings.usage.app.a11y-label"));
}

void UsageStackedBar::setCounts(int64_t successCount, int64_t failureCount, int64_t maximumTotalCount)
{
    const auto fractions = usageStackedBarFractions(successCount, failureCount, maximumTotalCount);
    // Repaints only when the fractions actually moved.
    if (fractions != fractions_) {
        fractions_ = fractions;
        update();
    }
}

void UsageStackedBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 3, 3);
    // Clipping to the rounded track also rounds the ends of the coloured segments drawn below.
    painter.setClipPath(track);
    painter.fillRect(rect(), SettingsGroup::fillColor(palette()));
    const double width = std::max(0, this->width());
    const double success = fractions_.first * width;
    const double failure = fractions_.second * width;
    // Success fills from the left edge, and failure continues right after it; whatever remains
    // shows the track. For example, a width of 200 with 0.375 and 0.125 gives 75 pixels, then the
    // span from 75 to 100.
    painter.fillRect(QRectF(0, 0, success, height()), QColor(0x34, 0xc7, 0x59));
    painter.fillRect(QRectF(success, 0, failure, height()), QColor(0xff, 0x3b, 0x30));
}

UsageAppRowView::UsageAppRowView(const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QWidget(parent)
{
    // Children have no layout; resizeEvent places each of them by hand.
    icon_ = new QLabel(this);
    icon_->setFixedSize(kHeight, kHeight);
    icon_->setScaledContents(true);
    settingsLayoutMeasurement(icon_, SettingsLayoutMeasurement::usageAppIcon, reporting);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(settingsFont(font(), SettingsTextStyle::headline));
    settingsLayoutMeasurement(name_, SettingsLayoutMeasurement::usageAppName, reporting);
    total_ = new QLabel(this);
    total_->setTextFormat(Qt::PlainText);
    QFont totalFont = settingsFont(font(), SettingsTextStyle::headline);
    // Prefers a fixed-pitch face for the total.
    totalFont.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
    total_->setFont(totalFont);
    total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    settingsLayoutMeasurement(total_, SettingsLayoutMeasurement::usageAppTotal, reporting);
    bar_ = new UsageStackedBar(this);
    settingsLayoutMeasurement(bar_, SettingsLayoutMeasurement::usageAppBar, reporting);
    setFixedHeight(kHeight);
}

void UsageAppRowView::setRow(const UsageAppPresentation& row, int64_t maximumTotalCount, const QLocale& locale)
{
    row_ = row;
    setObjectName(QStringLiteral("settings.usage.app.") + row.bundleIdentifier);
    setAccessibleName(
        row.disambiguationText ? row.displayName + QStringLiteral(", ") + *row.disambiguationText : row.displayName);
    setAccessibleDescription(row.accessibilityDescription());
    total_->setText(locale.toString(static_cast<qlonglong>(row.totalCount())));
    // For a duplicated name, the tooltip shows the bundle identifier instead of the name.
    name_->setToolTip(boundedText(row.disambiguationText.value_or(row.displayName)));
    bar_->setCounts(row.successCount, row.failureCount, maximumTotalCount);
    bar_->setAccessibleDescription(row.accessibilityDescription());
    // The new total may need a different width, so the geometry is recomputed; resizeEvent does
    // not read its argument.
    resizeEvent(nullptr);
}

void UsageAppRowView::setIcon(const QImage& image)
{
    icon_->setPixmap(QPixmap::fromImage(image));
}

void UsageAppRowView::updateName()
{
    // Re-elided from the full name on every resize, so widening the row brings back hidden
    // characters.
    name_->setText(name_->fontMetrics().elidedText(row_.displayName, Qt::ElideRight, name_->width()));
}

void UsageAppRowView::resizeEvent(QResizeEvent*)
{
    // The total keeps its full width; the name takes what is left.
    const int left = kHeight + 12;
    // The icon column plus a 12-pixel gap is reserved first; a row narrower than that leaves 0 for
    // the rest.
    const int available = std::max(width() - left, 0);
    const int totalWidth = std::min(total_->sizeHint().width(), available);
    const int lineHeight = std::max(name_->sizeHint().height(), total_->sizeHint().height());
    icon_->setGeometry(0, 0, kHeight, kHeight);
    // The name gets what remains after the total and an 8-pixel gap, never less than 0.
    name_->setGeometry(left, 0, std::max(available - totalWidth - 8, 0), lineHeight);
    total_->setGeometry(width() - totalWidth, 0, totalWidth, lineHeight);
    // The bar spans the whole width right of the icon, 4 pixels below the text line.
    bar_->setGeometry(left, lineHeight + 4, available, 8);
    updateName();
}

UsageAppList::UsageAppList(UsageAppIconProvider& icons, const SettingsLayoutReportingPtr& reporting, QWidget* parent)
    : QWidget(parent)
    , icons_(icons)
    , reporting_(reporting)
{
    setObjectName(QStringLiteral("settings.usage.apps"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize UsageAppList::sizeHint() const
{
    const int count = static_cast<int>(rows_.size());
    // n rows with n - 1 gaps between them; an empty list has no height.
    return QSize(400, count == 0 ? 0 : count * UsageAppRowView::kHeight + (count - 1) * kSpacing);
}

void UsageAppList::setRows(
    const std::vector<UsageAppPresentation>& rows, int64_t maximumTotalCount, const QLocale& locale)
{
    // Only the row count decides the height, so the fixed height is reset just when the count
    // changes.
    const bool heightChanged = rows.size() != rows_.size();
    rows_ = rows;
    maximumTotalCount_ = maximumTotalCount;
    locale_ = locale;
    if (heightChanged) {
        setFixedHeight(sizeHint().height());
        updateGeometry();
    }
    relayout();
}

void UsageAppList::setVisibleArea(const QRect& area)
{
    // The area is in the list's own coordinates. An empty area hides every row and reports all of
    // them as gone.
    visibleArea_ = area;
    relayout();
}

void UsageAppList::resizeEvent(QResizeEvent*)
{
    relayout();
}

void UsageAppList::iconReady(const FileUrl& url)
{
    // Only rows on screen are updated here. A row that scrolls in later reads the icon from the
    // cache in relayout.
    for (auto& [bundleIdentifier, view] : shown_) {
        const UsageAppIconSource& source = view->row().iconSource;
        if (source.applicationURL && *source.applicationURL == url) {
            if (const std::optional<QImage> image = icons_.icon(url)) {
                view->setIcon(*image);
            }
        }
    }
}

void UsageAppList::relayout()
{
    // Which rows lie in the visible area.
    std::map<QString, size_t> wanted;
    if (!visibleArea_.isEmpty()) {
        const int stride = UsageAppRowView::kHeight + kSpacing;
        // The scan starts one row before the estimated first row, so a row whose top lies above
        // the area but whose bottom reaches into it is not missed.
        const int first = std::max(visibleArea_.top() / stride - 1, 0);
        for (size_t index = static_cast<size_t>(first); index < rows_.size(); ++index) {
            const int top = rowTop(index);
            // Rows are stacked top to bottom, so the first row below the area ends the scan.
            if (top > visibleArea_.bottom()) {
                break;
            }
            // A row that is only partly inside the area still counts as shown.
            if (top + UsageAppRowView::kHeight > visibleArea_.top()) {
                // Rows are keyed by bundle identifier; if two rows share one, emplace keeps the
                // first.
                wanted.emplace(rows_[index].bundleIdentifier, index);
            }
        }
    }
    // Rows that left go first, so their widgets can serve the new ones.
    std::vector<QString> left;
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (wanted.count(it->first) == 0) {
            it->second->hide();
            // Hidden widgets go to the spare pool instead of being deleted.
            spare_.push_back(it->second);
            left.push_back(it->first);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<QString> appeared;
    for (const auto& [bundleIdentifier, index] : wanted) {
        // operator[] adds a null slot for an identifier that just came on screen.
        UsageAppRowView*& view = shown_[bundleIdentifier];
        if (!view) {
            if (!spare_.empty()) {
                view = spare_.back();
                spare_.pop_back();
            } else {
                view = new UsageAppRowView(reporting_, this);
            }
            appeared.push_back(bundleIdentifier);
        }
        const UsageAppPresentation& row = rows_[index];
        view->setGeometry(0, rowTop(index), width(), UsageAppRowView::kHeight);
        // Every shown row is set again on each pass, not only new ones, because its data, the
        // maximum or the locale may have changed.
        view->setRow(row, maximumTotalCount_, locale_);
        // icon() gives nothing while an icon is loading, so the generic image stands in until
        // iconReady replaces it.
        const std::optional<QImage> image = row.iconSource.applicationURL ? icons_.icon(*row.iconSource.applicationURL)
                                                                          : UsageAppIconProvider::genericIcon();
        view->setIcon(image.value_or(UsageAppIconProvider::genericIcon()));
        view->show();
    }
    // Callbacks run only after shown_ is complete. onAppear changes the model, which can re-enter
    // the view through its observation, and that re-entry calls relayout again.
    for (const QString& bundleIdentifier : left) {
        if (onDisappear) {
            onDisappear(bundleIdentifier);
        }
    }
    for (const QString& bundleIdentifier : appeared) {
        if (onAppear) {
            onAppear(bundleIdentifier);
        }
    }
}

// --------------------------------------------------------------------------
// Cards

UsageSummaryCardView::UsageSummaryCardView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(kMinimumHeight);
}

void UsageSummaryCardView::setCard(const UsageSummaryCard& card, const QLocale& locale)
{
    const QString value = locale.toString(static_cast<qlonglong>(card.value));
    // An unchanged title and value skip the repaint.
    if (card.title == title_ && value == valueText_) {
        return;
    }
    title_ = card.title;
    valueText_ = value;
    // The name is built from the localized title, so it differs between languages.
    setObjectName(QStringLiteral("settings.usage.card.") + card.title);
    setAccessibleName(title_);
    setAccessibleDescription(valueText_);
    update();
}

QSize UsageSummaryCardView::sizeHint() const
{
    return QSize(150, kMinimumHeight);
}

QSize UsageSummaryCardView::minimumSizeHint() const
{
    return QSize(10, kMinimumHeight);
}

void UsageSummaryCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SettingsGroup::fillColor(palette()));
    painter.drawRoundedRect(QRectF(rect()), SettingsGroup::kCornerRadius, SettingsGroup::kCornerRadius);

    const QRect inner = rect().adjusted(12, 12, -12, -12);
    const QFont titleFont = settingsFont(font(), SettingsTextStyle::headline);
    QFont valueFont = font();
    // The value is 28/13 of the base point size, e.g. 13 pt gives 28 pt; a font sized in pixels
    // has no point size and falls back to 22.
    valueFont.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() * 28.0 / 13.0 : 22);
    valueFont.setWeight(QFont::DemiBold);
    // The number stays on one line, shrinking to 60 percent at most.
    const double fullSize = valueFont.pointSizeF();
    // The size shrinks in 5 percent steps until the text fits the inner width; if it still does
    // not fit, the draw below elides it.
    for (double scale = 1.0; scale >= 0.6; scale -= 0.05) {
        valueFont.setPointSizeF(fullSize * scale);
        if (QFontMetrics(valueFont).horizontalAdvance(valueText_) <= inner.width()) {
            break;
        }
    }
    const int titleHeight = QFontMetrics(titleFont).height();
    const int valueHeight = QFontMetrics(valueFont).height();
    // The title, an 8-pixel gap and the value are centred as one block within the inner rectangle.
    const int top = inner.top() + (inner.height() - titleHeight - 8 - valueHeight) / 2;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(titleFont);
    painter.drawText(QRect(inner.left(), top, inner.width(), titleHeight), Qt::AlignCenter, title_);
    painter.setFont(valueFont);
    painter.drawText(QRect(inner.left(), top + titleHeight + 8, inner.width(), valueHeight), Qt::AlignCenter,
        QFontMetrics(valueFont).elidedText(valueText_, Qt::ElideRight, inner.width()));
}

// --------------------------------------------------------------------------
// The pane

UsageSettingsView::UsageSettingsView(std::shared_ptr<UsageSettingsModel> model,
    std::shared_ptr<ApplicationIconLoading> iconLoader, std::shared_ptr<MainQueue> queue,
    SettingsLayoutReportingPtr reporting, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
    , queue_(std::move(queue))
    , reporting_(std::move(reporting))
    , icons_(std::move(iconLoader), queue_)
{
    setObjectName(QStringLiteral("settings.usage"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    //% "Usage"
    stack->addWidget(new SettingsPageTitle(
        qtTrId("settings.usage.page-title"), SettingsLayoutMeasurement::usagePageTitle, reporting_, content));

    // Summary: the store's error, the cards, since when.
    auto* summary = new QVBoxLayout;
    summary->setSpacing(12);
    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName(QStringLiteral("settings.usage.error"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    QPalette errorColors = errorLabel_->palette();
    errorColors.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    errorLabel_->setPalette(errorColors);
    summary->addWidget(errorLabel_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Four cards, filled by index in the order summaryCards returns.
    for (int column = 0; column < 4; ++column) {
        auto* card = new UsageSummaryCardView(content);
        cards_.push_back(card);
        grid->addWidget(card, 0, column);
        grid->setColumnStretch(column, 1);
    }
    summary->addLayout(grid);
    countingSince_ = new QLabel(content);
    countingSince_->setObjectName(QStringLiteral("settings.usage.counting-since"));
    countingSince_->setTextFormat(Qt::PlainText);
    countingSince_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countingSince_->setFont(settingsFont(font(), SettingsTextStyle::caption));
    summary->addWidget(countingSince_);
    stack->addLayout(summary);

    // The chart.
    auto* chartSection = new QVBoxLayout;
    chartSection->setSpacing(12);
    auto* chartHeader = new QHBoxLayout;
    chartHeader->setSpacing(16);
    //% "Daily Activity"
    auto* chartTitle = new SettingsSectionTitle(qtTrId("settings.usage.chart.title"), content);
    settingsLayoutMeasurement(chartTitle, SettingsLayoutMeasurement::usageDailyTitle, reporting_);
    auto* legend = new UsageDailyLegend(content);
    legend->setObjectName(QStringLiteral("settings.usage.legend"));
    settingsLayoutMeasurement(legend, SettingsLayoutMeasurement::usageDailyLegend, reporting_);
    chartHeader->addWidget(chartTitle);
    chartHeader->addStretch(1);
    chartHeader->addWidget(legend);
    chartSection->addLayout(chartHeader);
    chart_ = new UsageDailyChartView(content);
    chart_->setObjectName(QStringLiteral("settings.usage.chart"));
    // Screen readers name the chart with the same localized text as its visible title.
    chart_->setAccessibleName(chartTitle->text());
    chart_->setModel(model_.get());
    chartSection->addWidget(chart_);
    stack->addLayout(chartSection);

    // Per application.
    auto* appSection = new QVBoxLayout;
    appSection->setSpacing(12);
    auto* appHeader = new QHBoxLayout;
    appHeader->setSpacing(16);
    //% "Per-Application Usage"
    appHeader->addWidget(new SettingsSectionTitle(qtTrId("settings.usage.section.per-app"), content));
    appHeader->addStretch(1);
    // Widget callbacks hold only a weak reference: they do not keep the model alive and do nothing
    // once it is gone.
    std::weak_ptr<UsageSettingsModel> weak = model_;
    rangePicker_ = std::make_unique<FullWidthSegmentedPicker<UsageAnalyticsRange>>(
        FullWidthSegmentedPicker<UsageAnalyticsRange>::Configuration{
            {
                //% "Last 90 Days"
                {UsageAnalyticsRange::last90Days, qtTrId("settings.usage.range.option.last-90-days")},
                //% "All Time"
                {UsageAnalyticsRange::allTime, qtTrId("settings.usage.range.option.all-time")},
            },
            [weak] { return weak.lock() ? weak.lock()->selectedRange() : UsageAnalyticsRange::allTime; },
            [weak](const UsageAnalyticsRange& range) {
                if (const auto self = weak.lock()) {
                    self->setSelectedRange(range);
                }
            },
            //: Screen reader label for the 90-days / all-time selector.
            //% "Usage Range"
            qtTrId("settings.usage.range.a11y-label"), QStringLiteral("settings.usage.range"),
            SettingsLayoutMeasurement::usageRangeHeader, reporting_},
        content);
    rangePicker_->control()->setFixedWidth(230);
    appHeader->addWidget(rangePicker_->control());
    appSection->addLayout(appHeader);
    appList_ = new UsageAppList(icons_, reporting_, content);
    // The identifier is recorded first so that a later refresh re-checks it. Resolving then bumps
    // the row revision and notifies, which updates this view again.
    appList_->onAppear = [weak](const QString& bundleIdentifier) {
        if (const auto self = weak.lock()) {
            self->insertVisibleAppBundleIdentifier(bundleIdentifier);
            self->resolveInstallationStatus(bundleIdentifier);
        }
    };
    appList_->onDisappear = [weak](const QString& bundleIdentifier) {
        if (const auto self = weak.lock()) {
            self->removeVisibleAppBundleIdentifier(bundleIdentifier);
        }
    };
    // The QPointer drops calls that come in after the list is destroyed.
    icons_.ready = [list = QPointer<UsageAppList>(appList_)](const FileUrl& url) {
        if (list) {
            list->iconReady(url);
        }
    };
    appSection->addWidget(appList_);
    stack->addLayout(appSection);

    // Reset, at the trailing edge.
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    //: Button that clears all recorded usage.
    //% "Reset Usage…"
    resetButton_ = new QPushButton(qtTrId("settings.usage.action.reset"), content);
    settingsAccessibility(
        resetButton_, QStringLiteral("settings.usage.reset"), resetButton_->text(), std::nullopt, reporting_);
    settingsLayoutMeasurement(resetButton_, SettingsLayoutMeasurement::usageResetButton, reporting_);
    connect(resetButton_, &QPushButton::clicked, this, [weak] {
        if (const auto self = weak.lock()) {
            self->reset();
        }
    });
    resetRow->addWidget(resetButton_);
    stack->addLayout(resetRow);
    stack->addStretch(1);

    SettingsPageContent::Options options;
    options.horizontalPadding = 20;
    options.bottomPadding = 20;
    options.alignment = Qt::AlignTop | Qt::AlignLeft;
    options.measurement = SettingsLayoutMeasurement::usagePageContent;
    options.accessibilityIdentifier = QStringLiteral("settings.page.usage.content");
    auto* page = new SettingsPageContent(content, options, reporting_);
    scrollArea_ = installSettingsScrollArea(this, page, QStringLiteral("settings.usage.scroll"));
    // Scrolling and changes of the content height both move which rows are inside the viewport.
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibleRows(); });
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateVisibleRows(); });

    // Changes while the pane is hidden only mark it stale; showEvent catches up.
    observation_ = model_->observe([this] {
        stale_ = true;
        if (isVisible()) {
            updateFromModel();
        }
    });
    applyColors();
    // The first fill is unconditional, so the pane has content before the first notification.
    updateFromModel();
}

UsageSettingsView::~UsageSettingsView()
{
    // The observation ends first, so model changes cannot reach a view that is being torn down. A
    // pending visible-rows task is also cancelled.
    endObservation(observation_);
    if (visibleRowsUpdate_) {
        visibleRowsUpdate_->cancel();
    }
    // The callbacks are cleared because the list and the provider may run them while they are
    // being destroyed along with the view.
    icons_.ready = nullptr;
    appList_->onAppear = nullptr;
    appList_->onDisappear = nullptr;
}

void UsageSettingsView::updateFromModel()
{
    // Resolving a row that came on screen changes the model again: that
    // change is taken in after this pass.
    if (updating_) {
        // A re-entrant call only asks the running pass to go round once more, so updates never
        // nest.
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    do {
        updateAgain_ = false;
        stale_ = false;
        const UsageSettingsModel& model = *model_;
        const auto& error = model.snapshot().persistenceError;
        errorLabel_->setVisible(error.has_value());
        errorLabel_->setText(error ? error->description() : QString());
        const std::vector<UsageSummaryCard> cards = model.summaryCards();
        for (size_t index = 0; index < cards_.size() && index < cards.size(); ++index) {
            cards_[index]->setCard(cards[index], model.locale());
        }
        const std::optional<QString> since = model.countingSinceText();
        countingSince_->setVisible(since.has_value());
        countingSince_->setText(since.value_or(QString()));
        chart_->refreshFromModel();
        rangePicker_->applyState();
        // The view's revision copy skips setRows, and the relayout it causes, when the rows did
        // not change.
        if (model.appRowsRevision() != appRowsRevision_) {
            appRowsRevision_ = model.appRowsRevision();
            appList_->setRows(model.appRows(), model.maximumAppTotalCount(), model.locale());
        }
        // Scheduled rather than applied, so each pass of the loop leads to at most one
        // visible-rows task.
        updateVisibleRows();
    } while (updateAgain_);
    updating_ = false;
}

void UsageSettingsView::updateVisibleRows()
{
    // Once the layout has settled: rows that only pass through the screen
    // while the page is being laid out never count as shown.
    if (visibleRowsUpdate_) {
        // A task is already pending, so bursts of scroll, resize and model changes collapse into
        // one.
        return;
    }
    QPointer<UsageSettingsView> guard(this);
    visibleRowsUpdate_ = queue_->post([guard] {
        if (guard) {
            // Clearing the handle before applying lets applyVisibleRows, or anything it triggers,
            // schedule the next task.
            guard->visibleRowsUpdate_.reset();
            guard->applyVisibleRows();
        }
    });
}

void UsageSettingsView::applyVisibleRows()
{
    if (!isVisible()) {
        // A hidden pane reports every row as gone.
        appList_->setVisibleArea(QRect());
        return;
    }
    QWidget* viewport = scrollArea_->viewport();
    // The viewport's origin is mapped into the list's coordinates; the intersection drops whatever
    // part of the viewport lies outside the list.
    const QRect viewportInList(appList_->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    appList_->setVisibleArea(viewportInList.intersected(appList_->rect()));
}

void UsageSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A stale pane gets the full update, which also schedules the visible rows; otherwise only the
    // visible rows are refreshed.
    if (stale_) {
        updateFromModel();
    } else {
        updateVisibleRows();
    }
}

void UsageSettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Rows that leave the screen with the pane.
    appList_->setVisibleArea(QRect());
}

void UsageSettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size can change how much of the list the viewport covers.
    updateVisibleRows();
}

void UsageSettingsView::applyColors()
{
    QPalette secondary = countingSince_->palette();
    // The caption's secondary colour is derived from the current palette, so it must be set again
    // whenever the palette changes.
    secondary.setColor(QPalette::WindowText, settingsSecondaryTextColor(palette()));
    countingSince_->setPalette(secondary);
}

void UsageSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The desktop switched between light and dark.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

} // namespace vexlin
