#include "input/EventTapPermission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlin;

namespace {

struct RecordedEnvironment {
    bool accessibility = false;
    bool inputMonitoring = false;
    std::vector<std::string> calls;

    SystemEventTapPermission permission()
    {
        return SystemEventTapPermission(SystemEventTapPermission::Environment{
            [this] {
                calls.push_back("read accessibility");
                return accessibility;
            },
            [this] {
                calls.push_back("read input monitoring");
                return inputMonitoring;
            },
            [this] { calls.push_back("request accessibility"); },
            [this] { calls.push_back("request input monitoring"); },
        });
    }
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
        RecordedEnvironment environment{row.accessibility, row.inputMonitoring, {}};
        SystemEventTapPermission permission = environment.permission();

        const EventTapPermissionStatus status = permission.requestMissingPermissions();
        EXPECT_EQ(status, (EventTapPermissionStatus{row.accessibility, row.inputMonitoring}));
        Calls requests;
        for (const std::string& call : environment.calls) {
            if (call.starts_with("request")) {
                requests.push_back(call);
            }
        }
        EXPECT_EQ(requests, row.requested);
    }
}

TEST(SystemEventTapPermission, ReadsAccessibilityFirstAndNeverPrompts)
{
    RecordedEnvironment environment;
    environment.permission().currentStatus();
    EXPECT_EQ(environment.calls, (Calls{"read accessibility", "read input monitoring"}));
}

TEST(EventTapPermissionStatus, EqualExactlyWhenBothFlagsAre)
{
    EXPECT_EQ((EventTapPermissionStatus{true, false}), (EventTapPermissionStatus{true, false}));
    EXPECT_NE((EventTapPermissionStatus{true, false}), (EventTapPermissionStatus{false, true}));
    EXPECT_NE((EventTapPermissionStatus{true, true}), (EventTapPermissionStatus{true, false}));
}
