#include "platform/linux/processes/JournalStream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

bool sendAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::send(
            descriptor, bytes.constData() + written, static_cast<size_t>(bytes.size() - written), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += count;
    }
    return true;
}

} // namespace

int JournalStream::open(const QByteArray& identifier, const QByteArray& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.isEmpty() || static_cast<size_t>(socketPath.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    // Above the standard three, which the program gets copies of: a Vexlin
    // started with one of them closed could be handed it here.
    const int descriptor = ::fcntl(socket, F_DUPFD_CLOEXEC, 3);
    ::close(socket);
    if (descriptor < 0) {
        return -1;
    }
    int connected = 0;
    do {
        connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        ::close(descriptor);
        return -1;
    }
    // The journal never answers on it.
    ::shutdown(descriptor, SHUT_RD);

    // The header: identifier, unit (none), priority, whether lines carry a
    // "<n>" priority prefix (no), and no forwarding to syslog, the kernel log
    // or the console.
    QByteArray header = identifier;
    header.replace('\n', QByteArray());
    header += "\n\n";
    header += QByteArray::number(kPriority);
    header += "\n0\n0\n0\n0\n";
    if (!sendAll(descriptor, header)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace vexlin::platform
