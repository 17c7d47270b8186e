#pragma once

#include <functional>
#include <utility>

namespace vexlin {

// Calls a stored callback through a copy of it, so that the callback may
// replace or clear its own holder (a stop from inside the callback) without
// destroying the callable that is still running. Does nothing when empty.
template <typename Result, typename... Parameters, typename... Arguments>
void invokeCopy(const std::function<Result(Parameters...)>& callback, Arguments&&... arguments)
{
    if (!callback) {
        return;
    }
    const std::function<Result(Parameters...)> copy = callback;
    copy(std::forward<Arguments>(arguments)...);
}

} // namespace vexlin
