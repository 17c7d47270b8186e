/*
 * Exercises the Settings view kit: the column arithmetic of a settings row, the row widget that
 * places a title, an info or attention button and a control, the popovers behind those buttons,
 * page content padding, the equal-width segmented control and its value-bound picker, and the
 * probes that report frames, accessibility and rendered elements to a layout observer. The numeric
 * cases are the contract: the expected column triples at each width reappear as concrete widget
 * geometries in the row tests. A RecordingReporter stands in for the observer, so each test can
 * read back exactly what the kit reported.
 */
#include "settings/FullWidthSegmentedPicker.h"
#include "settings/SettingsLayoutReporting.h"
#include "settings/SettingsViewKit.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vexlin;

namespace {

// Records everything a layout observer hears.
struct RecordingReporter {
    // Builds a reporter whose three callbacks write into this recorder, so the recorder must
    // outlive every widget given the returned pointer.
    SettingsLayoutReportingPtr reporting()
    {
        auto reporter = std::make_shared<SettingsLayoutReporting>();
        // Frames are keyed by measurement, so a later report for the same measurement replaces the
        // earlier one; the probe tests read only the latest frame.
        reporter->report
            = [this](SettingsLayoutMeasurement measurement, const QRectF& frame) { frames[measurement] = frame; };
        reporter->reportAccessibility = [this](const QString& identifier, const std::optional<QString>& label,
                                            const std::optional<QString>& value) {
            accessibility[identifier] = {label, value};
        };
        // The rendered frame is dropped; only the widget identity and element are kept, in report
        // order, so duplicates stay visible.
        reporter->reportRenderedElement = [this](uintptr_t identity, const SettingsRenderedElement& element,
                                              const QRectF&) { elements.emplace_back(identity, element); };
        return reporter;
    }

    std::map<SettingsLayoutMeasurement, QRectF> frames;
    std::map<QString, std::pair<std::optional<QString>, std::optional<QString>>> accessibility;
    std::vector<std::pair<uintptr_t, SettingsRenderedElement>> elements;
};

TEST(SettingsViewKit, RowColumnsAtEveryWidth)
{
    struct Case {
        double width;
        SettingsRowColumns expected;
    };
    // Each triple is compared whole with operator== against the computed columns; the 670 case
    // matches the row test below, where the label column is 150 wide and a full 460-wide control
    // ends at 670 − 14.
    const Case cases[] = {
        {670, {150, 460, 196}},
        {700, {150, 460, 226}},
        {650, {130, 460, 176}},
        {500, {120, 320, 166}},
        {150, {90, 0, 136}},
        {20, {0, 0, 14}},
        {0, {0, 0, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const SettingsRowColumns columns = SettingsRowColumns::forWidth(c.width);
        EXPECT_EQ(columns, c.expected);
        // The 32-point gap between label column and control is checked only where the control is
        // squeezed but still present: at 500 the 320-wide control qualifies, while 670, 700 and
        // 650 sit at the 460 maximum and 150, 20 and 0 leave no control.
        if (c.width >= 60 && columns.controlWidth < SettingsRowColumns::kMaximumControlWidth
            && columns.controlWidth > 0) {
            EXPECT_DOUBLE_EQ(columns.controlX - (SettingsRowColumns::kInset + columns.labelWidth), 32);
        }
    }
    // A 400-wide separator is inset 10 on each side: x 10, width 400 − 2 × 10 = 380.
    const SettingsSeparatorLine line = SettingsSeparatorLine::forWidth(400);
    EXPECT_EQ(line.x, 10);
    EXPECT_EQ(line.width, 380);
}

TEST(SettingsViewKit, ARowPlacesItsColumnsAndKeepsItsHeight)
{
    auto* control = new QWidget;
    control->setFixedSize(38, 22);
    // The row takes ownership of the control through its layout, so the raw new is not deleted
    // here.
    SettingsRow row(QStringLiteral("Shortcut Animation"), SettingsInfo{"id", "Title", "Message"}, control, nullptr);
    row.show();
    // The height asked for at the width is set explicitly, because a shown widget without a parent
    // keeps its own size otherwise.
    row.resize(670, row.heightForWidth(670));
    EXPECT_EQ(row.height(), SettingsRow::kMinimumHeight) << "a short control and label: the minimum";
    EXPECT_EQ(row.labelColumn()->geometry().left(), 14);
    EXPECT_EQ(row.labelColumn()->width(), 150);
    EXPECT_EQ(row.width(), 670);
    EXPECT_EQ(control->geometry().right() + 1, 670 - 14) << "a fixed control sits flush right";
    EXPECT_EQ(control->geometry().center().y(), row.rect().center().y());

    auto* tall = new QWidget;
    tall->setFixedHeight(80);
    tall->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SettingsRow tallRow(QStringLiteral("Tall"), std::nullopt, tall, nullptr);
    tallRow.show();
    tallRow.resize(500, tallRow.heightForWidth(500));
    // The 12 extra points are the row's padding: the geometry below puts the control 6 from the
    // top, leaving 6 below.
    EXPECT_EQ(tallRow.height(), 80 + 12);
    // These are the 500-wide columns from the first test: control x 166 and width 320, because an
    // expanding control takes its whole column rather than sitting flush right.
    EXPECT_EQ(tall->geometry(), QRect(166, 6, 320, 80)) << "a growing control fills its column";
    EXPECT_FALSE(tallRow.infoButton()->isVisibleTo(&tallRow)) << "no info: only the title";
}

TEST(SettingsViewKit, ALongTitleBesideASwitchStaysOnOneLine)
{
    const QString title = QStringLiteral("Hide When Already Active");
    auto* control = new SettingsSwitch;
    SettingsRow row(title, SettingsInfo{"id", title, "Message"}, control, nullptr);
    row.show();
    row.resize(670, row.heightForWidth(670));
    // A wrapped label would need at least two line spacings, so a height under two lines proves
    // the title stayed on one line.
    const int lineSpacing = row.titleLabel()->fontMetrics().lineSpacing();
    QLabel* label = row.titleLabel();
    EXPECT_LT(label->heightForWidth(label->width()), 2 * lineSpacing) << "the title does not wrap beside empty space";
    // Beside a small switch the label column grows past its 150-point default to use the empty
    // space.
    EXPECT_GT(row.labelColumn()->width(), 150);
    EXPECT_EQ(row.labelColumn()->geometry().left(), 14);
    EXPECT_EQ(row.height(), SettingsRow::kMinimumHeight);
    EXPECT_EQ(control->geometry().right() + 1, 670 - 14) << "the switch stays flush right";
    EXPECT_GT(control->geometry().left(), row.labelColumn()->geometry().right()) << "and clear of the title";

    // Beside a control that takes the whole column, the label keeps its
    // column and wraps.
    auto* picker = new QWidget;
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    picker->setFixedHeight(24);
    SettingsRow pickerRow(title, SettingsInfo{"id", title, "Message"}, picker, nullptr);
    pickerRow.show();
    pickerRow.resize(670, pickerRow.heightForWidth(670));
    EXPECT_EQ(pickerRow.labelColumn()->width(), 150);
    // The top is taken from the widget itself, so only x, width and height are checked: 196 and
    // 460 are the 670-wide columns.
    EXPECT_EQ(picker->geometry(), QRect(196, picker->geometry().top(), 460, 24));
}

TEST(SettingsViewKit, AttentionReplacesTheInformationButton)
{
    SettingsRow row(QStringLiteral("Launch at Login"), SettingsInfo{"launch-at-login", "Launch at Login", "Open it."},
        new QWidget, nullptr);
    EXPECT_TRUE(row.infoButton()->isVisibleTo(&row));
    EXPECT_EQ(row.infoButton()->accessibleName(), QStringLiteral("More information about Launch at Login"));
    int runs = 0;
    bool closedBeforeRun = false;
    // The action records whether the popover was already closed when it ran, to show the close
    // happens before the action.
    row.setAttention(SettingsAttention{"Needs Attention", "Something is off.", "Repair"}, true, std::nullopt, [&] {
        ++runs;
        closedBeforeRun = !row.attentionButton()->isPresented();
    });
    EXPECT_FALSE(row.infoButton()->isVisibleTo(&row));
    EXPECT_TRUE(row.attentionButton()->isVisibleTo(&row));
    EXPECT_EQ(row.attentionButton()->accessibleName(), QStringLiteral("Needs Attention"));

    row.show();
    row.attentionButton()->click();
    ASSERT_TRUE(row.attentionButton()->isPresented());
    SettingsPopover* popover = row.attentionButton()->popover();
    EXPECT_EQ(popover->titleLabel()->text(), QStringLiteral("Needs Attention"));
    EXPECT_EQ(popover->messageLabel()->text(), QStringLiteral("Something is off."));
    EXPECT_EQ(popover->actionButton()->text(), QStringLiteral("Repair"));
    // The attention popover is 320 wide, wider than the 300 of a plain information popover in the
    // next test.
    EXPECT_EQ(popover->width(), 320);
    popover->actionButton()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(closedBeforeRun);

    // A disabled action with its own title.
    row.setAttention(
        SettingsAttention{"Needs Attention", "Moving.", "Move"}, false, QStringLiteral("Moving…"), [&] { ++runs; });
    row.attentionButton()->click();
    ASSERT_TRUE(row.attentionButton()->isPresented());
    popover = row.attentionButton()->popover();
    EXPECT_EQ(popover->actionButton()->text(), QStringLiteral("Moving…"));
    EXPECT_FALSE(popover->actionButton()->isEnabled());
    popover->actionButton()->click();
    EXPECT_EQ(runs, 1);

    // Clearing the attention with no action puts the information button back.
    row.setAttention(std::nullopt, true, std::nullopt, {});
    // Pending events are processed before checking that the popover closed with its button.
    QApplication::processEvents();
    EXPECT_TRUE(row.infoButton()->isVisibleTo(&row));
    EXPECT_FALSE(row.attentionButton()->isPresented()) << "the popover goes with its button";
}

TEST(SettingsViewKit, InformationPopoverToggles)
{
    SettingsInfoButton button(SettingsInfo{"hud-size", "HUD Size", "Adjust the size of the keyboard HUD."});
    button.show();
    button.click();
    ASSERT_TRUE(button.isPresented());
    EXPECT_EQ(button.popover()->titleLabel()->text(), QStringLiteral("HUD Size"));
    EXPECT_EQ(button.popover()->width(), 300);
    // A second click on the same button dismisses the popover instead of opening another.
    button.click();
    EXPECT_FALSE(button.isPresented());
}

TEST(SettingsViewKit, PageContentKeepsItsMaximumWidthAndAlignment)
{
    struct Case {
        const char* name;
        std::optional<int> maximum;
        Qt::Alignment alignment;
        QRect expected;
    };
    // With a 1000 × 400 page and 20 padding each side, the unbounded width is 960; centring 731
    // gives (1000 − 731) / 2 = 134.5, kept as 134. The top of 24 is the page's own, as no top
    // padding is set.
    const Case cases[] = {
        {"no maximum: the width between the paddings", std::nullopt, Qt::AlignTop | Qt::AlignLeft,
            QRect(20, 24, 960, 50)},
        {"a maximum at the leading edge", 731, Qt::AlignTop | Qt::AlignLeft, QRect(20, 24, 731, 50)},
        {"a maximum centred", 731, Qt::AlignTop | Qt::AlignHCenter, QRect(134, 24, 731, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* content = new QWidget;
        content->setFixedHeight(50);
        SettingsPageContent::Options options;
        options.horizontalPadding = 20;
        options.bottomPadding = 10;
        options.contentMaximumWidth = c.maximum;
        options.alignment = c.alignment;
        options.accessibilityIdentifier = QStringLiteral("settings.page.test.content");
        SettingsPageContent page(content, options, nullptr);
        EXPECT_EQ(page.contentGeometry(QSize(1000, 400)), c.expected);
        // Height is the top offset, the fixed content height and the bottom padding: 24 + 50 + 10
        // = 84, whatever the width cap.
        EXPECT_EQ(page.heightForWidth(1000), 24 + 50 + 10);
        EXPECT_EQ(content->objectName(), QStringLiteral("settings.page.test.content"));
    }
}

TEST(SettingsViewKit, SegmentsShareTheWholeWidth)
{
    FullWidthSegmentedControl control;
    control.show();
    control.setSegmentTitles({QStringLiteral("Double-Tap"), QStringLiteral("Long Press"), QStringLiteral("Both")});
    // Spans are computed as fractional points, so 460 across three segments gives 153.33 each
    // before widgets round them.
    const auto spans = FullWidthSegmentedControl::segmentSpans(460, 3);
    ASSERT_EQ(spans.size(), 3u);
    for (const auto& [x, width] : spans) {
        EXPECT_DOUBLE_EQ(width, 460.0 / 3);
    }
    control.resize(460, 24);
    EXPECT_NEAR(control.segment(0)->width(), 153, 1);
    EXPECT_NEAR(control.segment(2)->width(), 153, 1);
    // Rounding is absorbed so the last segment still ends exactly at the control's right edge.
    EXPECT_EQ(control.segment(2)->geometry().right() + 1, 460);
    control.resize(300, 24);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(control.segment(index)->width(), 100);
    }
    // Replacing the titles rebuilds the segments, and the next layout divides 300 into two
    // segments of 150.
    control.setSegmentTitles({QStringLiteral("Small"), QStringLiteral("Large")});
    EXPECT_EQ(control.segmentCount(), 2);
    EXPECT_EQ(control.segment(1)->width(), 150);
    // The control is exactly as tall as one segment wants to be, adding no margin of its own.
    EXPECT_EQ(control.sizeHint().height(), control.segment(0)->sizeHint().height());
}

TEST(SettingsViewKit, APickerFollowsAndWritesItsValue)
{
    RecordingReporter reporter;
    QWidget parent;
    QString value = QStringLiteral("b");
    std::vector<QString> written;
    // Two options share the value "b" to show which segment wins, and the setter both records and
    // stores each write so the getter sees it.
    FullWidthSegmentedPicker<QString> picker(
        FullWidthSegmentedPicker<QString>::Configuration{
            {{"a", "Alpha"}, {"b", "Beta"}, {"b", "Second Beta"}, {"c", "Gamma"}}, [&] { return value; },
            [&](const QString& chosen) {
                written.push_back(chosen);
                value = chosen;
            },
            "Letters", "settings.test.picker", SettingsLayoutMeasurement::activationGesture, reporter.reporting()},
        &parent);
    FullWidthSegmentedControl* control = picker.control();
    EXPECT_EQ(control->selectedSegment(), 1) << "the first of two equal values";
    EXPECT_EQ(control->objectName(), QStringLiteral("settings.test.picker"));
    EXPECT_EQ(control->accessibleName(), QStringLiteral("Letters"));
    EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Beta"));
    // The accessibility value goes to the reporter under the picker's identifier as well as onto
    // the control itself.
    EXPECT_EQ(reporter.accessibility["settings.test.picker"].second, QStringLiteral("Beta"));
    EXPECT_TRUE(written.empty()) << "showing a value never writes it";

    control->segment(3)->click();
    EXPECT_EQ(written, std::vector<QString>{"c"});
    EXPECT_EQ(control->accessibleDescription(), QStringLiteral("Gamma"));
    // Clicking the already selected segment writes again rather than being ignored as unchanged.
    control->segment(3)->click();
    EXPECT_EQ(written.size(), 2u) << "the same segment again is written again";

    value = QStringLiteral("z");
    // The picker reads its getter only when told to apply state; changing the value alone does not
    // update it.
    picker.applyState();
    EXPECT_EQ(control->selectedSegment(), -1) << "a value without a segment selects none";
    EXPECT_TRUE(control->accessibleDescription().isEmpty());

    picker.setEnabled(false);
    EXPECT_FALSE(control->isEnabled());
    control->segment(0)->click();
    EXPECT_EQ(written.size(), 2u) << "a disabled picker cannot be changed";

    parent.resize(400, 100);
    // The frame is set before showing so that the first report, made once the widget is in a shown
    // window, has final geometry relative to the window.
    control->setGeometry(10, 20, 300, 24);
    parent.show();
    EXPECT_EQ(reporter.frames[SettingsLayoutMeasurement::activationGesture], QRectF(10, 20, 300, 24));
}

TEST(SettingsViewKit, WithoutAReporterNothingIsAttached)
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("Title"), &window);
    // The child count taken before the probes lets the test prove that a null reporter adds no
    // helper objects to the widget.
    const int children = label->children().size();
    settingsLayoutMeasurement(label, SettingsLayoutMeasurement::generalPageTitle, nullptr);
    settingsRenderedElement(label, SettingsRenderedElement::settingsGroupCard(), nullptr);
    settingsAccessibility(
        label, QStringLiteral("settings.test.title"), QStringLiteral("Title"), QStringLiteral("On"), nullptr);
    // Names and accessibility texts are still applied without a reporter; only reporting is
    // skipped.
    EXPECT_EQ(label->children().size(), children);
    EXPECT_EQ(label->objectName(), QStringLiteral("settings.test.title"));
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Title"));
    EXPECT_EQ(label->accessibleDescription(), QStringLiteral("On"));
}

TEST(SettingsViewKit, ProbesReportFramesInTheirWindow)
{
    RecordingReporter reporter;
    const SettingsLayoutReportingPtr reporting = reporter.reporting();
    QWidget loose;
    // A widget that is its own window and was never shown gets no frame report, even after a
    // resize.
    settingsLayoutMeasurement(&loose, SettingsLayoutMeasurement::usageAppBar, reporting);
    loose.resize(50, 50);
    EXPECT_EQ(reporter.frames.count(SettingsLayoutMeasurement::usageAppBar), 0u) << "not inside a window";

    QWidget window;
    window.resize(500, 300);
    auto* group = new QWidget(&window);
    // Both rows are given the reporter and the same title, so each reports an equal settings-row
    // element.
    auto* first = new SettingsRow(QStringLiteral("Same"), std::nullopt, new QWidget, reporting, group);
    auto* second = new SettingsRow(QStringLiteral("Same"), std::nullopt, new QWidget, reporting, group);
    group->setGeometry(20, 30, 400, 200);
    first->setGeometry(0, 0, 400, 44);
    second->setGeometry(0, 44, 400, 44);
    settingsLayoutMeasurement(group, SettingsLayoutMeasurement::generalHUDGroup, reporting);
    window.show();
    EXPECT_EQ(reporter.frames[SettingsLayoutMeasurement::generalHUDGroup], QRectF(20, 30, 400, 200));
    // Moving the group triggers a new report, replacing the recorded frame in the map.
    group->move(25, 30);
    EXPECT_EQ(reporter.frames[SettingsLayoutMeasurement::generalHUDGroup], QRectF(25, 30, 400, 200))
        << "moved: reported again";

    std::set<uintptr_t> identities;
    for (const auto& [identity, element] : reporter.elements) {
        EXPECT_EQ(element, SettingsRenderedElement::settingsRow(QStringLiteral("Same")));
        identities.insert(identity);
    }
    // Identities tell the two equal elements apart, so an observer can count rows rather than
    // distinct descriptions.
    EXPECT_EQ(identities.size(), 2u) << "equal elements, different identities";
}

} // namespace
