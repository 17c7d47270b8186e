/*
 * Checks that X11WindowPresentation follows whoever owns the screen's _NET_WM_CM_S selection,
 * which the test claims and releases with a window of its own. It also checks that
 * whenFrameCommitted calls back only later, never within the call itself, and only after the
 * server holds the painted frame. The test confirms the frame by reading a pixel of the root
 * window through the desktop's separate connection.
 */
#include "foundation/QtMainQueue.h"
#include "platform/linux/x11/X11WindowPresentation.h"
#include "x11/support/X11ClientsTest.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

using namespace vexlin;
using namespace vexlin::testing;
using platform::X11WindowPresentation;

namespace {

class X11WindowPresentationTest : public X11ClientsTest {
protected:
    // What a compositor does to announce itself: own the screen's
    // _NET_WM_CM_S selection with a window of its own.
    xcb_window_t startCompositor()
    {
        platform::XConnection& x = desktop->connection();
        const xcb_window_t owner = xcb_generate_id(x.connection());
        // An input-only 1×1 window at -1,-1 draws nothing, and it only has to exist so that it can
        // own the selection.
        xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, owner, x.rootWindow(), -1, -1, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(
            x.connection(), owner, x.atom("_NET_WM_CM_S" + std::to_string(x.screenNumber())), XCB_CURRENT_TIME);
        x.flush();
        return owner;
    }

    void stopCompositor(xcb_window_t owner)
    {
        // Destroying the window that owns the selection gives the selection up, which is how the
        // fake compositor stops.
        xcb_destroy_window(desktop->connection().connection(), owner);
        desktop->connection().flush();
    }

    std::shared_ptr<QtMainQueue> queue = std::make_shared<QtMainQueue>();
};

TEST_F(X11WindowPresentationTest, FollowsTheCompositorSelection)
{
    const auto presentation = X11WindowPresentation::create(connection, queue);
    EXPECT_FALSE(presentation->isCompositing());

    const xcb_window_t owner = startCompositor();
    // The change of owner reaches the presentation as an event, so the test polls instead of
    // checking once.
    EXPECT_TRUE(waitUntil([&] { return presentation->isCompositing(); }));
    // One made while a compositor runs knows it at once.
    EXPECT_TRUE(X11WindowPresentation::create(connection, queue)->isCompositing());

    stopCompositor(owner);
    EXPECT_TRUE(waitUntil([&] { return !presentation->isCompositing(); }));
}

// One colour, unmanaged, at a known place.
class SolidWindow final : public QWidget {
public:
    SolidWindow()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        setGeometry(40, 40, 64, 64);
    }

    std::function<void()> onPainted;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(255, 0, 0));
        if (onPainted) {
            onPainted();
        }
    }
};

TEST_F(X11WindowPresentationTest, AFrameIsCommittedOnceTheServerHasDrawnIt)
{
    const auto presentation = X11WindowPresentation::create(connection, queue);
    SolidWindow window;
    int committed = 0;
    bool committedWithinTheCall = false;
    uint32_t pixelAtCommit = 0;
    bool asked = false;
    window.onPainted = [&] {
        // Only the first paint asks for a commit, so any later repaint cannot add a second
        // callback.
        if (std::exchange(asked, true)) {
            return;
        }
        presentation->whenFrameCommitted(window.windowHandle(), [&] {
            ++committed;
            // Read back through another client: the server has the frame.
            xcb_connection_t* c = desktop->connection().connection();
            xcb_get_image_reply_t* image = xcb_get_image_reply(c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, desktop->connection().rootWindow(), 72, 72, 1, 1, ~0u),
                nullptr);
            if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
                std::memcpy(&pixelAtCommit, xcb_get_image_data(image), 4);
            }
            std::free(image);
        });
        // Records whether the callback had already run before whenFrameCommitted returned, which
        // must not happen.
        committedWithinTheCall = committed > 0;
    };
    window.show();
    ASSERT_TRUE(waitUntil([&] { return committed == 1; }));
    EXPECT_FALSE(committedWithinTheCall);
    // The top byte is masked off, and the remaining bytes must be the pure red the window painted.
    EXPECT_EQ(pixelAtCommit & 0xffffff, 0xff0000u);
}

} // namespace
