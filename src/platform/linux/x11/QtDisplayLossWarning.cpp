/*
 * Puts a process-wide Qt message handler in front of the previous one on the first observe call,
 * and keeps observers in a map keyed by rising ids. When a matching warning arrives on the main
 * thread, every observer is taken out of the map and run in the order it was added, then the
 * message goes on to the earlier handler or to stderr. Observing again is needed after each
 * warning.
 */
#include "platform/linux/x11/QtDisplayLossWarning.h"

#include "foundation/MainThread.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vexlin::platform {

namespace {

struct Hook {
    QtMessageHandler previous = nullptr;
    std::map<uint64_t, std::shared_ptr<std::function<void()>>> handlers;
    uint64_t nextId = 0;
    // Set while observers run, so a matching warning they log themselves starts no second round.
    bool telling = false;
};

Hook& hook()
{
    static Hook installed;
    return installed;
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Hook& state = hook();
    if (type == QtWarningMsg && !state.telling && isMainThread()
        && QtDisplayLossWarning::isDisplayLossWarning(context.category, text)) {
        // Each told once, in the order they came, even if one drops another.
        state.telling = true;
        while (!state.handlers.empty()) {
            const auto first = state.handlers.begin();
            const std::shared_ptr<std::function<void()>> handler = first->second;
            // Removed before the call, so each runs once and a token dropped meanwhile erases
            // nothing being run; observers added during the round run too.
            state.handlers.erase(first);
            (*handler)();
        }
        state.telling = false;
    }
    if (state.previous != nullptr) {
        state.previous(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    }
}

} // namespace

bool QtDisplayLossWarning::isDisplayLossWarning(const char* category, const QString& text)
{
    // Qt's xcb platform warns without a category of its own, in one of two
    // wordings (its event loop's check, or Xlib's I/O error handler).
    const bool uncategorized = category == nullptr || std::strcmp(category, "default") == 0;
    return uncategorized && text.startsWith(QLatin1String("The X11 connection broke"));
}

ObservationTokenPtr QtDisplayLossWarning::observe(std::function<void()> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    Hook& state = hook();
    // Runs once per process; the handler stays installed after every token is gone.
    static const bool installed = [&state] {
        state.previous = qInstallMessageHandler(&handleMessage);
        return true;
    }();
    (void)installed;
    // Ids only grow, so the map's order is the order observers were added.
    const uint64_t id = state.nextId++;
    state.handlers.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return ObservationToken::make([id] { hook().handlers.erase(id); });
}

} // namespace vexlin::platform
