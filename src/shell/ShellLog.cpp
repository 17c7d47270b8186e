#include "shell/ShellLog.h"

// Defines the category the header declares, with the name it logs under.
Q_LOGGING_CATEGORY(lcApplication, "com.plumfern.Vexlin.Application")
