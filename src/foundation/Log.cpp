#include "foundation/Log.h"

Q_LOGGING_CATEGORY(lcAppSwitching, "com.plumfern.Vexlin.AppSwitching")
Q_LOGGING_CATEGORY(lcEventTap, "com.plumfern.Vexlin.EventTap")
Q_LOGGING_CATEGORY(lcPreferences, "com.plumfern.Vexlin.Preferences")
Q_LOGGING_CATEGORY(lcHUDPresentation, "com.plumfern.Vexlin.HUDPresentation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEventLoop, "com.plumfern.Vexlin.EventLoop")
