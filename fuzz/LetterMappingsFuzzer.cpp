// Any bytes stored as the letter mappings: loaded (normalised) or set aside,
// never a crash; what loads saves to data that loads as the same letters.
#include "FuzzInput.h"

#include "catalog/LetterMappingPersistence.h"
#include "preferences/ConfigurationFailureReporting.h"
#include "support/InMemoryUserDefaults.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

class CountingReporter final : public vexlin::ConfigurationFailureReporting {
public:
    void report(const vexlin::ConfigurationFailure&) override { ++count; }
    int count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin;
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    if (!defaults->set(
            QString::fromLatin1(LetterMappingPersistence::kStorageKey), PropertyListValue(fuzz::bytesOf(data, size)))) {
        fuzz::broken("data can be stored");
    }
    UserDefaultsMappingPersistence persistence(defaults);
    CountingReporter reporter;
    const auto clock = [] { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc()); };
    const LetterMappingRecords loaded = LetterMappingPersistence::load(persistence, reporter, clock);
    if (loaded.empty()) {
        return 0;
    }
    try {
        LetterMappingPersistence::save(persistence, loaded);
    } catch (const MappingPersistenceError&) {
        // Refusing to save (too large to read back) is a clean answer.
        return 0;
    }
    const LetterMappingRecords again = LetterMappingPersistence::load(persistence, reporter, clock);
    if (again != loaded) {
        fuzz::broken("saved letters load as the same letters");
    }
    return 0;
}
