#include "platform/linux/x11/QtDisplayLossWarning.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::platform;

namespace {

Q_LOGGING_CATEGORY(lcOther, "com.example.Other")

} // namespace

TEST(QtDisplayLossWarning, QtsWarningOfABrokenConnectionIsHeardBeforeItGoesOn)
{
    int heard = 0;
    ObservationTokenPtr token = QtDisplayLossWarning::observe([&] { ++heard; });

    // Both of Qt's wordings, from its event loop and from Xlib.
    qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(QtDisplayLossWarning::isDisplayLossWarning(
        "default", QStringLiteral("The X11 connection broke: I/O error (code 1)")));

    // Told once; other warnings, and the same words in a category of ours,
    // tell nothing.
    token = QtDisplayLossWarning::observe([&] { ++heard; });
    qWarning("Something else broke.");
    qCWarning(lcOther, "The X11 connection broke, says a test.");
    EXPECT_EQ(heard, 1);
    token->cancel();
    qWarning("The X11 connection broke (error %d). Did the X11 server die?", 1);
    EXPECT_EQ(heard, 1);
}
