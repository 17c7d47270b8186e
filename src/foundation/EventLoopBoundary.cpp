/*
 * Runs the work inside a catch-all, so nothing thrown leaves this noexcept function; either kind
 * of failure is logged critically with the caller's name.
 */
#include "foundation/EventLoopBoundary.h"

#include "foundation/Log.h"

#include <exception>

namespace vexlin {

void runAtEventLoopBoundary(const char* where, const std::function<void()>& work) noexcept
{
    try {
        work();
    } catch (const std::exception& error) {
        qCCritical(lcEventLoop, "Unhandled error in %s: %s", where, error.what());
    } catch (...) {
        qCCritical(lcEventLoop, "Unhandled error in %s: an exception of unknown type", where);
    }
}

} // namespace vexlin
