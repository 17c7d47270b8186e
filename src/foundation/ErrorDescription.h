#pragma once

#include <QString>

#include <exception>

namespace vexlin {

// What to say about an error caught as an exception_ptr. Our error types keep
// their user-visible description, UTF-8 encoded, in what().

// The error's description; a generic text for errors that carry none.
QString errorDescription(const std::exception_ptr& error);

// The readable name of the error's dynamic type ("vexlin::AppSwitchingError"),
// for log entries that must not carry the error's text.
QString errorTypeName(const std::exception_ptr& error);

} // namespace vexlin
