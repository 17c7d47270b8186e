/*
 * Finds the application bundle a process belongs to. applicationOfProcess tries its sources in a
 * fixed order and returns the first that answers: the process's own mark, an executable inside a
 * bundle's Contents/MacOS, a linked bundle program, the process's window classes, then a desktop
 * entry's program.
 */
#include "platform/linux/ApplicationProcessRules.h"

#include <algorithm>

namespace vexlin::platform {

namespace {

// Compares case-insensitively against lowercase ".app"; a name that is just ".app" does not count.
bool endsWithAppExtension(std::string_view name)
{
    constexpr std::string_view extension = ".app";
    if (name.size() <= extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

} // namespace

// For example "/Applications/Foo.app/Contents/MacOS/foo" walks "MacOS", then "Contents", then
// "Foo.app", and returns "/Applications/Foo.app". Relative paths give nothing.
std::optional<std::string_view> bundlePathForExecutable(std::string_view executable)
{
    if (executable.empty() || executable.front() != '/') {
        return std::nullopt;
    }
    // The last component is the file itself (possibly with " (deleted)"
    // appended by the kernel); only the folders above it matter.
    size_t end = executable.rfind('/');
    // Walks the folders from the innermost out, remembering the two below.
    std::string_view below;
    std::string_view belowThat;
    // The leading '/' guarantees that rfind below finds a separator, at worst at index 0.
    while (end != std::string_view::npos && end > 0) {
        const size_t start = executable.rfind('/', end - 1);
        const std::string_view name = executable.substr(start + 1, end - start - 1);
        // The innermost ".app" decides alone; if it lacks Contents/MacOS beneath it, outer folders
        // are not tried.
        if (endsWithAppExtension(name)) {
            if (below == "Contents" && belowThat == "MacOS") {
                return executable.substr(0, end);
            }
            return std::nullopt;
        }
        belowThat = below;
        below = name;
        end = start;
    }
    return std::nullopt;
}

std::optional<std::string> applicationOfProcess(const ProcessFacts& process, const ApplicationPrograms& programs)
{
    if (process.markedApplication) {
        return std::string(*process.markedApplication);
    }
    if (const auto inside = bundlePathForExecutable(process.executable)) {
        return std::string(*inside);
    }
    const std::string executable(process.executable);
    if (const auto linked = programs.linkedBundlePrograms.find(executable);
        linked != programs.linkedBundlePrograms.end()) {
        return linked->second;
    }
    // Null means no window classes are known. Otherwise the classes are tried in their given
    // order, and the first one known to an entry wins.
    if (process.windowClasses != nullptr) {
        for (const std::string& windowClass : *process.windowClasses) {
            if (const auto found = programs.entryWindowClasses.find(windowClass);
                found != programs.entryWindowClasses.end()) {
                return found->second;
            }
        }
    }
    if (const auto program = programs.entryPrograms.find(executable); program != programs.entryPrograms.end()) {
        return program->second;
    }
    return std::nullopt;
}

} // namespace vexlin::platform
