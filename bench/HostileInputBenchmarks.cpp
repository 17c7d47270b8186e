// How long a crafted hostile property list holds up its reader before it is
// refused, beside the cost of reading ordinary lists. (Hostile icons are
// measured with the other icon benchmarks.)
#include "foundation/PropertyList.h"

#include "support/HostileInputs.h"

#include <benchmark/benchmark.h>

#include <plist/plist.h>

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

// The largest lists the readers take, each shaped to be as slow to read as
// its size allows: a bundle's Info.plist of as many items in one flat array
// as a bundle's list may hold (131,072 values, 256 KiB), each 1 or 2^64-1
// (whose sign only libplist's writer tells), one at the 1 MiB cap of a
// million items, refused, a Dock file of 45,000 pinned applications (8 MiB)
// and an Info.plist of chains of arrays nested as deep as a list may be.
// Beside each, libplist's own parse of the same bytes, which every read
// includes.
const QByteArray& flatArrayInfoPlist()
{
    static const QByteArray bytes = testing::flatArrayInfoPlist(256 * 1024, false, 2);
    return bytes;
}

const QByteArray& flatUnsignedArrayInfoPlist()
{
    static const QByteArray bytes = testing::flatArrayInfoPlist(256 * 1024, true, 2);
    return bytes;
}

const QByteArray& millionItemInfoPlist()
{
    static const QByteArray bytes = testing::flatArrayInfoPlist(PropertyList::kMaximumBundleFileSize);
    return bytes;
}

const QByteArray& dockOf45000Tiles()
{
    static const QByteArray bytes = testing::dockFileOfTiles(45000, 8 * 1024 * 1024);
    return bytes;
}

const QByteArray& nestingAtTheLimit()
{
    static const QByteArray bytes
        = testing::nestedChainsXmlPlist(PropertyList::kMaximumDepth, PropertyList::kMaximumBundleFileSize);
    return bytes;
}

// Read as the reader of its kind of file reads it.
void parseLargest(benchmark::State& state, const QByteArray& bytes, qint64 maximumSize)
{
    for (auto _ : state) {
        const auto parsed = PropertyList::parse(bytes, maximumSize);
        if (!parsed.value) {
            state.SkipWithError("the list was refused");
            return;
        }
        benchmark::DoNotOptimize(parsed.value);
    }
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}

void parseWithLibplistAlone(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        plist_t root = nullptr;
        if (bytes.startsWith("bplist00")) {
            plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
        } else {
            plist_from_xml(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
        }
        if (root == nullptr) {
            state.SkipWithError("libplist did not parse the list");
            return;
        }
        plist_free(root);
    }
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}

void BM_RefuseMillionItemInfoPlist(benchmark::State& state)
{
    for (auto _ : state) {
        if (PropertyList::parse(millionItemInfoPlist(), PropertyList::kMaximumBundleFileSize).value) {
            state.SkipWithError("the list was read");
            return;
        }
    }
    state.counters["fileBytes"] = static_cast<double>(millionItemInfoPlist().size());
}
BENCHMARK(BM_RefuseMillionItemInfoPlist)->Unit(benchmark::kMillisecond);

void BM_ReadFlatArrayInfoPlist(benchmark::State& state)
{
    parseLargest(state, flatArrayInfoPlist(), PropertyList::kMaximumBundleFileSize);
}
BENCHMARK(BM_ReadFlatArrayInfoPlist)->Unit(benchmark::kMillisecond);

void BM_LibplistAloneFlatArrayInfoPlist(benchmark::State& state)
{
    parseWithLibplistAlone(state, flatArrayInfoPlist());
}
BENCHMARK(BM_LibplistAloneFlatArrayInfoPlist)->Unit(benchmark::kMillisecond);

// Every item 2^64-1: whether each is unsigned only libplist's writer tells.
void BM_ReadFlatUnsignedArrayInfoPlist(benchmark::State& state)
{
    parseLargest(state, flatUnsignedArrayInfoPlist(), PropertyList::kMaximumBundleFileSize);
}
BENCHMARK(BM_ReadFlatUnsignedArrayInfoPlist)->Unit(benchmark::kMillisecond);

void BM_LibplistAloneFlatUnsignedArrayInfoPlist(benchmark::State& state)
{
    parseWithLibplistAlone(state, flatUnsignedArrayInfoPlist());
}
BENCHMARK(BM_LibplistAloneFlatUnsignedArrayInfoPlist)->Unit(benchmark::kMillisecond);

void BM_ReadDockOf45000Tiles(benchmark::State& state)
{
    parseLargest(state, dockOf45000Tiles(), 8 * 1024 * 1024);
}
BENCHMARK(BM_ReadDockOf45000Tiles)->Unit(benchmark::kMillisecond);

void BM_LibplistAloneDockOf45000Tiles(benchmark::State& state)
{
    parseWithLibplistAlone(state, dockOf45000Tiles());
}
BENCHMARK(BM_LibplistAloneDockOf45000Tiles)->Unit(benchmark::kMillisecond);

void BM_ReadNestingAtTheLimit(benchmark::State& state)
{
    parseLargest(state, nestingAtTheLimit(), PropertyList::kMaximumBundleFileSize);
}
BENCHMARK(BM_ReadNestingAtTheLimit)->Unit(benchmark::kMillisecond);

void BM_LibplistAloneNestingAtTheLimit(benchmark::State& state)
{
    parseWithLibplistAlone(state, nestingAtTheLimit());
}
BENCHMARK(BM_LibplistAloneNestingAtTheLimit)->Unit(benchmark::kMillisecond);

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
