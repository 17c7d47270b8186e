#pragma once

#include <QLoggingCategory>

// The program's own life: launch, termination, the status item, installs.
Q_DECLARE_LOGGING_CATEGORY(lcApplication)
