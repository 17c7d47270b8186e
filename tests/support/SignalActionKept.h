#pragma once

#include <csignal>

namespace vexlin::testing {

// Puts one signal's handling back as it was when the scope ends, whatever
// the test set meanwhile.
class SignalActionKept {
public:
    explicit SignalActionKept(int signal)
        : signal_(signal)
    {
        ::sigaction(signal_, nullptr, &saved_);
    }
    ~SignalActionKept() { ::sigaction(signal_, &saved_, nullptr); }

    SignalActionKept(const SignalActionKept&) = delete;
    SignalActionKept& operator=(const SignalActionKept&) = delete;

private:
    int signal_;
    struct sigaction saved_ { };
};

} // namespace vexlin::testing
