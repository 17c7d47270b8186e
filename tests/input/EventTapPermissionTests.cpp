/*
 * Tests SystemEventTapPermission against a platform::InputPermissions double that logs each read
 * and each request in call order. The first test checks that requestMissingPermissions prompts
 * only for what is false, accessibility before input monitoring, and returns the grants as they
 * were read. The second checks that currentStatus reads both values, accessibility first, and
 * prompts for nothing.
 */
#include "input/EventTapPermission.h"

#include "platform/InputPermissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlin;

namespace {

// The platform's permissions, recording every call.
class RecordedPermissions final : public platform::InputPermissions {
public:
    // Both grants default to false, so a default-built double reports nothing granted.
    explicit RecordedPermissions(bool trusted = false, bool listening = false)
        : accessibility(trusted)
        , inputMonitoring(listening)
    {
    }

    bool accessibilityTrusted() override
    {
        calls.push_back("read accessibility");
        return accessibility;
    }
    bool inputMonitoringGranted() override
    {
        calls.push_back("read input monitoring");
        return inputMonitoring;
    }
    void requestAccessibility() override { calls.push_back("request accessibility"); }
    void requestInputMonitoring() override { calls.push_back("request input monitoring"); }

    bool accessibility;
    bool inputMonitoring;
    // The test keeps the same shared_ptr it hands to SystemEventTapPermission, so it can read this
    // log after the call.
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

} // namespace

TEST(SystemEventTapPermission, RequestsOnlyWhatIsMissing)
{
    struct Case {
        const char* name;
        bool accessibility;
        bool inputMonitoring;
        Calls requested;
    };
    const Case cases[] = {
        {"both granted", true, true, {}},
        {"input monitoring missing", true, false, {"request input monitoring"}},
        {"accessibility missing", false, true, {"request accessibility"}},
        {"both missing: accessibility first", false, false, {"request accessibility", "request input monitoring"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto permissions = std::make_shared<RecordedPermissions>(row.accessibility, row.inputMonitoring);
        SystemEventTapPermission permission(permissions);

        const EventTapPermissionStatus status = permission.requestMissingPermissions();
        // The double's requests never change its flags, so the returned status must equal the
        // row's grants, i.e. what was read before prompting.
        EXPECT_EQ(status, (EventTapPermissionStatus{row.accessibility, row.inputMonitoring}));
        Calls requests;
        // Reads are filtered out, so each row compares only the prompts and their order, which is
        // the point of the row.
        for (const std::string& call : permissions->calls) {
            if (call.starts_with("request")) {
                requests.push_back(call);
            }
        }
        EXPECT_EQ(requests, row.requested);
    }
}

TEST(SystemEventTapPermission, ReadsAccessibilityFirstAndNeverPrompts)
{
    const auto permissions = std::make_shared<RecordedPermissions>();
    SystemEventTapPermission(permissions).currentStatus();
    // Exact equality here also proves that no request entry was logged.
    EXPECT_EQ(permissions->calls, (Calls{"read accessibility", "read input monitoring"}));
}
