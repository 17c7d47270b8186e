#pragma once

#include "x11/support/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vexlin::testing {

// A private X server (Xvfb, on the first free display) with openbox managing
// its windows, for one test executable or one test. Started ready: the
// server accepts clients and the window manager has taken the screen.
class X11Session {
public:
    struct Options {
        bool windowManager = true;
        // The screen's size in pixels, as Xvfb's -screen takes it.
        QString screenSize = QStringLiteral("1280x800");
    };

    // The programs a session needs that are not installed.
    static QStringList missingTools();

    // Nothing when the session cannot start; error says why, with what the
    // programs printed.
    static std::unique_ptr<X11Session> start(const Options& options, QString* error);
    static std::unique_ptr<X11Session> start(QString* error) { return start(Options{}, error); }
    // Stops the window manager, then the server.
    ~X11Session();

    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // ":<number>", for DISPLAY.
    QString display() const { return display_; }
    // Ends the server at once, as a crash would.
    void killServer();

    // Stops the window manager (SIGSTOP), as a machine too busy to run it
    // would: what it is asked meanwhile waits, and is taken up in order once
    // it runs again. True once it is stopped.
    bool pauseWindowManager();
    void resumeWindowManager();

    // The session the X11 tests' main started for the run; none elsewhere.
    static X11Session* ofRun() { return ofRun_; }
    static void setOfRun(X11Session* session) { ofRun_ = session; }

private:
    X11Session() = default;
    bool startServer(const QString& screenSize, QString* error);
    bool startWindowManager(QString* error);

    QTemporaryDir folder_;
    QString display_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    static inline X11Session* ofRun_ = nullptr;
};

} // namespace vexlin::testing
