// A writer killed at any moment leaves a file that loads as one complete state
// it saved, and what its interrupted writes left behind is cleared at load.
#include "foundation/ManualMainQueue.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "preferences/FileUserDefaults.h"

#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin;

namespace {

QString checkOf(int64_t counter, qsizetype payloadSize)
{
    return QStringLiteral("%1:%2").arg(counter).arg(payloadSize);
}

// The forked writer: saves states as fast as it can until it is killed, and
// sends a byte through `progress` when the store is open and after each round
// of changes. A state is complete when "counter", "payload" and "check"
// agree; it starts from the counter it finds, so on disk the counter never
// goes back.
[[noreturn]] void writeUntilKilled(const QString& path, int progress)
{
    const auto queue = std::make_shared<ManualMainQueue>();
    const auto defaults
        = FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    if (defaults->loadStatus().isProblem() || ::write(progress, "o", 1) != 1) {
        ::_exit(1);
    }
    for (int64_t counter = defaults->integer(QStringLiteral("counter")) + 1;; ++counter) {
        // Sizes vary so that writes of different lengths meet the kills.
        const QByteArray payload(
            static_cast<qsizetype>(1 + (counter * 7919) % 16384), static_cast<char>(counter % 251));
        if (!defaults->set(QStringLiteral("payload"), payload) || !defaults->set(QStringLiteral("counter"), counter)
            || !defaults->set(QStringLiteral("check"), checkOf(counter, payload.size()))) {
            ::_exit(1);
        }
        // Saved at once and in the background, by turns.
        if (counter % 2 == 0) {
            if (!defaults->flush()) {
                ::_exit(1);
            }
        } else {
            queue->advance(FileUserDefaults::kWriteDelay);
        }
        if (::write(progress, "r", 1) != 1) {
            ::_exit(1);
        }
    }
}

// Reads `count` progress bytes; false when the writer stopped or went quiet.
bool awaitProgress(int fd, int count)
{
    while (count > 0) {
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, 10000) != 1 || ::read(fd, &byte, 1) != 1) {
            return false;
        }
        --count;
    }
    return true;
}

int temporaryFileCount(const QString& folder)
{
    return static_cast<int>(
        QDir(folder).entryList({QStringLiteral(".domain.plist.*")}, QDir::Files | QDir::Hidden).size());
}

} // namespace

TEST(FileUserDefaultsKill, AKilledWriterLeavesACompleteEarlierOrLaterState)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("domain.plist"));
    const auto queue = std::make_shared<ManualMainQueue>();
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    constexpr int kKills = 200;
    int64_t lastCounter = 0;
    int leftBehind = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(::testing::Message() << "kill " << kill);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(progress[0]);
            writeUntilKilled(path, progress[1]);
        }
        ::close(progress[1]);
        // The store opening, then a random number of rounds; the kill lands
        // wherever the writer has got to by then.
        const bool ran = awaitProgress(progress[0], 1 + static_cast<int>(random() % 3));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ::close(progress[0]);
        ASSERT_TRUE(ran) << "the writer stopped on its own";
        ASSERT_TRUE(WIFSIGNALED(status));

        leftBehind += temporaryFileCount(folder.path());
        const auto defaults
            = FileUserDefaults::open(path, queue, std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
        ASSERT_FALSE(defaults->loadStatus().isProblem()) << defaults->loadStatus().reason.toStdString();
        EXPECT_EQ(temporaryFileCount(folder.path()), 0) << "temporary files are cleared at load";
        if (defaults->loadStatus().outcome == DefaultsLoadStatus::Outcome::empty) {
            ASSERT_EQ(lastCounter, 0) << "a saved file disappeared";
            continue;
        }
        const int64_t counter = defaults->integer(QStringLiteral("counter"));
        const auto payload = defaults->data(QStringLiteral("payload"));
        ASSERT_TRUE(payload);
        EXPECT_EQ(defaults->string(QStringLiteral("check")), checkOf(counter, payload->size()))
            << "counter, payload and check come from one state";
        EXPECT_EQ(payload->count(static_cast<char>(counter % 251)), payload->size());
        EXPECT_GE(counter, lastCounter) << "the file went back to an older state";
        lastCounter = counter;
    }
    EXPECT_GT(lastCounter, 0);
    ::testing::Test::RecordProperty("temporaryFilesLeftByKills", leftBehind);
}
