/*
 * Renders the keyboard HUD offscreen and checks its pixels, label fit, accessibility texts, themes
 * and backdrop caching. The parameterised fixture fills a view model with a fixed snapshot: number
 * 1 maps to Mail with a red icon, 2 to Notes without an icon, and 3 to an invalid dock entry. The
 * letter M maps to an application that is not found, W has a wide blue icon, and Mail and Gone are
 * listed as running. render draws the view into a transparent image, and slotOf turns a part of a
 * key view into view coordinates so that pixels can be counted there. The theme and backdrop tests
 * build bare KeyboardHUDView objects without a panel.
 */
#include "HUDRenderSupport.h"
#include "HUDTestSupport.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/SystemKeyboardHUDPanel.h"
#include "support/MappingStoreFakes.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Mail's icon colour, matched through near with its default tolerance.
const QColor kRed(220, 30, 30);

struct RenderCase {
    const char* name;
    HUDSizePreference size;
    HUDThemePreference theme;
};

class KeyboardHUDRenderTest : public ::testing::TestWithParam<RenderCase> {
protected:
    KeyboardHUDRenderTest()
        : model(std::make_shared<KeyboardHUDViewModel>(GetParam().size, GetParam().theme))
        , panel(model, KeyboardHUDPanelConfiguration::standard(GetParam().size, GetParam().theme),
              std::make_shared<platform::InertWindowPresentation>(std::make_shared<ManualMainQueue>()))
    {
        const QChar M(QLatin1Char('M'));
        const QChar W(QLatin1Char('W'));
        const AppMapping mail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
        const AppMapping notes = resolvedMapping(QStringLiteral("Notes"), MappingSource::dock(2));
        // The letter M maps to an application whose resolution is notFound.
        const AppMapping broken
            = unresolvedMapping(QStringLiteral("Gone"), MappingSource::letter(M), ApplicationResolution::notFound());
        const AppMapping wide = resolvedMapping(QStringLiteral("Wide"), MappingSource::letter(W));
        // Only Mail and Wide get icons; Notes is left to the placeholder.
        icons.store(QStringLiteral("com.example.Mail"), solidIcon(kRed, 128));
        // A wide icon keeps its proportions inside the slot.
        QImage wideIcon(256, 64, QImage::Format_ARGB32_Premultiplied);
        wideIcon.fill(QColor(30, 60, 220));
        icons.store(QStringLiteral("com.example.Wide"), wideIcon);
        // The second list names the running applications, which puts running dots on keys 1 and M
        // but not on 2.
        model->rebuild(snapshotWith({{1, NumberMappingEntry::mapped(mail)}, {2, NumberMappingEntry::mapped(notes)},
                                        {3,
                                            NumberMappingEntry::unavailable(
                                                NumberMappingProblem::invalidDockEntry(QStringLiteral("bad")))}},
                           {broken, wide}),
            {QStringLiteral("com.example.Mail"), QStringLiteral("com.example.Gone")}, icons);
        // Offscreen, a forced scheme and a system one both render; the test
        // of the system theme sets the application palette.
        panel.setContentSize(KeyboardHUDLayout::panelContentSize(GetParam().size));
        view = panel.view();
    }

    QImage render() const
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground, so only what the view and its children paint
        // lands on the transparent fill.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QRect slotOf(const HUDKey& key, QRectF (KeyboardHUDKeyView::*part)() const) const
    {
        const KeyboardHUDKeyView* keyView = view->keyView(key);
        // Part rectangles are local to the key, so they are shifted by the key's top-left;
        // toAlignedRect rounds outward to whole pixels.
        return (keyView->*part)().translated(keyView->keyFrame().topLeft()).toAlignedRect();
    }

    FakeIconProvider icons;
    std::shared_ptr<KeyboardHUDViewModel> model;
    SystemKeyboardHUDPanel panel;
    KeyboardHUDView* view = nullptr;
};

TEST_P(KeyboardHUDRenderTest, DrawsIconsMarksAndDotsWhereTheKeysAre)
{
    const QImage image = render();
    // keepRender stores the image under a name for each case, such as hud-large_dark.
    keepRender(image, QStringLiteral("hud-%1").arg(QString::fromUtf8(GetParam().name)));

    const auto isRed = [](QColor color) { return near(color, kRed); };
    const auto isOrange = [](QColor color) { return near(color, KeyboardHUDKeyView::problemMarkColor()); };
    // The running dot gets a wider tolerance of 30.
    const auto isGreen = [](QColor color) { return near(color, KeyboardHUDKeyView::runningDotColor(), 30); };
    const auto iconSlot = &KeyboardHUDKeyView::iconSlot;
    const HUDKey one = HUDKey::number(1);
    const HUDKey two = HUDKey::number(2);
    const HUDKey three = HUDKey::number(3);
    const HUDKey m = HUDKey::letter(QLatin1Char('M'));

    // The icon fills its slot; nowhere else is it drawn.
    const QRect oneSlot = slotOf(one, iconSlot);
    // More than 80% of the slot's pixels must be red.
    EXPECT_GT(countPixels(image, oneSlot, isRed), oneSlot.width() * oneSlot.height() * 8 / 10);
    EXPECT_EQ(countPixels(image, slotOf(two, iconSlot), isRed), 0);
    // The wide icon keeps its aspect: a band through the middle of the slot.
    const QRect wSlot = slotOf(HUDKey::letter(QLatin1Char('W')), iconSlot);
    const auto isBlue = [](QColor color) { return near(color, QColor(30, 60, 220)); };
    EXPECT_GT(countPixels(image, QRect(wSlot.x(), wSlot.center().y() - 2, wSlot.width(), 4), isBlue), 0);
    // The top fifth of the slot must hold no blue, so the 4:1 image was not stretched to fill the
    // slot.
    EXPECT_EQ(countPixels(image, QRect(wSlot.x(), wSlot.y(), wSlot.width(), wSlot.height() / 5), isBlue), 0);

    // The placeholder draws something, the problem marks are orange.
    // (Inside the slots, clear of the key's outline along the top.)
    const QRect twoSlot = slotOf(two, iconSlot).adjusted(3, 3, -3, -3);
    const QRect sixSlot = slotOf(HUDKey::number(6), iconSlot).adjusted(3, 3, -3, -3);
    // Key 6 is unmapped, so its slot gives the plain key background; the 3-point inset keeps the
    // outline out of both samples.
    const QColor background = image.pixelColor(sixSlot.center());
    // The placeholder on 2 must differ from that background in more than 20 pixels, while 6
    // matches it everywhere within 6.
    EXPECT_GT(countPixels(image, twoSlot, [&](QColor color) { return !near(color, background, 6); }), 20);
    EXPECT_EQ(countPixels(image, sixSlot, [&](QColor color) { return !near(color, background, 6); }), 0);
    // Key 3 (invalid dock entry) and M (application not found) each show more than 50 orange
    // pixels.
    EXPECT_GT(countPixels(image, slotOf(three, iconSlot), isOrange), 50);
    EXPECT_GT(countPixels(image, slotOf(m, iconSlot), isOrange), 50);

    // Running dots: Mail's key and the broken letter whose application runs.
    EXPECT_GT(countPixels(image, slotOf(one, &KeyboardHUDKeyView::runningDotRect), isGreen), 3);
    EXPECT_GT(countPixels(image, slotOf(m, &KeyboardHUDKeyView::runningDotRect), isGreen), 3);
    // Notes is not in the running list, so key 2 has no green.
    EXPECT_EQ(countPixels(image, slotOf(two, &KeyboardHUDKeyView::runningDotRect), isGreen), 0);
}

TEST_P(KeyboardHUDRenderTest, EveryLabelFitsItsKey)
{
    for (const KeyboardHUDKeyView* keyView : view->keyViews()) {
        const QString label = keyView->presentation().label;
        SCOPED_TRACE(label.toStdString());
        const QRectF slot = keyView->labelSlot();
        // tightBoundingRect measures the inked glyphs, not the line height or advance.
        const QRectF text = QFontMetricsF(keyView->labelFont()).tightBoundingRect(label);
        EXPECT_LE(text.width(), slot.width());
        EXPECT_LE(text.height(), slot.height());
        // The label slot lies inside the key.
        EXPECT_TRUE(QRectF(QPointF(0, 0), keyView->keyFrame().size()).contains(slot));
    }
}

TEST_P(KeyboardHUDRenderTest, KeysAndTheGearSpeakTheirTexts)
{
    QAccessibleInterface* mail = QAccessible::queryAccessibleInterface(view->keyView(HUDKey::number(1)));
    ASSERT_NE(mail, nullptr);
    // The name joins the key, the application and its state; M's text uses the mapping's name
    // Gone, then the problem, then running.
    EXPECT_EQ(mail->text(QAccessible::Name), QStringLiteral("1, bound to Mail, running"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(view->keyView(HUDKey::letter(QLatin1Char('M'))))->text(QAccessible::Name),
        QStringLiteral("M, Gone, invalid mapping, running"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(view->keyView(HUDKey::letter(QLatin1Char('Q'))))->text(QAccessible::Name),
        QStringLiteral("Q, unbound"));
    QAccessibleInterface* gear = QAccessible::queryAccessibleInterface(view->gearButton());
    EXPECT_EQ(gear->text(QAccessible::Name), QStringLiteral("Open Vexlin Settings"));
    // The gear also reports the Button role.
    EXPECT_EQ(gear->role(), QAccessible::Button);
}

// Four cases cover all three sizes and both forced themes.
INSTANTIATE_TEST_SUITE_P(SizesAndThemes, KeyboardHUDRenderTest,
    ::testing::Values(RenderCase{"small_light", HUDSizePreference::small, HUDThemePreference::light},
        RenderCase{"standard_dark", HUDSizePreference::standard, HUDThemePreference::dark},
        RenderCase{"large_light", HUDSizePreference::large, HUDThemePreference::light},
        RenderCase{"large_dark", HUDSizePreference::large, HUDThemePreference::dark}),
    [](const auto& instance) { return std::string(instance.param.name); });

double lightness(const QImage& image, QPoint point)
{
    // HSL lightness, from 0 to 1.
    return image.pixelColor(point).lightnessF();
}

TEST(KeyboardHUDThemeTest, SystemThemeFollowsTheDesktopAndForcedThemesIgnoreIt)
{
    // The application palette is global, so it is saved here and put back at the end for the tests
    // that follow.
    const QPalette original = QApplication::palette();
    auto model = std::make_shared<KeyboardHUDViewModel>(HUDSizePreference::small, HUDThemePreference::system);
    KeyboardHUDView view(model);
    view.resize(820, 390);
    const QPoint cardSpot(60, 30); // inside the card, above the keys
    const auto render = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Only the Window colour changes; under the system theme a dark one gives a dark text scheme
    // with no preferred scheme forced.
    QApplication::setPalette(dark);
    EXPECT_EQ(view.palette().primaryTextScheme, ColorScheme::dark);
    EXPECT_EQ(view.palette().preferredColorScheme, std::nullopt);
    const double darkCard = lightness(render(), cardSpot);

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    EXPECT_EQ(view.palette().primaryTextScheme, ColorScheme::light);
    // The spot on the card must grow lighter by more than 0.3 once the desktop turns light.
    EXPECT_GT(lightness(render(), cardSpot), darkCard + 0.3);

    // A forced light theme under a dark desktop stays light.
    QApplication::setPalette(dark);
    // The forced theme ignores the dark palette that is still set.
    model->setHudTheme(HUDThemePreference::light);
    EXPECT_EQ(view.palette().primaryTextScheme, ColorScheme::light);
    EXPECT_EQ(view.palette().keyFillOpacity, 0.82);
    // Restores the palette the test started with.
    QApplication::setPalette(original);
}

// The card's backdrop and the gear are drawn once and copied on later paints;
// whatever they depend on draws them again, exactly as a view made with that
// setting does.
TEST(KeyboardHUDBackdropTest, IsDrawnOnceAndAgainForEveryChangeItDependsOn)
{
    // Each case starts from these defaults and changes only the fields its lambda sets.
    struct Setting {
        HUDSizePreference size = HUDSizePreference::small;
        HUDThemePreference theme = HUDThemePreference::light;
        std::optional<ColorScheme> appearance;
        bool opaque = false;
        QSize extent{820, 390};
    };
    const auto render = [](KeyboardHUDView& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Every field is applied on each call, so the unchanged ones are set again each time.
    const auto apply = [](KeyboardHUDView& view, const Setting& setting) {
        view.model()->setHudSize(setting.size);
        view.model()->setHudTheme(setting.theme);
        view.setAppearance(setting.appearance);
        view.setOpaqueBackdrop(setting.opaque);
        view.resize(setting.extent);
    };
    const struct {
        const char* name;
        std::function<void(Setting&)> change;
    } cases[] = {
        {"theme", [](Setting& s) { s.theme = HUDThemePreference::dark; }},
        {"forced appearance",
            [](Setting& s) {
                s.theme = HUDThemePreference::system;
                s.appearance = ColorScheme::dark;
            }},
        {"size and scale",
            [](Setting& s) {
                s.size = HUDSizePreference::large;
                s.extent = KeyboardHUDLayout::panelContentSize(HUDSizePreference::large).toSize();
            }},
        {"extent alone", [](Setting& s) { s.extent = QSize(900, 420); }},
        {"opaque backdrop", [](Setting& s) { s.opaque = true; }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh view for each case, so every case starts from the same defaults.
        Setting setting;
        KeyboardHUDView view(std::make_shared<KeyboardHUDViewModel>(setting.size, setting.theme));
        apply(view, setting);
        const QImage first = render(view);
        const int drawn = view.backdropDrawCount();
        // The second render must match pixel for pixel without drawing the backdrop again.
        EXPECT_TRUE(render(view) == first);
        EXPECT_EQ(view.backdropDrawCount(), drawn) << "an unchanged backdrop is copied";

        testCase.change(setting);
        apply(view, setting);
        KeyboardHUDView fresh(std::make_shared<KeyboardHUDViewModel>(setting.size, setting.theme));
        apply(fresh, setting);
        const QImage changed = render(view);
        // Exactly one more backdrop draw, even though apply set every field again.
        EXPECT_EQ(view.backdropDrawCount(), drawn + 1);
        EXPECT_FALSE(changed == first);
        // The cached view must match a fresh view built with the new setting.
        EXPECT_TRUE(changed == render(fresh)) << "the view draws what a view made with the new setting draws";
    }
}

TEST(KeyboardHUDThemeTest, PaletteColumns)
{
    // System theme on a dark desktop: a black panel base at 0.72, key fill at 0.15 and no forced
    // appearance.
    const auto dark = KeyboardHUDPalette::make(HUDThemePreference::system, ColorScheme::dark);
    EXPECT_EQ(dark.panelBase, KeyboardHUDPaletteColor::black);
    EXPECT_EQ(dark.panelBaseOpacity, 0.72);
    EXPECT_EQ(dark.keyFillOpacity, 0.15);
    EXPECT_EQ(dark.appearance, std::nullopt);
    // A forced dark theme overrides a light desktop in the text scheme, the preferred scheme and
    // the appearance.
    const auto forced = KeyboardHUDPalette::make(HUDThemePreference::dark, ColorScheme::light);
    EXPECT_EQ(forced.primaryTextScheme, ColorScheme::dark);
    EXPECT_EQ(forced.preferredColorScheme, ColorScheme::dark);
    EXPECT_EQ(forced.appearance, ColorScheme::dark);
    const auto light = KeyboardHUDPalette::make(HUDThemePreference::light, ColorScheme::dark);
    // Forced light uses 0.48 for unbound keys and a black panel border.
    EXPECT_EQ(light.unboundKeyFillOpacity, 0.48);
    EXPECT_EQ(light.panelBorder, KeyboardHUDPaletteColor::black);
}

} // namespace
