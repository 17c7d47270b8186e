// How long a crafted hostile property list holds up its reader before it is
// refused, beside the cost of reading ordinary lists. (Hostile icons are
// measured with the other icon benchmarks.)
#include "foundation/PropertyList.h"

#include "support/HostileInputs.h"

#include <benchmark/benchmark.h>

using namespace vexlin;

namespace {

void parseRepeatedly(benchmark::State& state, const QByteArray& bytes, bool expectRefusal)
{
    for (auto _ : state) {
        const auto parsed = PropertyList::parse(bytes);
        if (parsed.value.has_value() == expectRefusal) {
            state.SkipWithError(expectRefusal ? "the hostile list was read" : "the list was refused");
            return;
        }
        benchmark::DoNotOptimize(parsed.value);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_RefuseNulUtf16Key(benchmark::State& state)
{
    parseRepeatedly(state, testing::nulUtf16KeyPlist(), true);
}
BENCHMARK(BM_RefuseNulUtf16Key);

void BM_RefuseBinaryNesting110k(benchmark::State& state)
{
    parseRepeatedly(state, testing::deeplyNestedBinaryPlist(110000), true);
}
BENCHMARK(BM_RefuseBinaryNesting110k)->Unit(benchmark::kMicrosecond);

void BM_RefuseXmlNesting200k(benchmark::State& state)
{
    parseRepeatedly(state, testing::deeplyNestedXmlPlist(200000), true);
}
BENCHMARK(BM_RefuseXmlNesting200k)->Unit(benchmark::kMicrosecond);

void BM_RefuseDate2070(benchmark::State& state)
{
    parseRepeatedly(state, testing::date2070BinaryPlist(), true);
}
BENCHMARK(BM_RefuseDate2070);

void BM_RefuseSharedExpansion(benchmark::State& state)
{
    parseRepeatedly(state, testing::sharedExpansionPlist(40), true);
}
BENCHMARK(BM_RefuseSharedExpansion)->Unit(benchmark::kMicrosecond);

// An ordinary list of a few thousand values, for the cost of the checks on
// what is read.
PropertyListValue ordinaryList()
{
    PropertyListValue::Array tiles;
    for (int index = 0; index < 500; ++index) {
        tiles.push_back(PropertyListValue::Dictionary{
            {QStringLiteral("bundle-identifier"), QStringLiteral("com.example.app%1").arg(index)},
            {QStringLiteral("file-label"), QStringLiteral("Application %1").arg(index)},
            {QStringLiteral("file-mod-date"), int64_t{3'700'000'000} + index},
            {QStringLiteral("is-beta"), false},
        });
    }
    return PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"), std::move(tiles)}};
}

void BM_ReadOrdinaryXml(benchmark::State& state)
{
    parseRepeatedly(state, PropertyList::toXml(ordinaryList()), false);
}
BENCHMARK(BM_ReadOrdinaryXml)->Unit(benchmark::kMicrosecond);

void BM_ReadOrdinaryBinary(benchmark::State& state)
{
    parseRepeatedly(state, PropertyList::toBinary(ordinaryList()), false);
}
BENCHMARK(BM_ReadOrdinaryBinary)->Unit(benchmark::kMicrosecond);

} // namespace
