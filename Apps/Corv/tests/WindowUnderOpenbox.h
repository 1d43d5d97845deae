// The main window with the viewer-server stand-in under an openbox of the test's own, driven as a
// person drives it: pointer and keys through the XTest extension (xdotool). Include it last:
// Xlib's macros would clash with headers after it.
#pragma once

#include "orlex_standin/control.h"
#include "test_wait.h"
#include "WindowWithViewer.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRect>

#include <memory>

#include "ProgramOnScreen.h"

namespace corvtest {

inline bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// What xdotool prints; empty when it fails.
inline QString xdotoolOutput(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

inline bool moveTo(const QPoint& at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

inline bool clickAt(const QPoint& at)
{
    return moveTo(at) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

class WindowUnderOpenbox {
public:
    ~WindowUnderOpenbox()
    {
        m_window.reset();
        if (m_windowManager) {
            m_windowManager->terminate();
            m_windowManager->waitForFinished(5000);
        }
    }

    // A window manager on the test's own display, as on the installation's; then the stand-in
    // and the window (1200 x 900).
    bool start()
    {
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager->waitForStarted(30000) || !waitUntil([] { return windowManagerRuns(); }, 30000))
            return false;
        m_window = std::make_unique<WindowWithViewer>();
        if (!m_window->start())
            return false;
        m_window->window()->resize(1200, 900);
        return true;
    }

    CMainWindow* window() const { return m_window ? m_window->window() : nullptr; }
    orlex_standin::StandinProcess* server() const { return m_window ? m_window->server() : nullptr; }

    // Once the window shows the stand-in's view: the control connected, the start's boxes (a port
    // held by another program) closed, and where the viewer's window lies on the screen.
    bool viewReady(orlex_standin::StandinControl& control, QRect& view) const
    {
        if (!window() || !control.connectTo(server()->controlPath()))
            return false;
        if (!waitUntil([&] { return !control.state().value(QStringLiteral("windows")).toArray().isEmpty(); }, 20000)
            || !waitUntil([&] { return window()->isInitialised(); }, 20000))
            return false;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(top) && top->isVisible())
                top->close();
        const WId serverWindow = control.state().value(QStringLiteral("windows")).toArray().first().toObject()
                                     .value(QStringLiteral("winId")).toString().toULongLong();
        // The controller has set the camera (its first navigation answer comes within a second or
        // so of the start): a first case could otherwise find a viewport of height 0.
        const auto viewportHeight = [&control] {
            return control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("camera")).toObject()
                .value(QStringLiteral("viewportHeight")).toDouble();
        };
        if (!waitUntil([&] { return viewportHeight() > 0; }, 20000))
            return false;
        return waitUntil([&] { view = screenRect(serverWindow); return view.width() > 200 && view.height() > 200; }, 10000);
    }

private:
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<WindowWithViewer> m_window;
};

} // namespace corvtest
