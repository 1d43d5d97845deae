// The server's window covers exactly the host window inside a main window with menus, tool bar
// and docks, under a window manager: after each of several creations, a resize, a dock move and
// a restored state.
#include "OrlexQtClient/MessageClient.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "OrlexQtClient/ViewerProcess.h"

#include "orlex_standin/control.h"
#include "platform/pipes.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <QX11Info>

#include <X11/Xlib.h>

#include "test_window_manager.h"

#include <memory>

namespace QC = Dremm::Orlex::QtClient;

namespace {

// Formats a rectangle as "x,y wxh" for failure messages. For example, QRect(10, 20, 300, 200)
// gives "10,20 300x200".
std::string text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// Where a native window is on the screen.
QRect screenRect(WId window)
{
    // Takes the size from the window's attributes and the position by translating the window's
    // origin into root-window coordinates. The result is an absolute screen position however
    // deeply the window is nested or reparented. If the attributes cannot be read, an empty
    // rectangle comes back, which does not match a host of non-zero size, so the wait keeps
    // polling.
    Display* display = QX11Info::display();
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, static_cast<Window>(window), &attributes))
        return QRect();
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, static_cast<Window>(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

class EmbedGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The geometry is read through Xlib on the display from QX11Info, so only the xcb platform
        // can run this.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            GTEST_SKIP() << "openbox is not installed";
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(m_windowManager.waitForStarted(30000));
        // A started process has not necessarily taken over the screen. Waiting for it here means
        // the main window shown below is framed by the window manager.
        ASSERT_TRUE(corvtest::waitUntil([] { return corvtest::windowManagerRuns(QX11Info::display()); }, 30000))
            << "openbox did not take the screen";

        ASSERT_TRUE(platform::ensurePipeDirectory());
        const QString controlPath = QDir(platform::pipeDirectory()).filePath(QStringLiteral("geometry.control"));
        // Both variables are set before the server process is created, so the child inherits the
        // log and control paths.
        qputenv("ORLEX_STANDIN_LOG", QDir(corvtest::scratchDir()).filePath(QStringLiteral("geometry.log")).toLocal8Bit());
        qputenv("ORLEX_STANDIN_CONTROL", controlPath.toLocal8Bit());
        const std::string server =
            QDir(qEnvironmentVariable("CORV_BIN_DIR")).filePath(QStringLiteral("Tavrin.Dremm.Orlex.exe")).toStdString();
        // The name given here is the one the message client opens below.
        m_process = std::make_unique<QC::ViewerProcess>(server, false, 0, "geometryClient", 0, true);
        ASSERT_NE(m_process->processId(), 0);
        m_client = std::make_shared<QC::MessageClient>("geometryClient");
        ASSERT_TRUE(m_client->writer()->isValid());
        m_client->dispatcher()->enableWriterThread();
        ASSERT_TRUE(m_control.connectTo(controlPath));

        // A main window as the program builds it: menus, a tool bar, docks around the map pane.
        m_window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Open"));
        m_window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Zoom"));
        // saveState and restoreState match tool bars and docks by object name, so each one is
        // named before the state is saved in the test.
        m_window.findChild<QToolBar*>()->setObjectName(QStringLiteral("tools"));
        for (auto [name, area] : {std::pair{"left", Qt::LeftDockWidgetArea}, std::pair{"bottom", Qt::BottomDockWidgetArea}}) {
            auto* dock = new QDockWidget(QString::fromLatin1(name), &m_window);
            dock->setObjectName(QString::fromLatin1(name));
            dock->setWidget(new QLabel(QString::fromLatin1(name)));
            m_window.addDockWidget(area, dock);
        }
        m_pane = new QWidget;
        m_paneLayout = new QVBoxLayout(m_pane);
        m_paneLayout->setContentsMargins(0, 0, 0, 0);
        m_window.setCentralWidget(m_pane);
        m_window.resize(1000, 700);
        m_window.show();
        // No host is created until the main window is on the screen with its frame.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window, 30000));
    }

    // Tears down in order: the host goes first while the client and server still run, then the
    // client, then the server process. The window manager is ended last, and only if it was
    // started, since a skipped SetUp leaves it not running.
    void TearDown() override
    {
        m_host.reset();
        m_client.reset();
        m_process.reset();
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished(5000);
        }
    }

    // Deletes the previous host before making the next, so the server should hold just one window.
    // The host is parented to the pane and also owned here. Deleting a QWidget removes it from its
    // parent, so the reset does not leave a dangling child.
    void createHost()
    {
        m_host.reset();
        m_host = std::make_unique<QC::OrlexHostWindow>(m_pane);
        m_paneLayout->addWidget(m_host.get());
        m_host->show();
        m_host->initialize(m_client, {{"NotifyMouseMove", "false"}});
    }

    // Gives 0 unless the server reports exactly one window. A window left over from an earlier
    // host therefore fails the assert in expectCovered.
    WId serverWindow()
    {
        const QJsonArray windows = m_control.state().value(QStringLiteral("windows")).toArray();
        return windows.size() == 1 ? windows.first().toObject().value(QStringLiteral("winId")).toString().toULongLong() : 0;
    }

    // The host's top-left corner mapped to global coordinates, with its size.
    QRect hostRect() const { return QRect(m_host->mapToGlobal(QPoint(0, 0)), m_host->size()); }

    // The server's window on the screen comes to match the host window (the bound only guards
    // against a window that never follows: a loaded machine takes seconds for a few frames).
    void expectCovered(const char* when)
    {
        // The server's window is looked up once; the wait then polls only its geometry.
        const WId window = serverWindow();
        ASSERT_NE(window, 0u) << when;
        EXPECT_TRUE(corvtest::waitUntil([&] { return screenRect(window) == hostRect(); }, 30000))
            << when << ": server window " << text(screenRect(window)) << ", host " << text(hostRect());
    }

    // The openbox process, running from SetUp until TearDown.
    QProcess m_windowManager;
    std::unique_ptr<QC::ViewerProcess> m_process;
    std::shared_ptr<QC::MessageClient> m_client;
    orlex_standin::StandinControl m_control;
    QMainWindow m_window;
    QWidget* m_pane = nullptr;
    QVBoxLayout* m_paneLayout = nullptr;
    // Declared last, so it is also destroyed before the client, the process and the main window.
    std::unique_ptr<QC::OrlexHostWindow> m_host;
};

TEST_F(EmbedGeometry, ServerWindowCoversTheHostWindowExactly)
{
    // Eight hosts in turn, each replacing the previous one, so every creation after the first also
    // follows a destruction.
    for (int start = 0; start < 8; ++start) {
        createHost();
        expectCovered(("creation " + std::to_string(start)).c_str());
    }
    // Saved with the docks in their original places, so restoreState below puts the left dock
    // back.
    const QByteArray state = m_window.saveState();

    m_window.resize(800, 560);
    expectCovered("after a resize");

    auto* left = m_window.findChild<QDockWidget*>(QStringLiteral("left"));
    // removeDockWidget hides the dock, so it is shown again after being re-added on the right. The
    // move shifts the pane's x position and width.
    m_window.removeDockWidget(left);
    m_window.addDockWidget(Qt::RightDockWidgetArea, left);
    left->show();
    expectCovered("after a dock move");

    ASSERT_TRUE(m_window.restoreState(state));
    expectCovered("after a restored state");
}

} // namespace
