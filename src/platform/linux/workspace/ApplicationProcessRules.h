#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexlin::platform {

// Which installed application a process belongs to, decided from what is
// known of the process, however that was learnt (a look at /proc, an event
// about it): the rules alone, with no reading of their own.

// What is known of one process.
struct ProcessFacts {
    // The program it runs (/proc/<pid>/exe: links resolved by the kernel).
    std::string_view executable;
    // The application a launcher started it for (see BundleMarker), when the
    // process still is in the session made for it.
    std::optional<std::string_view> markedApplication;
    // Both parts (instance and class) of the WM_CLASS of each of its
    // windows.
    const std::vector<std::string>* windowClasses = nullptr;
};

// What the installed applications say of programs and windows. Paths are
// the applications' own (a bundle's folder or a desktop entry's file), with
// links resolved.
struct ApplicationPrograms {
    // Program (links resolved) -> the bundle whose executable links to it;
    // the first bundle by path where several do.
    std::unordered_map<std::string, std::string> linkedBundlePrograms;
    // StartupWMClass -> desktop entry, the first entry by identifier where
    // several name one class; else a desktop file ID -> its entry.
    std::unordered_map<std::string, std::string> entryWindowClasses;
    // The program of Exec (found on PATH, links resolved) -> desktop entry;
    // the first entry by identifier where several run one program.
    std::unordered_map<std::string, std::string> entryPrograms;
};

// The application (its path) of a process, by the first rule that holds:
//
// 1. the application a launcher started it for;
// 2. the bundle whose Contents/MacOS/ folder holds its executable;
// 3. the bundle whose executable links to its program;
// 4. the desktop entry whose StartupWMClass, or else whose desktop file ID,
//    one of its windows carries as WM_CLASS (its instance or its class);
// 5. the desktop entry whose Exec runs its program.
//
// Rules 3 and 5 never hold for a program that runs other programs' code or
// other programs (see isInterpreterOrWrapper): its process is not the
// application's own, and any script or program it runs would count. Nothing
// when no rule holds.
std::optional<std::string> applicationOfProcess(const ProcessFacts& process, const ApplicationPrograms& programs);

// Whether the program runs the code of others or other programs: a shell,
// an interpreter or virtual machine (python3.11, perl, node, java, wine…),
// or a wrapper that runs a program under other conditions (env, nice,
// sudo, flatpak, xdg-open…), told by its file name with any version
// number at its end left out.
bool isInterpreterOrWrapper(std::string_view program);

// The bundle holding an executable: the nearest folder above it whose name
// ends in ".app" (any letter case), provided the executable lies in that
// folder's Contents/MacOS/. A helper bundle nested in another bundle is its
// own application.
std::optional<std::string_view> bundlePathForExecutable(std::string_view executable);

} // namespace vexlin::platform
