// Opening the program chooser over many desktop entries, beside an empty
// chooser: the processor time it costs (its icon work on the loader's thread
// included) and the memory it holds while open and after it closed. Each
// entry names its own icon in a theme with the sizes real themes carry.
#include "catalog/InstalledApplicationListing.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/ManualMainQueue.h"
#include "hud/SystemApplicationListPanel.h"
#include "platform/linux/applications/DesktopEntryIndex.h"
#include "platform/linux/applications/XdgIconThemes.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/ProcessMemory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <atomic>
#include <memory>

using namespace vexlin;

namespace {

double processorMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

QByteArray pngOf(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 90, 200));
    painter.drawRoundedRect(QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), size * 0.2, size * 0.2);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The themes of the benchmark's own folder.
class FolderIconThemes final : public platform::IconThemes {
public:
    explicit FolderIconThemes(QString folder)
    {
        search_.themeName = QStringLiteral("hicolor");
        search_.themeFolders = {std::move(folder)};
    }
    platform::IconThemeSearch search() override { return search_; }
    std::unique_ptr<platform::IconLookup> lookup(platform::IconThemeSearch search) const override
    {
        return themes_.lookup(std::move(search));
    }

private:
    platform::IconThemeSearch search_;
    platform::XdgIconThemes themes_;
};

// Counts the icons asked for and the answers given.
class CountingIconLoader final : public ApplicationIconLoading {
public:
    explicit CountingIconLoader(std::shared_ptr<ApplicationIconLoading> inner)
        : inner_(std::move(inner))
    {
    }
    void prepareIcon(const FileUrl& url, PreparedApplicationIconHandler done) override
    {
        ++asked;
        inner_->prepareIcon(url, [this, done = std::move(done)](std::optional<PreparedApplicationIcon> icon) {
            ++answered;
            done(std::move(icon));
        });
    }

    void prepareSizedIcon(
        const FileUrl& url, const ApplicationIconRequest& request, PreparedApplicationIconHandler done) override
    {
        ++asked;
        inner_->prepareSizedIcon(
            url, request, [this, done = std::move(done)](std::optional<PreparedApplicationIcon> icon) {
                ++answered;
                done(std::move(icon));
            });
    }

    std::atomic<int> asked{0};
    std::atomic<int> answered{0};

private:
    std::shared_ptr<ApplicationIconLoading> inner_;
};

struct ManyEntries {
    explicit ManyEntries(int count)
    {
        const QString applications = folder.path() + QStringLiteral("/applications");
        const QString icons = folder.path() + QStringLiteral("/icons/hicolor");
        vexlin::testing::writeFile(icons + QStringLiteral("/index.theme"),
            "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,48x48/apps,256x256/apps\n\n"
            "[32x32/apps]\nSize=32\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Fixed\n\n"
            "[256x256/apps]\nSize=256\nType=Fixed\n");
        const QByteArray small = pngOf(32);
        const QByteArray medium = pngOf(48);
        const QByteArray large = pngOf(256);
        for (int n = 0; n < count; ++n) {
            const QByteArray number = QByteArray::number(n).rightJustified(5, '0');
            const QString icon = QStringLiteral("app-") + QString::fromLatin1(number);
            vexlin::testing::writeFile(applications + QStringLiteral("/org.example.App") + QString::fromLatin1(number)
                    + QStringLiteral(".desktop"),
                "[Desktop Entry]\nType=Application\nName=Program " + number + "\nExec=true\nIcon=" + icon.toUtf8()
                    + "\n");
            vexlin::testing::writeFile(icons + QStringLiteral("/32x32/apps/") + icon + QStringLiteral(".png"), small);
            vexlin::testing::writeFile(icons + QStringLiteral("/48x48/apps/") + icon + QStringLiteral(".png"), medium);
            vexlin::testing::writeFile(icons + QStringLiteral("/256x256/apps/") + icon + QStringLiteral(".png"), large);
        }
        platform::DesktopEntryIndex::Environment environment;
        environment.programSearchPath = QStringLiteral("/usr/bin:/bin");
        environment.preferredLanguages = {QStringLiteral("en-US")};
        entries = platform::DesktopEntryIndex::create({applications}, queue, nullptr, environment);
        entries->entries();
        loader = std::make_shared<CountingIconLoader>(
            std::make_shared<WorkspaceApplicationIconLoader>(std::make_shared<platform::PosixFileSystem>(),
                std::make_shared<FolderIconThemes>(folder.path() + QStringLiteral("/icons")), entries));
        listing = std::make_shared<WorkspaceInstalledApplicationListing>(
            nullptr, nullptr, entries, [] { return QStringList{QStringLiteral("en-US")}; });
    }

    // Runs the main queue and Qt's events until nothing has arrived for a
    // quarter of a second: the icon work asked for is over. It waits without
    // spinning, so that the processor time measured is the chooser's.
    void settle()
    {
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 250) {
            QCoreApplication::processEvents();
            if (queue->runUntilIdle() > 0) {
                quiet.restart();
            } else {
                QThread::msleep(5);
            }
        }
    }

    QTemporaryDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<platform::DesktopEntryIndex> entries;
    std::shared_ptr<CountingIconLoader> loader;
    std::shared_ptr<WorkspaceInstalledApplicationListing> listing;
};

// Opens the chooser, lets its icon work run out, closes it, and again: the
// second opening costs what the first did. Counters: processor time and
// resident memory gained by each opening while the chooser is open, what is
// still held once it closed, and how many icons were prepared.
void BM_OpenProgramChooser(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ManyEntries fixture(count);
    double openedMilliseconds = 0;
    double openKilobytes = 0;
    double heldKilobytes = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const long before = vexlin::testing::residentKilobytes();
        const double start = processorMilliseconds();
        auto panel = std::make_unique<SystemApplicationListPanel>(fixture.listing, fixture.loader, fixture.queue);
        panel->setAllowedContentTypes({QStringLiteral("app"), QStringLiteral("desktop")});
        panel->begin([](int) {});
        fixture.settle();
        openedMilliseconds = processorMilliseconds() - start;
        openKilobytes = static_cast<double>(vexlin::testing::residentKilobytes() - before);
        panel->cancel();
        panel.reset();
        fixture.settle();
        ::malloc_trim(0);
        heldKilobytes = static_cast<double>(vexlin::testing::residentKilobytes() - before);
    }
    state.counters["cpu_ms_per_opening"] = openedMilliseconds;
    state.counters["rss_open_MiB"] = openKilobytes / 1024;
    state.counters["rss_after_close_MiB"] = heldKilobytes / 1024;
    state.counters["icons_asked"] = static_cast<double>(fixture.loader->asked.load()) / state.iterations();
}
BENCHMARK(BM_OpenProgramChooser)->Arg(0)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
