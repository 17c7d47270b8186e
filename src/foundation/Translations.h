#pragma once

namespace vexlin {

// Installs the program's English texts (compiled from translations/vexlin_en.ts
// into the resource ":/i18n/vexlin_en.qm") into the running application.
// Returns false when the catalog is missing. Needs a QCoreApplication.
bool installTranslations();

} // namespace vexlin
