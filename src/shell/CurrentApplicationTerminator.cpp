/*
 * Implements terminate by asking Qt's core application event loop to quit.
 */
#include "shell/CurrentApplicationTerminator.h"

#include <QCoreApplication>

namespace vexlin {

void SystemCurrentApplicationTerminator::terminate()
{
    QCoreApplication::quit();
}

} // namespace vexlin
