#include "foundation/Translations.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexlin"));
    QApplication::setQuitOnLastWindowClosed(false);
    vexlin::installTranslations();
    return 0;
}
