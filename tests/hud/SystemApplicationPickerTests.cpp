/*
 * Tests the application picker, which answers each chooseApplication request by showing an open
 * panel made by a factory. FakeOpenPanel stands in for that panel: it records the settings it
 * receives and keeps the completion from `begin`. A test ends it with `close` or `choose`, which
 * run that completion once. The picker delivers answers through a ManualMainQueue, so results
 * appear only after runUntilIdle. Tests cover the starting folder and places picked from the
 * candidate folders, which URLs count as an answer, queuing behind an open panel, cancellation,
 * and a picker destroyed before its panel answers.
 */
#include "foundation/ManualMainQueue.h"
#include "hud/SystemApplicationPicker.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// A panel the test closes; like the real one, it reports its end inside cancel().
class FakeOpenPanel final : public ApplicationOpenPaneling {
public:
    void setTitle(const QString& value) override { title = value; }
    void setPrompt(const QString& value) override { prompt = value; }
    void setDirectoryURL(const FileUrl& value) override { directory = value; }
    void setPlaces(const std::vector<FileUrl>& value) override { places = value; }
    void setAllowedContentTypes(const QStringList& value) override { types = value; }
    std::optional<FileUrl> url() const override { return chosen; }
    // Marks the panel shown and keeps the completion until `close` runs it.
    void begin(std::function<void(int)> done) override
    {
        shown = true;
        completion = std::move(done);
    }
    // Closes synchronously inside the call, so the cancel response reaches the completion before
    // cancel returns.
    void cancel() override
    {
        ++cancelCount;
        close(cancelResponse);
    }

    void close(int response)
    {
        if (completion) {
            // The completion is cleared before it runs, so a second close, or one made from within
            // the callback, does nothing.
            std::exchange(completion, nullptr)(response);
        }
    }
    void choose(const FileUrl& url)
    {
        // The URL is set before closing, so `url()` already returns it when the completion runs.
        chosen = url;
        close(okResponse);
    }

    QString title;
    QString prompt;
    std::optional<FileUrl> directory;
    std::vector<FileUrl> places;
    QStringList types;
    std::optional<FileUrl> chosen;
    bool shown = false;
    int cancelCount = 0;
    std::function<void(int)> completion;
};

class SystemApplicationPickerTest : public ::testing::Test {
protected:
    SystemApplicationPickerTest()
    {
        // The factory keeps a raw pointer to each panel it hands over. The first candidate folder
        // does not exist, so the existing second one, `folder.path()`, is the expected start.
        picker = SystemApplicationPicker::create(
            queue,
            [this] {
                auto panel = std::make_unique<FakeOpenPanel>();
                panels.push_back(panel.get());
                return panel;
            },
            {folder.filePath(QStringLiteral("missing")), folder.path()}, QDir::homePath(),
            std::make_shared<platform::PosixFileSystem>());
    }

    // A request whose answer lands in `results`.
    void choose(std::vector<std::optional<FileUrl>>& results)
    {
        // `results` is captured by reference and must outlive the answer, which arrives only when
        // the queue runs.
        picker->chooseApplication([&results](const std::optional<FileUrl>& url) { results.push_back(url); });
    }

    TemporaryDirectory folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::vector<FakeOpenPanel*> panels;
    std::shared_ptr<SystemApplicationPicker> picker;
};

TEST_F(SystemApplicationPickerTest, APanelAsksForOneApplicationInTheFirstApplicationFolderThatExists)
{
    std::vector<std::optional<FileUrl>> results;
    choose(results);
    ASSERT_EQ(panels.size(), 1u);
    const FakeOpenPanel& panel = *panels.front();
    EXPECT_TRUE(panel.shown);
    EXPECT_EQ(panel.title, QStringLiteral("Select Application"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Select"));
    // Expected as a cleaned path in a directory URL, after the missing first candidate is skipped.
    EXPECT_EQ(panel.directory, FileUrl::fromPath(QDir::cleanPath(folder.path()), true));
    // Bundles and desktop entries are both allowed types.
    EXPECT_EQ(panel.types, (QStringList{QStringLiteral("app"), QStringLiteral("desktop")}));
}

// "Other…" browses from where the user's programs are: the first folder,
// desktop entries' before bundles', that holds an entry or a bundle other
// than Vexlin; every folder that exists is a click away.
TEST_F(SystemApplicationPickerTest, APanelBrowsesFromTheFirstFolderThatHoldsAProgram)
{
    const QString userEntries = folder.filePath(QStringLiteral("home/.local/share/applications"));
    const QString systemEntries = folder.filePath(QStringLiteral("usr/share/applications"));
    const QString userBundles = folder.filePath(QStringLiteral("home/Applications"));
    const QString missing = folder.filePath(QStringLiteral("opt/applications"));
    const QString home = folder.filePath(QStringLiteral("home"));
    const auto url = [](const QString& path) { return FileUrl::fromPath(QDir::cleanPath(path), true); };
    struct Case {
        const char* name;
        std::vector<QString> files;
        QString start;
    };
    // Traces: in case one, the user's folder holds a desktop entry and wins. In case two it holds
    // only a mimeapps.list, so the system folder with xterm.desktop is next. In case three the
    // only bundle is Vexlin and nothing else qualifies, so the user's entries folder is used. In
    // case four, XTerm.app makes the user's bundles the start.
    const std::vector<Case> cases = {
        {"the user's entries", {userEntries + "/mine.desktop", systemEntries + "/xterm.desktop"}, userEntries},
        {"the user's folder holds no entry", {userEntries + "/mimeapps.list", systemEntries + "/xterm.desktop"},
            systemEntries},
        {"only Vexlin among the bundles", {userBundles + "/Vexlin.app/Contents/Info.plist"}, userEntries},
        {"a bundle of the user's", {userBundles + "/Vexlin.app/Contents/Info.plist", userBundles + "/XTerm.app/x"},
            userBundles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders, so files from earlier cases cannot affect the
        // choice; `missing` is never created.
        for (const QString& path : {userEntries, systemEntries, userBundles}) {
            QDir(path).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(path));
        }
        for (const QString& file : c.files) {
            writeFile(file, "");
        }
        std::vector<FakeOpenPanel*> shown;
        const auto browsing = SystemApplicationPicker::create(
            queue,
            [&shown] {
                auto panel = std::make_unique<FakeOpenPanel>();
                shown.push_back(panel.get());
                return panel;
            },
            {userEntries, missing, systemEntries, userBundles}, home, std::make_shared<platform::PosixFileSystem>());
        browsing->chooseApplication([](const std::optional<FileUrl>&) {});
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front()->directory, url(c.start));
        // Places list every candidate that exists, in the given order, and leave out the missing
        // one.
        EXPECT_EQ(
            shown.front()->places, (std::vector<FileUrl>{url(userEntries), url(systemEntries), url(userBundles)}));
        shown.front()->close(ApplicationOpenPaneling::cancelResponse);
        // The panel is closed and the queue drained so this case's request is finished before the
        // next case starts.
        queue->runUntilIdle();
    }
}

TEST_F(SystemApplicationPickerTest, OnlyAStandardizedFileURLOfAnApplicationIsAnAnswer)
{
    struct Case {
        const char* name;
        int response;
        std::optional<QString> chosen; // URL text
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"an application", ApplicationOpenPaneling::okResponse, QStringLiteral("file:///Applications/Mail.app/"),
            QStringLiteral("file:///Applications/Mail.app/")},
        {"dot segments", ApplicationOpenPaneling::okResponse, QStringLiteral("file:///Applications/Tools/../Mail.app/"),
            QStringLiteral("file:///Applications/Mail.app/")},
        {"capital extension", ApplicationOpenPaneling::okResponse, QStringLiteral("file:///opt/Tool.APP/"),
            QStringLiteral("file:///opt/Tool.APP/")},
        {"a desktop entry", ApplicationOpenPaneling::okResponse,
            QStringLiteral("file:///usr/share/applications/./debian-xterm.desktop"),
            QStringLiteral("file:///usr/share/applications/debian-xterm.desktop")},
        {"another kind", ApplicationOpenPaneling::okResponse, QStringLiteral("file:///opt/notes.txt"), std::nullopt},
        {"a folder", ApplicationOpenPaneling::okResponse, QStringLiteral("file:///opt/Tools/"), std::nullopt},
        {"not a file URL", ApplicationOpenPaneling::okResponse, QStringLiteral("https://example.com/Mail.app"),
            std::nullopt},
        {"nothing chosen", ApplicationOpenPaneling::okResponse, std::nullopt, std::nullopt},
        {"cancelled", ApplicationOpenPaneling::cancelResponse, QStringLiteral("file:///Applications/Mail.app/"),
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<FileUrl>> results;
        choose(results);
        FakeOpenPanel& panel = *panels.back();
        // Set just before closing, so it is what the picker reads back through `url()`.
        panel.chosen = c.chosen ? FileUrl::parse(*c.chosen) : std::nullopt;
        // `close` is used rather than `choose` so each case can pass its own response code.
        panel.close(c.response);
        EXPECT_TRUE(results.empty()) << "answers come from the main queue";
        queue->runUntilIdle();

        ASSERT_EQ(results.size(), 1u);
        // Dot segments are removed and a capital extension is kept. A text file, a plain folder, a
        // non-file URL, no URL, and a cancel all give no answer; a cancel gives none even when a
        // URL is set.
        EXPECT_EQ(results.front(), c.expected ? FileUrl::parse(*c.expected) : std::nullopt);
        // The picker is idle again, so the next case's request opens a fresh panel, which
        // `panels.back()` reaches.
        EXPECT_FALSE(picker->isSelecting());
    }
}

TEST_F(SystemApplicationPickerTest, ASecondRequestWaitsForTheOpenPanelAndThenShowsItsOwn)
{
    std::vector<std::optional<FileUrl>> first;
    std::vector<std::optional<FileUrl>> second;
    choose(first);
    choose(second);
    queue->runUntilIdle();
    // Even with the queue drained, the second request shows no panel while the first is open.
    ASSERT_EQ(panels.size(), 1u);

    panels[0]->choose(*FileUrl::parse(QStringLiteral("file:///Applications/Mail.app/")));
    queue->runUntilIdle();

    EXPECT_EQ(first.size(), 1u);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_TRUE(panels[1]->shown);
    // The second panel is shown but has not answered, so its request is still pending.
    EXPECT_TRUE(second.empty());
    panels[1]->close(ApplicationOpenPaneling::cancelResponse);
    queue->runUntilIdle();
    EXPECT_EQ(second, (std::vector<std::optional<FileUrl>>{std::nullopt}));
}

TEST_F(SystemApplicationPickerTest, CancellingClosesThePanelOnceEndsWaitingRequestsAndReturnsAfterThePanelClosed)
{
    std::vector<std::optional<FileUrl>> first;
    std::vector<std::optional<FileUrl>> waiting;
    choose(first);
    choose(waiting);
    int cancelled = 0;
    picker->cancelSelection([&] { ++cancelled; });
    picker->cancelSelection([&] { ++cancelled; });

    // The panel reported its end inside cancel(); nobody heard of it yet.
    EXPECT_EQ(panels[0]->cancelCount, 1);
    // The panel answered inside cancel, but cancel completions and answers wait for the queue.
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(first.empty());

    queue->runUntilIdle();
    EXPECT_EQ(cancelled, 2);
    // The open request and the waiting one each get one empty answer.
    EXPECT_EQ(first, (std::vector<std::optional<FileUrl>>{std::nullopt}));
    EXPECT_EQ(waiting, (std::vector<std::optional<FileUrl>>{std::nullopt}));
    EXPECT_EQ(panels.size(), 1u) << "the waiting request showed no panel";
    EXPECT_FALSE(picker->isSelecting());
}

TEST_F(SystemApplicationPickerTest, ACancelWithoutAPanelCompletesLaterAndSparesRequestsMadeAfterIt)
{
    int cancelled = 0;
    picker->cancelSelection([&] { ++cancelled; });
    // With no panel open, the cancel completion still runs only from the queue.
    EXPECT_EQ(cancelled, 0);
    queue->runUntilIdle();
    EXPECT_EQ(cancelled, 1);

    std::vector<std::optional<FileUrl>> later;
    choose(later);
    ASSERT_EQ(panels.size(), 1u);
    panels[0]->choose(*FileUrl::parse(QStringLiteral("file:///Applications/Mail.app/")));
    queue->runUntilIdle();
    // The request made after the cancel finished is answered normally.
    EXPECT_EQ(later, (std::vector{FileUrl::parse(QStringLiteral("file:///Applications/Mail.app/"))}));
}

TEST_F(SystemApplicationPickerTest, AnAnswerForAPickerThatIsGoneIsDropped)
{
    std::vector<std::optional<FileUrl>> results;
    choose(results);
    FakeOpenPanel* panel = panels[0];
    // The completion is copied while the panel is still reachable, so it can be called after the
    // picker is gone.
    auto completion = panel->completion;
    picker.reset();
    completion(ApplicationOpenPaneling::okResponse);
    queue->runUntilIdle();
    // Running the old completion and draining the queue delivers nothing to the request.
    EXPECT_TRUE(results.empty());
}

} // namespace
