#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>

namespace tarvesk::test {

// A fresh folder per test, removed with the fixture.
class TempDirTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace tarvesk::test
