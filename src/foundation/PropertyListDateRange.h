#pragma once

// The dates libplist can hold, for the screens of binary and XML lists alone
// (PropertyListScreen.h).

namespace vexlin::PropertyList {

// libplist keeps dates as whole seconds from 2001-01-01 in a signed 32-bit
// number: 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z.
inline constexpr double kEarliestDateSeconds = -2147483648.0;
inline constexpr double kDateSecondsLimit = 2147483648.0;

// Whether seconds from 2001-01-01 fall in that range (not a number does not).
constexpr bool isWithinDateRange(double seconds)
{
    return seconds >= kEarliestDateSeconds && seconds < kDateSecondsLimit;
}

} // namespace vexlin::PropertyList
