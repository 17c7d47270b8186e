#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace vexlin::testing {

// A folder laid out like /proc, as far as the running-application list reads
// it: "<pid>/exe" as a symbolic link to the executable, "<pid>/stat" (each
// process its own session unless told otherwise) and "<pid>/environ".
class FakeProcTree {
public:
    FakeProcTree() { EXPECT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.path(); }

    void addProcess(int64_t pid, const QString& executable, const QString& command = QStringLiteral("app"))
    {
        writeStat(pid, command, 'S');
        setExecutable(pid, executable);
    }

    // A process without a readable executable link (a kernel thread, or one
    // of another user).
    void addHiddenProcess(int64_t pid) { writeStat(pid, QStringLiteral("kworker/0:1"), 'S'); }

    // The process ran another program (exec).
    void setExecutable(int64_t pid, const QString& executable)
    {
        const QString link = processPath(pid) + QStringLiteral("/exe");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(executable, link)) << link.toStdString();
    }

    // The link goes away and the state letter changes, as when a process ends
    // and waits for its parent.
    void endProcess(int64_t pid, char state = 'Z', const QString& command = QStringLiteral("app"))
    {
        QFile::remove(processPath(pid) + QStringLiteral("/exe"));
        writeStat(pid, command, state);
    }

    void removeProcess(int64_t pid) { ASSERT_TRUE(QDir(processPath(pid)).removeRecursively()); }

    // The process runs in another process's session.
    void setSession(int64_t pid, int64_t session, const QString& command = QStringLiteral("app"))
    {
        sessions_[pid] = session;
        writeStat(pid, command, 'S');
    }

    // Its environment, as NUL-separated entries.
    void setEnvironment(int64_t pid, const QList<QByteArray>& entries)
    {
        QFile file(processPath(pid) + QStringLiteral("/environ"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QByteArray& entry : entries) {
            file.write(entry);
            file.write(QByteArray(1, '\0'));
        }
    }

    // The processes it started, as its main thread's "task/<pid>/children"
    // lists them.
    void setChildren(int64_t pid, const std::vector<int64_t>& children)
    {
        const QString task = processPath(pid) + QStringLiteral("/task/") + QString::number(pid);
        ASSERT_TRUE(QDir().mkpath(task));
        QFile file(task + QStringLiteral("/children"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const int64_t child : children) {
            file.write(QByteArray::number(static_cast<qlonglong>(child)) + ' ');
        }
    }

    // Entries such as "self" or "sys" that are not processes.
    void addOtherEntry(const QString& name) { ASSERT_TRUE(QDir(path()).mkpath(name)); }

private:
    QString processPath(int64_t pid) const { return dir_.filePath(QString::number(pid)); }

    void writeStat(int64_t pid, const QString& command, char state)
    {
        ASSERT_TRUE(QDir(path()).mkpath(QString::number(pid)));
        QFile file(processPath(pid) + QStringLiteral("/stat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const auto session = sessions_.find(pid);
        file.write(QStringLiteral("%1 (%2) %3 1 %1 %4 0 -1 4194560 0 0 0 0\n")
                       .arg(pid)
                       .arg(command)
                       .arg(QLatin1Char(state))
                       .arg(session == sessions_.end() ? pid : session->second)
                       .toUtf8());
    }

    QTemporaryDir dir_;
    std::map<int64_t, int64_t> sessions_;
};

} // namespace vexlin::testing
