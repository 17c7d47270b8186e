#pragma once

#include "usage/UsageAnalytics.h"

#include <vector>

namespace vexlin {

// Sorts rows as UsageAppRow::isOrderedBefore orders them, folding each
// display name once instead of at every comparison.
void sortInRowOrder(std::vector<UsageAppRow>& rows);

} // namespace vexlin
