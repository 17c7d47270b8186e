#pragma once

#include <QByteArray>

namespace vexlin::platform {

// A stream into the systemd journal, as desktop launchers give the programs
// they start for their standard output and error: every line written to it
// becomes one journal entry under the identifier. Spoken over journald's
// stdout socket with its stream header, so no library is needed.
class JournalStream final {
public:
    static constexpr const char* kSocketPath = "/run/systemd/journal/stdout";
    // The syslog priority of every line: informational.
    static constexpr int kPriority = 6;

    // A descriptor open for writing, close-on-exec and never one of the
    // standard three; -1 when no journal listens at the socket (none runs,
    // or it refused the stream). The identifier's line breaks are dropped.
    static int open(const QByteArray& identifier, const QByteArray& socketPath = kSocketPath);
};

} // namespace vexlin::platform
