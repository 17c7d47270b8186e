#pragma once

#include "foundation/ObservationToken.h"

#include <functional>

namespace vexlin::platform {

enum class VolumeChange { mounted, unmounted, renamed };

// The volumes of this computer, as far as Vexlin cares: when they come, go
// or change their names, the applications on them may have come or gone.
class Volumes {
public:
    virtual ~Volumes() = default;

    // The handler runs on the main thread, once per kind of change, whenever
    // volumes were mounted, unmounted or renamed, until the token ends. The
    // volumes are followed while anyone observes them.
    virtual ObservationTokenPtr observeChanges(std::function<void(VolumeChange)> handler) = 0;
};

// Where volumes cannot be followed: nothing is ever told.
class InertVolumes final : public Volumes {
public:
    ObservationTokenPtr observeChanges(std::function<void(VolumeChange)>) override
    {
        return ObservationToken::make({});
    }
};

} // namespace vexlin::platform
