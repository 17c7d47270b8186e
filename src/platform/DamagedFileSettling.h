#pragma once

#include "foundation/MainQueue.h"
#include "platform/FileIdentity.h"

#include <optional>

namespace vexlin::platform {

// A file that reads as damaged may be one another program is writing in place
// (an editor, a script that truncates and writes): only one that stays as it
// is a moment later is damaged. Each reader of such a file keeps one of these
// from its first damaged look to the look that decides, and looks again
// kDelay after each damaged look that it is told to.
class DamagedFileSettling {
public:
    // How long a file that looks damaged is left alone before it is looked
    // at again: a program writing it in place is done by then.
    static constexpr Milliseconds kDelay{100};
    // How often a file that looks damaged is looked at while it keeps
    // changing.
    static constexpr int kMaximumLooks = 5;

    enum class Verdict {
        // It changed since the last damaged look (or this is the first):
        // look again after kDelay.
        lookAgain,
        // The same file as at the last damaged look: damaged.
        damaged,
        // It changed at every one of kMaximumLooks looks: it never settles.
        keepsChanging,
    };

    // What a damaged look at the file with this identity (as the read opened
    // it) comes to.
    Verdict look(const std::optional<FileIdentity>& identity)
    {
        if (lastLook_ && *lastLook_ == identity) {
            return Verdict::damaged;
        }
        if (++looks_ >= kMaximumLooks) {
            return Verdict::keepsChanging;
        }
        lastLook_ = identity;
        return Verdict::lookAgain;
    }

private:
    // The identity at the last damaged look, once there was one.
    std::optional<std::optional<FileIdentity>> lastLook_;
    int looks_ = 0;
};

} // namespace vexlin::platform
