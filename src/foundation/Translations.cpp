/*
 * Installs the English catalog from the resources at most once, through a translator owned by the
 * application object.
 */
#include "foundation/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace vexlin {

bool installTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    // One translator for the life of the application.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        return true;
    }
    auto* candidate = new QTranslator(app);
    if (!candidate->load(QStringLiteral(":/i18n/vexlin_en.qm"))) {
        // A failed load leaves the static unset, so a later call tries again.
        delete candidate;
        return false;
    }
    QCoreApplication::installTranslator(candidate);
    translator = candidate;
    return true;
}

} // namespace vexlin
