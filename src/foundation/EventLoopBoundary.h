#pragma once

#include <functional>

namespace vexlin {

// Qt's event loop must never see an exception: one escaping a queued call,
// a timer or a slot would end the program. Work that runs straight from the
// event loop goes through here: whatever it throws is logged at error level
// and goes no further, and the loop carries on with its next event.
//
// Both main queues run every posted and delayed work item this way. A Qt
// slot that calls an interface that throws (a letter edit, for example)
// catches the error it can explain and shows it; anything it cannot explain
// it leaves to this guard:
//
//     connect(button, &QPushButton::clicked, this, [this] {
//         runAtEventLoopBoundary("mapping editor: remove", [this] { removeMapping(); });
//     });
//
// `where` names the caller in the log.
void runAtEventLoopBoundary(const char* where, const std::function<void()>& work) noexcept;

} // namespace vexlin
