#pragma once

namespace vexlin::testing {

// Several test folders are linked into one executable, and CTest runs each
// folder as a test of its own: it names, in VEXLIN_TEST_SOURCES, a file that
// lists the folder's sources, one path a line. Called after
// InitGoogleTest, this narrows the run to the tests defined in those sources,
// within whatever --gtest_filter chose. Without the variable it changes
// nothing. Returns false, having said why on stderr, when the list cannot be
// read or its sources define no test.
bool selectTestsOfListedSources();

} // namespace vexlin::testing
