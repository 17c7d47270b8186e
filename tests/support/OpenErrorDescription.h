#pragma once

#include "platform/Workspace.h"

#include <QString>

#include <exception>

namespace vexlin::testing {

// What an open's failure says, for comparing in tests.
inline QString openErrorDescription(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const platform::ApplicationOpenError& openError) {
        return openError.description();
    } catch (...) {
        return QStringLiteral("an error that is no ApplicationOpenError");
    }
}

} // namespace vexlin::testing
