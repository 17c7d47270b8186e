/*
 * Turns a caught exception_ptr into text by rethrowing it inside a try block. errorDescription
 * reads what() of a std::exception, and errorTypeName asks the C++ ABI for the dynamic type being
 * handled and demangles its name.
 */
#include "foundation/ErrorDescription.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vexlin {

QString errorDescription(const std::exception_ptr& error)
{
    if (!error) {
        return QString();
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromUtf8(caught.what());
    } catch (...) {
    }
    //% "An unknown error occurred."
    return qtTrId("diagnostic.error.unknown");
}

QString errorTypeName(const std::exception_ptr& error)
{
    if (!error) {
        return QString();
    }
    try {
        std::rethrow_exception(error);
    } catch (...) {
        // The type is read while still inside the catch block. When demangling fails (a nonzero
        // status), the mangled name is returned as it is.
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (type == nullptr) {
            return QStringLiteral("unknown");
        }
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
        return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
    }
}

} // namespace vexlin
