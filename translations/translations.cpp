// Holds the compiled English texts as a resource; see CMakeLists.txt.
