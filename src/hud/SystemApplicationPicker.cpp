/*
 * Runs an application-choosing panel one session at a time and hands each request's handler the
 * chosen bundle or desktop entry, or nothing. chooseApplication stamps a request with the current
 * cancellation generation. chooseWhenIdle then opens a panel at once, or parks the request on the
 * active session until finish posts its continuations back. The panel's end is posted to the main
 * queue and handled by panelClosed, which finishes the session before calling the handler.
 * cancelSelection bumps the generation so that waiting requests give up, and cancels the open
 * panel at most once per session.
 */
#include "hud/SystemApplicationPicker.h"

#include "catalog/ApplicationBundleReader.h"
#include "foundation/MainThread.h"
#include "platform/ApplicationLocation.h"

#include <algorithm>

namespace vexlin {

std::shared_ptr<SystemApplicationPicker> SystemApplicationPicker::create(std::shared_ptr<MainQueue> queue,
    PanelFactory panelFactory, std::vector<QString> applicationFolders, QString homeFolder,
    std::shared_ptr<const platform::FileSystem> files)
{
    // Only this class can name the Private tag, so every picker is owned by a shared_ptr, which
    // weak_from_this in the callbacks relies on.
    return std::make_shared<SystemApplicationPicker>(Private(), std::move(queue), std::move(panelFactory),
        std::move(applicationFolders), std::move(homeFolder), std::move(files));
}

SystemApplicationPicker::SystemApplicationPicker(Private, std::shared_ptr<MainQueue> queue, PanelFactory panelFactory,
    std::vector<QString> applicationFolders, QString homeFolder, std::shared_ptr<const platform::FileSystem> files)
    : queue_(std::move(queue))
    , panelFactory_(std::move(panelFactory))
    , applicationFolders_(std::move(applicationFolders))
    , homeFolder_(std::move(homeFolder))
    , files_(std::move(files))
{
}

void SystemApplicationPicker::chooseApplication(ChoiceHandler completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A null handler becomes a no-op, so every later path may call it unchecked.
    if (!completion) {
        completion = [](const std::optional<FileUrl>&) {};
    }
    // The generation is captured now: if cancelSelection bumps it from 0 to 1 before this request
    // gets a panel, the request ends with nothing.
    chooseWhenIdle(cancellationGeneration_, std::move(completion));
}

void SystemApplicationPicker::chooseWhenIdle(uint64_t generation, ChoiceHandler completion)
{
    if (!activeSession_) {
        openPanel(generation, std::move(completion));
        return;
    }
    // Woken requests run in posting order: the first finds no session and opens a panel, and the
    // next finds that new session and parks on it again.
    waitForCompletion(activeSession_, [weak = weak_from_this(), generation, completion = std::move(completion)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        // A cancel made while this request waited ends it without a panel.
        if (self->cancellationGeneration_ != generation) {
            completion(std::nullopt);
            return;
        }
        self->chooseWhenIdle(generation, completion);
    });
}

void SystemApplicationPicker::openPanel(uint64_t generation, ChoiceHandler completion)
{
    std::unique_ptr<ApplicationOpenPaneling> panel = panelFactory_();
    //% "Select Application"
    panel->setTitle(qtTrId("panel.select-application.title"));
    //% "Select"
    panel->setPrompt(qtTrId("panel.select-application.prompt"));
    // One list serves both the sidebar places and the search for the starting folder.
    const std::vector<FileUrl> folders = existingFolders();
    panel->setDirectoryURL(startingFolder(folders));
    panel->setPlaces(folders);
    panel->setAllowedContentTypes({QStringLiteral("app"), QStringLiteral("desktop")});

    auto session = std::make_shared<SelectionSession>();
    session->panel = std::move(panel);
    // Set before begin, so a request made while the panel starts waits for it instead of opening a
    // second one.
    activeSession_ = session;
    // The session owns the panel, and the panel this callback: it holds the
    // session weakly. The answer always waits for the main queue, because a
    // panel may report its end inside cancel().
    session->panel->begin([weak = weak_from_this(), weakSession = std::weak_ptr<SelectionSession>(session),
                              queue = queue_, generation, completion = std::move(completion)](int response) {
        queue->post([weak, weakSession, generation, completion, response] {
            const auto self = weak.lock();
            const auto closed = weakSession.lock();
            if (self && closed) {
                self->panelClosed(closed, generation, response, completion);
            }
        });
    });
}

void SystemApplicationPicker::panelClosed(const std::shared_ptr<SelectionSession>& session, uint64_t generation,
    int response, const ChoiceHandler& completion)
{
    // A session already finished ignores any further close report.
    if (session->isFinished) {
        return;
    }
    if (session->isCancellationRequested) {
        finish(session);
        completion(std::nullopt);
        return;
    }
    const uint64_t current = cancellationGeneration_;
    const std::optional<FileUrl> chosen = session->panel->url();
    finish(session);
    // Example: a request stamped 0 after a cancel raised the generation to 1 yields nothing, even
    // on an OK response.
    if (current != generation || response != ApplicationOpenPaneling::okResponse) {
        completion(std::nullopt);
        return;
    }
    completion(acceptedApplication(chosen));
}

void SystemApplicationPicker::finish(const std::shared_ptr<SelectionSession>& session)
{
    session->isFinished = true;
    if (activeSession_ == session) {
        activeSession_.reset();
    }
    // The list is emptied before posting, and the continuations are posted rather than called, so
    // none runs inside finish and each runs once.
    std::vector<std::function<void()>> continuations = std::exchange(session->completionContinuations, {});
    for (std::function<void()>& continuation : continuations) {
        queue_->post(std::move(continuation));
    }
}

void SystemApplicationPicker::waitForCompletion(
    const std::shared_ptr<SelectionSession>& session, std::function<void()> resume)
{
    // A finished or replaced session will not pass through finish again, so resume is posted at
    // once instead of being parked.
    if (activeSession_ == session && !session->isFinished) {
        session->completionContinuations.push_back(std::move(resume));
    } else {
        queue_->post(std::move(resume));
    }
}

void SystemApplicationPicker::cancelSelection(std::function<void()> completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!completion) {
        completion = [] {};
    }
    // Also with no panel open: requests still waiting for one give up.
    ++cancellationGeneration_;
    // With no panel open, the completion is still posted, never called inline.
    if (!activeSession_) {
        queue_->post(std::move(completion));
        return;
    }
    const std::shared_ptr<SelectionSession> session = activeSession_;
    waitForCompletion(session, std::move(completion));
    // Repeated cancels each get a continuation, but the panel is cancelled only once.
    if (!session->isCancellationRequested) {
        session->isCancellationRequested = true;
        session->panel->cancel();
    }
}

std::optional<FileUrl> SystemApplicationPicker::acceptedApplication(const std::optional<FileUrl>& chosen)
{
    if (!chosen) {
        return std::nullopt;
    }
    FileUrl standardized = standardizedApplicationURL(*chosen);
    if (!platform::isApplicationLocation(standardized)) {
        return std::nullopt;
    }
    return standardized;
}

std::vector<FileUrl> SystemApplicationPicker::existingFolders() const
{
    std::vector<FileUrl> folders;
    for (const QString& folder : applicationFolders_) {
        if (!files_->isDirectory(folder)) {
            continue;
        }
        std::optional<FileUrl> url;
        // Absolute paths are standardized without asking the file system; a relative one is
        // dropped when canonicalPath gives nothing.
        if (folder.startsWith(QLatin1Char('/'))) {
            url = FileUrl::fromPath(standardizedPath(folder), true);
        } else if (const std::optional<QString> absolute = files_->canonicalPath(folder)) {
            // A relative folder is where the file system finds it.
            url = FileUrl::fromPath(*absolute, true);
        }
        // Two entries that name the same folder after resolving appear once, at the first one's
        // position.
        if (url && std::find(folders.begin(), folders.end(), *url) == folders.end()) {
            folders.push_back(std::move(*url));
        }
    }
    return folders;
}

FileUrl SystemApplicationPicker::startingFolder(const std::vector<FileUrl>& existing) const
{
    // Where the user's programs are: a folder that holds nothing but Vexlin
    // itself (as ~/Applications may) is passed over.
    const QString vexlinBundle = QStringLiteral("Vexlin.app");
    for (const FileUrl& folder : existing) {
        const std::optional<std::vector<QString>> names = files_->folderEntries(folder.path());
        // A folder whose entries cannot be read is passed over.
        if (!names) {
            continue;
        }
        for (const QString& name : *names) {
            const platform::ApplicationLocationKind kind
                = platform::applicationLocationKind(FileUrl::fromPath(folder.path() + QLatin1Char('/') + name, false));
            if (kind == platform::ApplicationLocationKind::desktopEntry
                || (kind == platform::ApplicationLocationKind::bundle
                    && name.compare(vexlinBundle, Qt::CaseInsensitive) != 0)) {
                return folder;
            }
        }
    }
    // When no folder holds another program, browsing starts at the first existing folder, or at
    // the home folder when none exists.
    return existing.empty() ? FileUrl::fromPath(homeFolder_, true) : existing.front();
}

} // namespace vexlin
