#pragma once

namespace vexlin::testing {

// This process's resident memory in kilobytes, from /proc/self/statm; 0 when
// it cannot be read.
long residentKilobytes();

} // namespace vexlin::testing
