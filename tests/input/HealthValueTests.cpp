/*
 * Checks that the input layer's health and error values describe themselves and compare by value.
 * The first test runs a table of digit hot key errors through both description() and what() and
 * requires the same text from each, so the message an exception carries matches the one shown to
 * the user. The other two tests check that HUDHealth and OptionDigitHotKeyHealth are equal only
 * when both the case and the value it carries match.
 */
#include "input/HUDHealth.h"
#include "input/HUDKeyboardAction.h"
#include "input/HUDPresentationMeasuring.h"
#include "input/KeyboardHUDRouting.h"
#include "input/OptionDigitHotKeyHealth.h"
#include "input/ShortcutAnimationPresenting.h"
#include "input/ShortcutDiagnostics.h"
#include "platform/HotKeyCenter.h"

#include <gtest/gtest.h>

using namespace vexlin;

// Each row pairs an error with its full expected sentence. The control modifier prints as Ctrl and
// option as Alt, and the digit appears only in registration errors.
TEST(OptionDigitHotKeyError, DescriptionsNameTheKeyAndTheXServersReason)
{
    using platform::HotKeyRefusal;
    // These short aliases keep the table rows readable; the preference decides which modifier name
    // the text uses.
    const auto option = ActivationModifierPreference::option;
    const auto control = ActivationModifierPreference::control;
    struct Case {
        const char* name;
        OptionDigitHotKeyError error;
        QString expected;
    };
    // Held-elsewhere gets its own explanation, and other refusals show their numeric code. A
    // missing session gives one identical sentence whether it came from registering a key or from
    // installing the handler. An unexpected error passes its text through unchanged.
    const Case cases[] = {
        {"another program holds the key",
            OptionDigitHotKeyError::registerFailed(control, 1, HotKeyRefusal::heldElsewhere()),
            QStringLiteral("Ctrl+1 is held by another program, and the X server gives a key combination to one "
                           "program only.")},
        {"any other X error, without grouping",
            OptionDigitHotKeyError::registerFailed(option, 6, HotKeyRefusal::refused(1234)),
            QStringLiteral("Unable to register Alt+6: the X server refused the key grab (X error 1234).")},
        {"no X server to register with", OptionDigitHotKeyError::registerFailed(option, 2, HotKeyRefusal::noSession()),
            QStringLiteral("The digit shortcuts cannot be set up: Vexlin has no working connection to the X server.")},
        {"no X server to listen on", OptionDigitHotKeyError::installHandler(HotKeyRefusal::noSession()),
            QStringLiteral("The digit shortcuts cannot be set up: Vexlin has no working connection to the X server.")},
        {"handler refused", OptionDigitHotKeyError::installHandler(HotKeyRefusal::refused(-123456)),
            QStringLiteral("Unable to install the digit shortcut handler (error -123456).")},
        {"unexpected", OptionDigitHotKeyError::unexpected(QStringLiteral("Out of hot keys")),
            QStringLiteral("Out of hot keys")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.description(), row.expected);
        // what() returns a std::string, so converting it back and comparing shows that the
        // exception's text and the description are the same string.
        EXPECT_EQ(QString::fromStdString(row.error.what()), row.expected);
    }
}

TEST(HUDHealth, ComparesByCaseAndPayload)
{
    // needsPermission carries a pair of flags that are compared in order, so swapping them makes
    // the values unequal.
    const auto accessibilityMissing = HUDHealth::needsPermission({false, true});
    EXPECT_EQ(accessibilityMissing, HUDHealth::needsPermission({false, true}));
    EXPECT_NE(accessibilityMissing, HUDHealth::needsPermission({true, false}));
    // Two runtime tap failures are equal only when their reasons match: two repeatedDisable values
    // are equal, but repeatedDisable and disabledByUserInput are not.
    EXPECT_EQ(HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::repeatedDisable)),
        HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::repeatedDisable)));
    EXPECT_NE(HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::repeatedDisable)),
        HUDHealth::tapFailure(HUDTapFailure::runtime(GlobalKeyboardEventTapFailure::disabledByUserInput)));
    // These two creation errors differ only in the event source's refusal reason, which the
    // comparisons below show is part of equality.
    const auto noRawKeys = GlobalKeyboardEventTapError::creationFailed(platform::KeyboardEventSourceRefusal::noRawKeys);
    const auto noSession = GlobalKeyboardEventTapError::creationFailed(platform::KeyboardEventSourceRefusal::noSession);
    // Different failure cases stay unequal even when the unexpected case carries only an empty
    // text.
    EXPECT_NE(HUDHealth::tapFailure(HUDTapFailure::creationFailed(noRawKeys)),
        HUDHealth::tapFailure(HUDTapFailure::unexpected(QString())));
    EXPECT_EQ(HUDHealth::tapFailure(HUDTapFailure::creationFailed(noRawKeys)),
        HUDHealth::tapFailure(HUDTapFailure::creationFailed(noRawKeys)));
    EXPECT_NE(HUDHealth::tapFailure(HUDTapFailure::creationFailed(noRawKeys)),
        HUDHealth::tapFailure(HUDTapFailure::creationFailed(noSession)));
    // Cases without a payload are told apart by their kind alone.
    EXPECT_NE(HUDHealth::disabled(), HUDHealth::ready());
    EXPECT_EQ(HUDHealth::ready().kind(), HUDHealth::Kind::ready);
    EXPECT_EQ(accessibilityMissing.kind(), HUDHealth::Kind::needsPermission);
}

TEST(OptionDigitHotKeyHealth, ComparesTheCarriedError)
{
    // Builds a registration failure that differs only in its digit, so the comparisons isolate
    // that one field.
    const auto failed = [](int digit) {
        return OptionDigitHotKeyHealth::registrationFailed(OptionDigitHotKeyError::registerFailed(
            ActivationModifierPreference::option, digit, platform::HotKeyRefusal::heldElsewhere()));
    };
    EXPECT_EQ(failed(6), failed(6));
    // A different digit inside the carried error is enough to make the health values unequal.
    EXPECT_NE(failed(6), failed(7));
    EXPECT_NE(OptionDigitHotKeyHealth::notStarted(), OptionDigitHotKeyHealth::ready());
}
