#pragma once

#include "catalog/KeyboardMappings.h"

#include <QChar>

#include <optional>

namespace vexlin {

// The mapping editor as the HUD opens it. The HUD dismisses itself first.
class MappingEditorCoordinating {
public:
    virtual ~MappingEditorCoordinating() = default;

    // Opens (or re-targets) the editor on a letter A–Z; an unbound letter
    // also opens the application chooser. Other characters are ignored.
    virtual void openLetter(QChar letter) = 0;
    // Opens (or re-targets) the editor on a Dock digit, read-only, with the
    // entry the caller read from its snapshot (nothing when it holds none).
    virtual void openNumber(int position, const std::optional<NumberMappingEntry>& entry) = 0;
};

} // namespace vexlin
