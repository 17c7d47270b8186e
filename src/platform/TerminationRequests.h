#pragma once

#include <QString>

#include <functional>

namespace vexlin::platform {

// Requests from outside to end the program (a service manager stopping it,
// Ctrl+C in its terminal, its terminal closing), delivered on the main
// thread.
class TerminationRequests {
public:
    // Called with what asked ("SIGTERM").
    using Handler = std::function<void(const QString& source)>;

    virtual ~TerminationRequests() = default;

    // Follows the requests until stop(). Nothing when started already.
    virtual void start(Handler handler) = 0;
    // Requests then end the program the way they would without Vexlin.
    virtual void stop() = 0;
};

} // namespace vexlin::platform
