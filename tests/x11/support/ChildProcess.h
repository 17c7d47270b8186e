#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vexlin::testing {

// A program the tests start and stop: spawned without a shell, its output
// kept in a file, its end awaited without sleeping.
class ChildProcess {
public:
    struct Options {
        // Added to (or replacing in) the test's own environment; a null
        // value leaves the variable out.
        std::map<QString, QString> environment;
        // Where standard output and error go; /dev/null when empty.
        QString outputPath;
        // A descriptor of ours the child gets under the same number.
        int inheritedDescriptor = -1;
        // Where the program starts; the test's own folder when empty.
        QString workingDirectory;
    };

    // Nothing when the program cannot be started; error says why.
    static std::unique_ptr<ChildProcess> start(
        const QString& program, const QStringList& arguments, const Options& options, QString* error = nullptr);
    // Stops the program if it still runs.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool hasExited();
    // Waits up to the bound for the program to end; true when it has.
    bool waitForExit(std::chrono::milliseconds bound);
    // SIGTERM, and SIGKILL when it does not end within the bound.
    void stop(std::chrono::milliseconds bound = std::chrono::seconds(5));
    void kill();
    QByteArray output() const;
    // How the program ended (as waitpid reports it), once it has.
    std::optional<int> waitStatus() const { return waitStatus_; }
    // The end in words for a failure message: "exited with 1", "killed by
    // signal 13", "still running".
    std::string endDescription() const;

private:
    ChildProcess(pid_t pid, int pidDescriptor, QString outputPath);

    pid_t pid_;
    int pidDescriptor_;
    QString outputPath_;
    bool reaped_ = false;
    std::optional<int> waitStatus_;
};

} // namespace vexlin::testing
