/*
 * Tests the menu bar status item presenter and the image provider that draws its icon.
 * FakeStatusBar hands out items that write into a shared Drawn record, which outlives the item, so
 * a test can still read what was drawn and whether the item was destroyed. PresenterFixture
 * connects the fake bar, a store, a manually run main queue and a provider built from a square
 * template. A store publication reaches the item only when the queue is run. The provider test
 * reads pixel alpha at point positions scaled by 1 and 2.
 */
#include "shell/MenuBarStatusItemPresenter.h"
#include "shell/SystemMenuBarStatusImageProvider.h"

#include "foundation/ManualMainQueue.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Records what the presenter draws on its items.
class FakeStatusBar final : public MenuBarStatusBar {
public:
    // The fake and the item it made share this record. Because of that it survives the item, and
    // destruction shows up only as alive turning false.
    struct Drawn {
        bool hasImage = false;
        QString title;
        QString accessibilityLabel;
        bool alive = true;
        // Every label is kept, not just the last, so a test can see that each publication was
        // drawn in full and none was merged into another.
        std::vector<QString> labels; // every label drawn, in order
    };

    class Item final : public MenuBarStatusItem {
    public:
        explicit Item(std::shared_ptr<Drawn> drawn)
            : drawn_(std::move(drawn))
        {
        }
        // Destroying the item is how a test sees that the presenter took the item away.
        ~Item() override { drawn_->alive = false; }
        // Only whether a non-null icon arrived is recorded, not its pixels.
        void setImage(const QIcon& image) override { drawn_->hasImage = !image.isNull(); }
        void setTitle(const QString& title) override { drawn_->title = title; }
        void setAccessibilityLabel(const QString& label) override
        {
            drawn_->accessibilityLabel = label;
            drawn_->labels.push_back(label);
        }
        // The item owns the menu. The raw pointer from menu() stays valid only while the item
        // lives.
        void setMenu(std::unique_ptr<QMenu> menu) override { menu_ = std::move(menu); }
        QMenu* menu() const override { return menu_.get(); }

    private:
        std::shared_ptr<Drawn> drawn_;
        std::unique_ptr<QMenu> menu_;
    };

    // Each call records the autosave name and a fresh Drawn. Counting items therefore shows
    // whether install made a second status item.
    std::unique_ptr<MenuBarStatusItem> makeStatusItem(const QString& autosaveName) override
    {
        names.push_back(autosaveName);
        items.push_back(std::make_shared<Drawn>());
        return std::make_unique<Item>(items.back());
    }

    std::vector<QString> names;
    std::vector<std::shared_ptr<Drawn>> items;
};

// A template icon: a filled 16-point square.
std::optional<QImage> squareTemplate()
{
    // 32 by 32 pixels at a device pixel ratio of 2 is a 16 by 16 point image, filled opaque black.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    image.setDevicePixelRatio(2);
    return image;
}

struct PresenterFixture {
    std::shared_ptr<FakeStatusBar> statusBar = std::make_shared<FakeStatusBar>();
    std::shared_ptr<MenuBarExtraStore> store = std::make_shared<MenuBarExtraStore>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<MenuBarStatusItemPresenter> presenter = MenuBarStatusItemPresenter::create(
        statusBar, store, std::make_shared<SystemMenuBarStatusImageProvider>(squareTemplate), queue);

    // Reads the most recently made item. Install must have run first, because back() on an empty
    // vector is undefined.
    const FakeStatusBar::Drawn& drawn() const { return *statusBar->items.back(); }
    QMenu* menu() const { return presenter->statusItem()->menu(); }
};

MenuBarPresentation presentation(
    MenuBarIconState state, const QString& label, std::vector<MenuBarItemPresentation> items)
{
    MenuBarPresentation result;
    result.iconState = state;
    result.accessibilityDescription = label;
    result.items = std::move(items);
    return result;
}

// qAlpha takes the alpha channel of the pixel, 0 for clear through 255 for solid.
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

// With nothing published, install draws an image, no title, the label "Vexlin" and an empty menu,
// all before the queue runs.
TEST(MenuBarStatusItemPresenter, ANeverPublishedStoreDrawsThePlainIconAndAnEmptyMenu)
{
    PresenterFixture fixture;
    fixture.presenter->install();
    ASSERT_EQ(fixture.statusBar->names, std::vector<QString>{QStringLiteral("com.plumfern.Vexlin.statusItem")});
    EXPECT_TRUE(fixture.drawn().hasImage);
    EXPECT_TRUE(fixture.drawn().title.isEmpty());
    EXPECT_EQ(fixture.drawn().accessibilityLabel, QStringLiteral("Vexlin"));
    ASSERT_NE(fixture.menu(), nullptr);
    EXPECT_TRUE(fixture.menu()->actions().isEmpty());

    fixture.presenter->install();
    EXPECT_EQ(fixture.statusBar->items.size(), 1U) << "a second install changes nothing";
}

TEST(MenuBarStatusItemPresenter, PresentationsAreDrawnOnALaterTurnEachInFull)
{
    PresenterFixture fixture;
    fixture.presenter->install();
    // Two publications in a row. Neither is drawn inside publish; both wait on the queue.
    fixture.store->publish(presentation(MenuBarIconState::attention, QStringLiteral("first"), {}));
    fixture.store->publish(presentation(MenuBarIconState::normal, QStringLiteral("second"), {}));
    EXPECT_EQ(fixture.drawn().accessibilityLabel, QStringLiteral("Vexlin")) << "not inside publish";

    // Draining the queue draws both in order after the install label, so labels holds three
    // entries.
    fixture.queue->runUntilIdle();
    EXPECT_EQ(fixture.drawn().labels,
        (std::vector<QString>{QStringLiteral("Vexlin"), QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(MenuBarStatusItemPresenter, TheMenuFollowsTheRowsAndHandsCommandsBack)
{
    PresenterFixture fixture;
    std::vector<MenuBarCommand> handled;
    fixture.store->setCommandHandler([&handled](const MenuBarCommand& command) { handled.push_back(command); });
    // The publication comes before install, so install draws the store's current presentation at
    // once; the menu is read without running the queue.
    fixture.store->publish(presentation(MenuBarIconState::normal, QStringLiteral("Vexlin"),
        {MenuBarItemPresentation::line(QStringLiteral("Keyboard HUD: Ready")),
            MenuBarItemPresentation::item(QStringLiteral("Retry Keyboard HUD"), MenuBarCommand::retryHUD()),
            MenuBarItemPresentation::separator(),
            MenuBarItemPresentation::item(QStringLiteral("Settings…"), MenuBarCommand::showSettings()),
            MenuBarItemPresentation::separator(),
            MenuBarItemPresentation::item(QStringLiteral("Quit Vexlin"), MenuBarCommand::quit())}));
    fixture.presenter->install();

    const QList<QAction*> actions = fixture.menu()->actions();
    ASSERT_EQ(actions.size(), 6);
    struct Expected {
        QString title;
        bool separator;
        bool enabled;
        QKeySequence shortcut;
    };
    // The information line is the only disabled row. Separators report enabled, and only Settings
    // and Quit carry shortcuts, Ctrl+Comma and Ctrl+Q.
    const Expected expected[] = {
        {QStringLiteral("Keyboard HUD: Ready"), false, false, {}},
        {QStringLiteral("Retry Keyboard HUD"), false, true, {}},
        {QString(), true, true, {}},
        {QStringLiteral("Settings…"), false, true, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {QString(), true, true, {}},
        {QStringLiteral("Quit Vexlin"), false, true, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (int index = 0; index < actions.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(actions[index]->text(), expected[index].title);
        EXPECT_EQ(actions[index]->isSeparator(), expected[index].separator);
        EXPECT_EQ(actions[index]->isEnabled(), expected[index].enabled);
        EXPECT_EQ(actions[index]->shortcut(), expected[index].shortcut);
    }

    actions[0]->trigger(); // an information line does nothing
    // Rows 1 and 5 hand their commands to the store's handler in the order triggered.
    actions[1]->trigger();
    actions[5]->trigger();
    EXPECT_EQ(handled, (std::vector<MenuBarCommand>{MenuBarCommand::retryHUD(), MenuBarCommand::quit()}));

    // After the controller stopped, a stale menu's item goes nowhere.
    QAction* stale = actions[3];
    // Resetting the store drops the handler, so the Settings action kept from the old menu reaches
    // nothing and the count stays at 2.
    fixture.store->reset();
    stale->trigger();
    EXPECT_EQ(handled.size(), 2U);
}

TEST(MenuBarStatusItemPresenter, WithoutAnIconTheItemShowsTheModifiersName)
{
    // A missing template and an empty image both count as no icon. The item then shows the text
    // "Alt", and in the attention state that becomes "Alt!".
    for (const bool emptyTemplate : {false, true}) {
        SCOPED_TRACE(emptyTemplate ? "empty template" : "no template");
        PresenterFixture fixture;
        fixture.presenter = MenuBarStatusItemPresenter::create(fixture.statusBar, fixture.store,
            std::make_shared<SystemMenuBarStatusImageProvider>([emptyTemplate]() -> std::optional<QImage> {
                return emptyTemplate ? std::optional<QImage>(QImage()) : std::nullopt;
            }),
            fixture.queue);
        fixture.presenter->install();
        EXPECT_FALSE(fixture.drawn().hasImage);
        EXPECT_EQ(fixture.drawn().title, QStringLiteral("Alt"));
        // render draws synchronously, so the title changes without running the queue.
        fixture.presenter->render(
            presentation(MenuBarIconState::attention, QStringLiteral("Vexlin needs attention"), {}));
        EXPECT_EQ(fixture.drawn().title, QStringLiteral("Alt!"));
    }
}

TEST(MenuBarStatusItemPresenter, RemoveTakesTheItemAwayAndStopsFollowingTheStore)
{
    PresenterFixture fixture;
    fixture.presenter->remove(); // never installed: nothing
    fixture.presenter->install();
    // This publication is still queued when the item is removed. Running the queue afterwards
    // draws nothing, so labels keeps only the install label.
    fixture.store->publish(presentation(MenuBarIconState::attention, QStringLiteral("late"), {}));
    fixture.presenter->remove();
    // A second remove is harmless, as is the remove before any install.
    fixture.presenter->remove();
    EXPECT_FALSE(fixture.drawn().alive);
    EXPECT_FALSE(fixture.presenter->isInstalled());
    fixture.queue->runUntilIdle();
    EXPECT_EQ(fixture.drawn().labels, std::vector<QString>{QStringLiteral("Vexlin")});

    // Releasing an installed presenter removes its item too.
    fixture.presenter->install();
    // Dropping the last reference to an installed presenter destroys its item as well.
    fixture.presenter.reset();
    EXPECT_FALSE(fixture.drawn().alive);
}

TEST(SystemMenuBarStatusImageProvider, TheAttentionBadgeIsCutIntoTheUpperRight)
{
    const QColor tint(0x12, 0x34, 0x56);
    // The tint lambda gives a fixed colour, so the badge's colour can be compared exactly.
    SystemMenuBarStatusImageProvider provider(
        SystemMenuBarStatusImageProvider::defaultTemplateIcon(), [tint] { return tint; });
    const std::optional<QImage> templateImage = SystemMenuBarStatusImageProvider::defaultTemplateIcon()();
    ASSERT_TRUE(templateImage.has_value()) << "the MenuBarIcon resource is missing";

    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const auto plain = provider.drawRepresentation(*templateImage, MenuBarIconState::normal, scale);
        const auto badged = provider.drawRepresentation(*templateImage, MenuBarIconState::attention, scale);
        ASSERT_TRUE(plain && badged);
        // The icon is 18 points square, so it is 18 pixels at scale 1 and 36 at scale 2.
        EXPECT_EQ(plain->size(), QSize(18 * scale, 18 * scale));
        // Converts points to pixels by truncation; at scale 2, at(3.4) is pixel 6 and at(9.6) is
        // pixel 19.
        const auto at = [scale](qreal points) { return static_cast<int>(points * scale); };

        // The disc's middle, left of the exclamation mark: solid only with the badge.
        EXPECT_EQ(alphaAt(*badged, at(12), at(4)), 255);
        EXPECT_EQ(alphaAt(*plain, at(12), at(4)), 0);
        if (scale == 2) {
            // The exclamation mark is cut out of the disc (its bar is 1.6
            // pixels wide here, so no pixel lies wholly inside it).
            EXPECT_LT(alphaAt(*badged, at(14), at(3.4)), 128);
            // The ring around the disc clears the key cap's top edge under it.
            EXPECT_GT(alphaAt(*plain, at(9.6), at(2.6)), 128);
            EXPECT_EQ(alphaAt(*badged, at(9.6), at(2.6)), 0);
        }
        // Away from the badge both are the same.
        EXPECT_EQ(plain->pixel(at(2.2), at(16)), badged->pixel(at(2.2), at(16)));
        // One colour, the panel's.
        const QColor solid = QColor::fromRgba(badged->pixel(at(12), at(4)));
        // Only the RGB parts are compared, so alpha does not affect this check.
        EXPECT_EQ(solid.rgb(), tint.rgb());
    }

    // The finished icon is a mask icon carrying both the 18 and the 36 pixel representations.
    const QIcon icon = provider.image(MenuBarIconState::attention);
    EXPECT_TRUE(icon.isMask());
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(18, 18), QSize(36, 36)}));
}
