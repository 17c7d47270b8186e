/*
 * Checks the alert that explains what enabling the keyboard HUD needs. The tests cover its text,
 * its two buttons with Continue as default and Cancel as escape, and that confirmEnable returns
 * true only when Continue is clicked. Each case gives the explainer a function that answers the
 * alert in place of a user.
 */
#include "shell/AlertHUDEnableExplainer.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Finds a button by its visible text. It returns null when none matches, so a wrong title fails
// the default and escape checks.
QAbstractButton* buttonTitled(QMessageBox& alert, const QString& title)
{
    for (QAbstractButton* button : alert.buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

TEST(AlertHUDEnableExplainer, TheAlertExplainsWhatTheHUDNeeds)
{
    const auto alert = AlertHUDEnableExplainer::makeAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Enable the Keyboard HUD?"));
    EXPECT_TRUE(alert->informativeText().startsWith(
        QStringLiteral("The keyboard HUD needs an X server with XInput 2.1 and XKB.")));
    EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("or continuous key streams.")));
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->defaultButton(), buttonTitled(*alert, QStringLiteral("Continue")));
    EXPECT_EQ(alert->escapeButton(), buttonTitled(*alert, QStringLiteral("Cancel")));
}

TEST(AlertHUDEnableExplainer, OnlyContinueAgrees)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        bool agreed;
    };
    // Four ways to dismiss the alert, including reject() with no button pressed; only Continue
    // agrees.
    const Case cases[] = {
        {"Continue", [](QMessageBox& alert) { buttonTitled(alert, QStringLiteral("Continue"))->click(); }, true},
        {"Cancel", [](QMessageBox& alert) { buttonTitled(alert, QStringLiteral("Cancel"))->click(); }, false},
        {"Escape", [](QMessageBox& alert) { alert.escapeButton()->click(); }, false},
        {"closed without an answer", [](QMessageBox& alert) { alert.reject(); }, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh explainer per case keeps one answer from carrying over to the next.
        AlertHUDEnableExplainer explainer(row.answer);
        EXPECT_EQ(explainer.confirmEnable(), row.agreed);
    }
}
