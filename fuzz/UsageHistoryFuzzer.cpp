// Any bytes stored as the usage history: read or refused, never a crash; a
// history that reads writes back to bytes that read as the same history.
#include "FuzzInput.h"

#include "usage/StoredUsageState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin;
    StoredUsageState state;
    try {
        state = StoredUsageState::decode(fuzz::bytesOf(data, size));
    } catch (const StoredUsageStateDecodingError&) {
        return 0;
    }
    const QByteArray written = state.encode();
    StoredUsageState again;
    try {
        again = StoredUsageState::decode(written);
    } catch (const StoredUsageStateDecodingError&) {
        fuzz::broken("a written history reads back");
    }
    if (!(again == state)) {
        fuzz::broken("a written history reads as the same history");
    }
    return 0;
}
