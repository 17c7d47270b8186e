#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

namespace vexlin::testing {

// A folder laid out like /proc, as far as the running-application list reads
// it: "<pid>/exe" as a symbolic link to the executable and "<pid>/stat".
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

    // Entries such as "self" or "sys" that are not processes.
    void addOtherEntry(const QString& name) { ASSERT_TRUE(QDir(path()).mkpath(name)); }

private:
    QString processPath(int64_t pid) const { return dir_.filePath(QString::number(pid)); }

    void writeStat(int64_t pid, const QString& command, char state)
    {
        ASSERT_TRUE(QDir(path()).mkpath(QString::number(pid)));
        QFile file(processPath(pid) + QStringLiteral("/stat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("%1 (%2) %3 1 %1 %1 0 -1 4194560 0 0 0 0\n")
                       .arg(pid)
                       .arg(command)
                       .arg(QLatin1Char(state))
                       .toUtf8());
    }

    QTemporaryDir dir_;
};

} // namespace vexlin::testing
