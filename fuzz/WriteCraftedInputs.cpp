// Writes the crafted hostile inputs into the folder given, for the fuzz
// targets' regression run.
#include "support/HostileInputs.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const auto written = vexlin::testing::writeCraftedInputs(QString::fromLocal8Bit(argv[1]));
    for (const QString& name : written) {
        std::printf("%s\n", qPrintable(name));
    }
    return written.empty() ? 1 : 0;
}
