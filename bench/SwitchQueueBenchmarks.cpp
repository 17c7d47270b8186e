// The switch queue's own share of a key press: from submit to the opener
// being asked to open, with every collaborator in memory.
#include "foundation/ManualMainQueue.h"
#include "support/MappingStoreFakes.h"
#include "support/SwitchingFakes.h"
#include "switching/AppSwitchCommandQueue.h"
#include "switching/WorkspaceAppSwitchingAdapter.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vexlin;
using namespace vexlin::testing;

void BM_SwitchSubmitToOpenerCalled(benchmark::State& state)
{
    const FileUrl url = applicationUrl(QStringLiteral("/Applications/Mail.app"));
    auto resolver = std::make_shared<FakeApplicationResolver>();
    resolver->install(QStringLiteral("com.example.mail"), url, QStringLiteral("Mail"));
    auto opener = std::make_shared<FakeApplicationOpener>();
    auto presence = std::make_shared<FakePresenceChecker>();
    presence->present = {url.absoluteString()};
    auto mainQueue = std::make_shared<ManualMainQueue>();
    auto queue = std::make_shared<AppSwitchCommandQueue>(
        std::make_shared<WorkspaceAppSwitchingAdapter>(WorkspaceAppSwitchingAdapter::Collaborators{
            .resolver = resolver,
            .catalog = std::make_shared<FakeCatalogRefresher>(),
            .opener = opener,
            .presenceChecker = presence,
        }),
        std::make_shared<RecordingFailureHandler>(), std::make_shared<NoOpUsageAnalyticsRecorder>(), mainQueue);
    const AppMapping mapping{QStringLiteral("Mail"), QStringLiteral("com.example.mail"), url,
        ApplicationResolution::resolved(url), MappingSource::dock(1)};

    for (auto _ : state) {
        queue->submit(mapping);
        mainQueue->runUntilIdle();
        // The fake keeps what each open was handed; kept over every
        // iteration it would time the heap's growth instead of the switch.
        opener->opened.clear();
        opener->attempts.clear();
    }
    queue->submit(mapping);
    mainQueue->runUntilIdle();
    if (opener->opened.size() != 1) {
        state.SkipWithError("the opener was not called");
    }
}
BENCHMARK(BM_SwitchSubmitToOpenerCalled);

} // namespace
