#pragma once

#include <exception>
#include <functional>

namespace vexlin {

// Puts this copy of Vexlin into the Applications folder and restarts from
// there. Main thread.
class ApplicationInstalling {
public:
    // installed is meaningful only without an error.
    using InstallCompletion = std::function<void(bool installed, std::exception_ptr error)>;

    virtual ~ApplicationInstalling() = default;

    // Asynchronous. The completion runs exactly once on the main thread,
    // possibly before this returns: with false when a copy is already
    // installed and replacing was not asked for (nothing was touched); with
    // true once the installed copy was started and this one asked to quit;
    // or with an error whose description is ready to show.
    virtual void install(bool replacingExisting, InstallCompletion completion) = 0;
};

} // namespace vexlin
