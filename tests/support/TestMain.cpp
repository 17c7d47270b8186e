// Every test executable runs inside a QApplication on the offscreen platform,
// with the program's English texts loaded.
#include "foundation/Translations.h"
#include "support/TestSelection.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (!vexlin::installTranslations()) {
        fprintf(stderr, "The English translations could not be loaded.\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (!vexlin::testing::selectTestsOfListedSources()) {
        return 1;
    }
    return RUN_ALL_TESTS();
}
