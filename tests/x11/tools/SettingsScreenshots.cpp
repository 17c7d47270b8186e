// Takes the README's pictures of the Settings window: the General pane and
// the Usage pane over a seeded 90-day history, each as the window stands on
// a private X server (Xvfb with openbox), decorations included.
//
//     vexlin_settings_screenshots <output folder>
//
// QT_SCALE_FACTOR=2 takes them at 200 %, on a screen twice as large.
#include "foundation/QtMainQueue.h"
#include "foundation/Translations.h"
#include "support/InMemoryUserDefaults.h"
#include "x11/support/X11Session.h"

#include "SettingsTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cmath>
#include <cstdio>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// A history that looks lived in: busier weekdays, a few applications used
// far more than others, now and then a failed switch.
StoredUsageState seededHistory(const UsageCalendar& calendar, const QDateTime& now)
{
    const QStringList names{QStringLiteral("Browser"), QStringLiteral("Terminal"), QStringLiteral("Mail"),
        QStringLiteral("Editor"), QStringLiteral("Notes"), QStringLiteral("Chat"), QStringLiteral("Calendar"),
        QStringLiteral("Music"), QStringLiteral("Files"), QStringLiteral("Notes")};
    StoredUsageState state;
    const QDateTime today = calendar.startOfDay(now);
    // Walks 90 days, from 89 days before today up to today itself.
    for (int offset = -89; offset <= 0; ++offset) {
        const QDateTime date = *calendar.addingDays(today, offset);
        const UsageDayKey day = *UsageDayKey::make(date, calendar);
        const bool weekend = date.date().dayOfWeek() >= 6;
        // The wave swings between 0.5 and 1.5 over a period of about 38 days. It scales every
        // count of the day, so busy and quiet stretches alternate.
        const double wave = 1 + 0.5 * std::sin(offset / 6.0);
        // Each category index picks the entry at the same position. For example, a weekday with a
        // wave of 1 gives 4, 11 and 6, and a weekend day gives 1, 3 and 2.
        const int counts[] = {static_cast<int>((weekend ? 1 : 4) * wave), static_cast<int>((weekend ? 3 : 11) * wave),
            static_cast<int>((weekend ? 2 : 6) * wave)};
        for (size_t category = 0; category < kAllUsageCategories.size(); ++category) {
            for (int count = 0; count < counts[category]; ++count) {
                state.incrementCategory(kAllUsageCategories[category], day);
            }
        }
        // Notes appears twice. The entry at index 9 gets a .beta suffix on its identifier, so the
        // two mappings stay distinct.
        for (int index = 0; index < names.size(); ++index) {
            const QString name = names[index];
            const AppMapping mapping{name,
                QStringLiteral("com.example.%1%2")
                    .arg(name.toLower())
                    .arg(index == 9 ? QStringLiteral(".beta") : QString()),
                FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true),
                ApplicationResolution::notFound(), MappingSource::letter(name.front())};
            // Earlier names get more uses. At a wave of 1, index 0 gets 12 on a weekday and 8 on a
            // weekend; index 9 gets 3 on a weekday and is clamped to 0 on a weekend.
            const int uses = std::max(0, static_cast<int>((12 - index) * wave) - (weekend ? 4 : 0));
            for (int use = 0; use < uses; ++use) {
                // The flag is set only when offset, use and index sum to a multiple of 23,
                // including negative multiples, so few outcomes carry it.
                state.addOutcome((offset + use + index) % 23 == 0, mapping, day);
            }
        }
    }
    // The start date lies 140 days back, before the oldest seeded day.
    state.startedOn = today.addDays(-140);
    return state;
}

// Pumps events in 20 ms slices with 10 ms sleeps for at least the given time, so the window
// manager can map, decorate and paint the window.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool save(QWidget* window, const QString& path)
{
    settle(600);
    const QRect frame = window->frameGeometry();
    // Grabs the root window over the frame rectangle rather than the widget itself, so the
    // decorations drawn by openbox are in the picture.
    const QPixmap picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    // The format comes from the file extension; a null grab or a failed write both count as
    // failure.
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "Could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count exits with 2, kept apart from the 1 used for session and save
    // failures.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QString error;
    // Under QT_SCALE_FACTOR, a screen as many times larger: the window is
    // laid out as at 100 %, with that many pixels to each point.
    X11Session::Options sessionOptions;
    // A value of 2 gives a 2560x1600 screen. A missing, non-numeric or at-most-1 value keeps the
    // default size.
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    if (scale > 1.0) {
        sessionOptions.screenSize = QStringLiteral("%1x%2").arg(qRound(1280 * scale)).arg(qRound(800 * scale));
    }
    const std::unique_ptr<X11Session> session = X11Session::start(sessionOptions, &error);
    if (!session) {
        std::fprintf(stderr, "The X session cannot start: %s\n", qPrintable(error));
        return 1;
    }
    // Must be set before the QApplication is built, so Qt connects through xcb to the private
    // server.
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The inner block destroys the application and its windows before the session goes out of
    // scope.
    int result = 0;
    {
        QApplication app(argc, argv);
        installTranslations();
        const QString folder = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(folder);

        SettingsFixture fixture;
        const auto defaults = std::make_shared<InMemoryUserDefaults>();
        // The seeded history is written into the persistence before the store is built over it.
        auto persistence = std::make_shared<UserDefaultsUsageAnalyticsPersistence>(defaults);
        (void)persistence->saveData(seededHistory(*fixture.calendar, fixture.now).encode());
        // The clock always returns the fixture's fixed time, matching the day the history was
        // seeded around.
        const auto store = std::make_shared<UsageAnalyticsStore>(
            persistence, fixture.calendar, [&fixture] { return fixture.now; }, [] { return std::nullopt; },
            [] { return QUuid(); });

        SettingsWindowController::Options options = fixture.options();
        // The program's own main queue, screens and activation.
        options.queue = QtMainQueue::shared();
        options.presentationScheduler = std::make_shared<TaskSettingsPresentationScheduler>(options.queue);
        options.screenProvider = std::make_shared<LiveSettingsScreenProvider>();
        options.activator = std::make_shared<AccessoryApplicationActivator>();
        options.activationObserver = std::make_shared<GuiApplicationActivationObserver>();
        const auto controller = SettingsWindowController::create(
            fixture.preferences, fixture.diagnostics, fixture.launchAtLogin, store, options);

        controller->show(false);
        // Each failed save ORs in 1, so the program exits with 1 if either picture fails.
        result |= save(controller->window(), folder + QStringLiteral("/settings-general.png")) ? 0 : 1;
        // Switching panes here, then saving, lets the Usage pane settle for another 600 ms before
        // the grab.
        controller->navigationModel()->setSelection(SettingsDestination::usage);
        result |= save(controller->window(), folder + QStringLiteral("/settings-usage.png")) ? 0 : 1;
        controller->close();
    }
    return result;
}
