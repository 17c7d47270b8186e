#pragma once

// What every fuzz target starts from: the input as bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vexlin::fuzz {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Stops the run with the input that broke a promise, as a crash does.
[[noreturn]] inline void broken(const char* promise)
{
    fprintf(stderr, "broken promise: %s\n", promise);
    abort();
}

} // namespace vexlin::fuzz
