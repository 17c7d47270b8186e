/*
 * Decides which installed application a process belongs to from facts gathered elsewhere.
 * applicationOfProcess tries a marker first, then a bundle folder around the executable, then
 * lookups in the tables of ApplicationPrograms. The lookups keyed by executable count only for
 * programs that isInterpreterOrWrapper does not name. The helpers work on path text alone and read
 * no files.
 */
#include "platform/linux/workspace/ApplicationProcessRules.h"

#include <algorithm>

namespace vexlin::platform {

namespace {

bool endsWithAppExtension(std::string_view name)
{
    constexpr std::string_view extension = ".app";
    // A name that is ".app" or shorter is no bundle; the name's letters are lowered before the
    // comparison with the lower-case extension, so "Foo.APP" counts.
    if (name.size() <= extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
        [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Programs that run others' code or other programs, by file name without a
// version number at its end. Ascending, for a binary search.
constexpr std::string_view kInterpretersAndWrappers[] = {
    "R",
    "Rscript",
    "ash",
    "awk",
    "bash",
    "bun",
    "busybox",
    "bwrap",
    "chrt",
    "clisp",
    "csh",
    "dash",
    "dbus-launch",
    "dbus-run-session",
    "deno",
    "doas",
    "dotnet",
    "elvish",
    "env",
    "exo-open",
    "expect",
    "firejail",
    "fish",
    "flatpak",
    "flatpak-spawn",
    "gamemoderun",
    "gawk",
    "gio",
    "gjs",
    "gjs-console",
    "gksu",
    "gksudo",
    "gtk-launch",
    "gtk4-launch",
    "guile",
    "ionice",
    "java",
    "jruby",
    "julia",
    "kde-open",
    "kdesu",
    "kioclient",
    "ksh",
    "kstart",
    "lua",
    "luajit",
    "mawk",
    "mksh",
    "mono",
    "nawk",
    "nice",
    "node",
    "nodejs",
    "nohup",
    "ocamlrun",
    "optirun",
    "perl",
    "php",
    "php-cgi",
    "pkexec",
    "prime-run",
    "primusrun",
    "pypy",
    "python",
    "qml",
    "qmlscene",
    "racket",
    "rbash",
    "ruby",
    "runuser",
    "sbcl",
    "setsid",
    "sh",
    "snap",
    "stdbuf",
    "su",
    "sudo",
    "systemd-run",
    "taskset",
    "tclsh",
    "tcsh",
    "time",
    "timeout",
    "vglrun",
    "wine",
    "wine-preloader",
    "wine64-preloader",
    "wish",
    "xargs",
    "xdg-open",
    "yash",
    "zsh",
};

} // namespace

bool isInterpreterOrWrapper(std::string_view program)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    std::string_view name = program.substr(program.rfind('/') + 1);
    // The dynamic loader runs the program it is given.
    if (name.substr(0, 8) == "ld-linux" || name.substr(0, 5) == "ld.so") {
        return true;
    }
    // python3.11, perl5.36.0, lua5.4, wine64, php8.2, guile-3.0.
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.' || name.back() == '-')) {
        name.remove_suffix(1);
    }
    // The table is in byte order (upper-case "R" and "Rscript" before the lower-case names), which
    // binary_search needs; the trimmed name must match an entry exactly.
    return std::binary_search(std::begin(kInterpretersAndWrappers), std::end(kInterpretersAndWrappers), name);
}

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
    // For "/opt/Foo.app/Contents/MacOS/foo" the names come as "MacOS", then "Contents", then
    // "Foo.app", which returns "/opt/Foo.app". The nearest ".app" ends the walk either way: with
    // anything but Contents/MacOS below it, outer bundles are not tried. The loop stops at the
    // root, where end reaches 0.
    while (end != std::string_view::npos && end > 0) {
        // The path starts with '/', so a slash is always found before end.
        const size_t start = executable.rfind('/', end - 1);
        const std::string_view name = executable.substr(start + 1, end - start - 1);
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
    // The maps are keyed by std::string, so the view is copied once and used for both lookups.
    const std::string executable(process.executable);
    // Window classes are matched whatever the program is; only the two lookups by executable path
    // depend on this.
    const bool ownProgram = !isInterpreterOrWrapper(executable);
    if (const auto linked = programs.linkedBundlePrograms.find(executable);
        ownProgram && linked != programs.linkedBundlePrograms.end()) {
        return linked->second;
    }
    // Null means no windows are known; windows are tried in list order, and the first class that
    // names an entry wins.
    if (process.windowClasses != nullptr) {
        for (const std::string& windowClass : *process.windowClasses) {
            if (const auto found = programs.entryWindowClasses.find(windowClass);
                found != programs.entryWindowClasses.end()) {
                return found->second;
            }
        }
    }
    if (const auto program = programs.entryPrograms.find(executable);
        ownProgram && program != programs.entryPrograms.end()) {
        return program->second;
    }
    return std::nullopt;
}

} // namespace vexlin::platform
