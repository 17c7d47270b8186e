#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vexlin::testing {

// A fresh folder per test, removed afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace vexlin::testing
