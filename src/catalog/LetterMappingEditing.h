#pragma once

#include "catalog/KeyboardMappingStoreError.h"
#include "foundation/FileUrl.h"

#include <QString>

namespace vexlin {

// The edit side of the mapping store, used by the mapping editor.
class LetterMappingEditing {
public:
    virtual ~LetterMappingEditing() = default;

    // Both throw KeyboardMappingStoreError, or the error of saving. A Qt slot
    // that calls them catches: no exception may reach the event loop (see
    // foundation/EventLoopBoundary.h).
    virtual void setMapping(const QString& letter, const FileUrl& applicationURL) = 0;
    virtual void removeMapping(const QString& letter) = 0;
};

} // namespace vexlin
