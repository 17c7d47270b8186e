#pragma once

#include <exception>
#include <functional>

namespace vexlin {

// Called once, on the main thread, possibly before install() returns: with
// installed false and no error when a copy is installed already and
// replacing was not asked for (nothing was touched); with true when the new
// copy runs and this one was asked to quit; or with an
// ApplicationInstallerError.
using ApplicationInstallCompletion = std::function<void(bool installed, std::exception_ptr error)>;

// Puts this copy of Vexlin into the Applications folder and starts it from
// there. Main thread only.
class ApplicationInstalling {
public:
    virtual ~ApplicationInstalling() = default;
    virtual void install(bool replacingExisting, ApplicationInstallCompletion completion) = 0;
};

} // namespace vexlin
