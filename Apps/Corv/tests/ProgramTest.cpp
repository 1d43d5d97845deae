// The program as a user starts it, with the viewer-server stand-in, under Xvfb: the start order
// the server sees, the window, closing it, and what it leaves behind for the next start.
#include "PositionDatagram.h"
#include "orlex_standin/control.h"
#include "proc_status.h"
#include "test_loopback_sender.h"
#include "platform/process.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QDockWidget>
#include <QMainWindow>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "test_window_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

namespace {

using corvtest::heldFiles;

constexpr int StartTimeoutMs = 60000;

QString dataFolder(const QString& strRoot)
{
    return strRoot + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel");
}

bool writeFile(const QString& strPath, const QByteArray& baContent)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

QByteArray readFile(const QString& strPath)
{
    QFile oFile(strPath);
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

// The program's top-level windows on the X display, found by title.
class XDisplay {
public:
    // szName: the display, DISPLAY when null.
    explicit XDisplay(const char* szName = nullptr) : m_pDisplay(XOpenDisplay(szName)) {}
    ~XDisplay()
    {
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const { return m_pDisplay != nullptr; }

    // The first mapped top-level window whose title starts with strPrefix, also inside a window
    // manager's frame; 0 when none.
    Window findWindow(const QString& strPrefix, QString* pstrTitle = nullptr) const
    {
        return findIn(DefaultRootWindow(m_pDisplay), strPrefix, pstrTitle, 3);
    }

    QString title(Window window) const
    {
        XTextProperty oProperty;
        if (!XGetWMName(m_pDisplay, window, &oProperty) || !oProperty.value)
            return QString();
        const QString strTitle = QString::fromUtf8(reinterpret_cast<const char*>(oProperty.value),
                                                   static_cast<int>(oProperty.nitems));
        XFree(oProperty.value);
        return strTitle;
    }

    QSize size(Window window) const
    {
        XWindowAttributes oAttributes;
        if (!XGetWindowAttributes(m_pDisplay, window, &oAttributes))
            return QSize();
        return QSize(oAttributes.width, oAttributes.height);
    }

    void resize(Window window, int nWidth, int nHeight) const
    {
        XResizeWindow(m_pDisplay, window, static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight));
        XFlush(m_pDisplay);
    }

    // What the window manager's close button does.
    void close(Window window) const { sendProtocol(window, "WM_DELETE_WINDOW"); }

    // What a window manager's ping does. The program answers it once it has taken the events sent
    // to the window before it; pingAnswered() sees the answer.
    void ping(Window window) const
    {
        // The answer goes to the root window.
        XSelectInput(m_pDisplay, DefaultRootWindow(m_pDisplay), StructureNotifyMask);
        sendProtocol(window, "_NET_WM_PING", static_cast<long>(window));
    }

    // A window manager's message of the protocol szProtocol to the window.
    void sendProtocol(Window window, const char* szProtocol, long nData2 = 0) const
    {
        XEvent oEvent = {};
        oEvent.xclient.type = ClientMessage;
        oEvent.xclient.window = window;
        oEvent.xclient.message_type = XInternAtom(m_pDisplay, "WM_PROTOCOLS", False);
        oEvent.xclient.format = 32;
        oEvent.xclient.data.l[0] = static_cast<long>(XInternAtom(m_pDisplay, szProtocol, False));
        oEvent.xclient.data.l[1] = CurrentTime;
        oEvent.xclient.data.l[2] = nData2;
        XSendEvent(m_pDisplay, window, False, NoEventMask, &oEvent);
        XFlush(m_pDisplay);
    }

    bool pingAnswered(Window window) const
    {
        const Atom protocols = XInternAtom(m_pDisplay, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(m_pDisplay, "_NET_WM_PING", False);
        bool bAnswered = false;
        XEvent oEvent;
        while (XCheckTypedWindowEvent(m_pDisplay, DefaultRootWindow(m_pDisplay), ClientMessage, &oEvent))
            bAnswered = bAnswered
                        || (oEvent.xclient.message_type == protocols && static_cast<Atom>(oEvent.xclient.data.l[0]) == ping
                            && static_cast<Window>(oEvent.xclient.data.l[2]) == window);
        return bAnswered;
    }

    // What the window manager's maximise button does.
    void maximize(Window window) const
    {
        XEvent oEvent = {};
        oEvent.xclient.type = ClientMessage;
        oEvent.xclient.window = window;
        oEvent.xclient.message_type = XInternAtom(m_pDisplay, "_NET_WM_STATE", False);
        oEvent.xclient.format = 32;
        oEvent.xclient.data.l[0] = 1; // add
        oEvent.xclient.data.l[1] = static_cast<long>(XInternAtom(m_pDisplay, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        oEvent.xclient.data.l[2] = static_cast<long>(XInternAtom(m_pDisplay, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        oEvent.xclient.data.l[3] = 1; // a normal application
        XSendEvent(m_pDisplay, DefaultRootWindow(m_pDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &oEvent);
        XFlush(m_pDisplay);
    }

    // Whether the window is maximised both ways, as its state property says.
    bool isMaximized(Window window) const
    {
        Atom type = 0;
        int nFormat = 0;
        unsigned long nCount = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(m_pDisplay, window, XInternAtom(m_pDisplay, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM,
                               &type, &nFormat, &nCount, &nAfter, &pData) != Success || !pData)
            return false;
        const Atom vertical = XInternAtom(m_pDisplay, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        const Atom horizontal = XInternAtom(m_pDisplay, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        int nFound = 0;
        for (unsigned long i = 0; i < nCount; ++i) {
            const Atom state = reinterpret_cast<const Atom*>(pData)[i];
            nFound += state == vertical || state == horizontal;
        }
        XFree(pData);
        return nFound == 2;
    }

    // The managed windows from the bottom of the stack to its top, as the window manager says.
    std::vector<Window> stackingOrder() const
    {
        std::vector<Window> lstWindows;
        Atom type = 0;
        int nFormat = 0;
        unsigned long nCount = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(m_pDisplay, DefaultRootWindow(m_pDisplay), XInternAtom(m_pDisplay, "_NET_CLIENT_LIST_STACKING", False),
                               0, 1024, False, XA_WINDOW, &type, &nFormat, &nCount, &nAfter, &pData) != Success || !pData)
            return lstWindows;
        for (unsigned long i = 0; i < nCount; ++i)
            lstWindows.push_back(reinterpret_cast<const Window*>(pData)[i]);
        XFree(pData);
        return lstWindows;
    }

    // Whether window lies above other in the stack (both managed).
    bool isAbove(Window window, Window other) const
    {
        const std::vector<Window> lstOrder = stackingOrder();
        const auto itWindow = std::find(lstOrder.begin(), lstOrder.end(), window);
        const auto itOther = std::find(lstOrder.begin(), lstOrder.end(), other);
        return itWindow != lstOrder.end() && itOther != lstOrder.end() && itWindow > itOther;
    }

    // The window the manager has activated; 0 when none.
    Window activeWindow() const
    {
        Atom type = 0;
        int nFormat = 0;
        unsigned long nCount = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(m_pDisplay, DefaultRootWindow(m_pDisplay), XInternAtom(m_pDisplay, "_NET_ACTIVE_WINDOW", False), 0, 1,
                               False, XA_WINDOW, &type, &nFormat, &nCount, &nAfter, &pData) != Success || !pData)
            return 0;
        const Window active = nCount == 1 ? *reinterpret_cast<const Window*>(pData) : 0;
        XFree(pData);
        return active;
    }

    // What a task bar does when the operator picks the window: the manager activates and raises it.
    void activate(Window window) const
    {
        XEvent oEvent = {};
        oEvent.xclient.type = ClientMessage;
        oEvent.xclient.window = window;
        oEvent.xclient.message_type = XInternAtom(m_pDisplay, "_NET_ACTIVE_WINDOW", False);
        oEvent.xclient.format = 32;
        oEvent.xclient.data.l[0] = 2; // a pager's request
        oEvent.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_pDisplay, DefaultRootWindow(m_pDisplay), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &oEvent);
        XFlush(m_pDisplay);
    }

    // What a window manager or another program may do to a window.
    void destroy(Window window) const
    {
        XDestroyWindow(m_pDisplay, window);
        XSync(m_pDisplay, False);
    }

private:
    Window findIn(Window parentWindow, const QString& strPrefix, QString* pstrTitle, int nDepth) const
    {
        Window root = 0;
        Window parent = 0;
        Window* pChildren = nullptr;
        unsigned int nCount = 0;
        if (!XQueryTree(m_pDisplay, parentWindow, &root, &parent, &pChildren, &nCount))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < nCount && !found; ++i) {
            XWindowAttributes oAttributes;
            if (!XGetWindowAttributes(m_pDisplay, pChildren[i], &oAttributes) || oAttributes.map_state != IsViewable)
                continue;
            const QString strTitle = title(pChildren[i]);
            if (strTitle.startsWith(strPrefix)) {
                found = pChildren[i];
                if (pstrTitle)
                    *pstrTitle = strTitle;
            } else if (nDepth > 1 && strTitle.isEmpty()) {
                found = findIn(pChildren[i], strPrefix, pstrTitle, nDepth - 1);
            }
        }
        if (pChildren)
            XFree(pChildren);
        return found;
    }

    Display* m_pDisplay;
};

// One start of the program in a fresh installation of its own.
// An openbox for the length of a test; bInstalled is false without one, bRunning once it has
// taken the screen.
struct WindowManager {
    QProcess oProcess;
    bool bInstalled = false;
    bool bRunning = false;
    WindowManager()
    {
        const QString strOpenbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (strOpenbox.isEmpty())
            return;
        bInstalled = true;
        oProcess.start(strOpenbox, {QStringLiteral("--sm-disable")});
        if (!oProcess.waitForStarted(30000))
            return;
        Display* pDisplay = XOpenDisplay(nullptr);
        bRunning = corvtest::waitUntil([pDisplay] { return corvtest::windowManagerRuns(pDisplay); }, 30000);
        if (pDisplay)
            XCloseDisplay(pDisplay);
    }
    ~WindowManager()
    {
        oProcess.terminate();
        if (!oProcess.waitForFinished(30000)) {
            oProcess.kill();
            oProcess.waitForFinished(5000);
        }
        // The display as it was without one: a window manager that did not take its check window's
        // name off the root window leaves the next program asking a window that is gone (BadWindow).
        if (Display* pDisplay = XOpenDisplay(nullptr)) {
            XDeleteProperty(pDisplay, DefaultRootWindow(pDisplay), XInternAtom(pDisplay, "_NET_SUPPORTING_WM_CHECK", False));
            XCloseDisplay(pDisplay);
        }
    }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        corvtest::prepareScratch();
        ASSERT_TRUE(m_oX.isOpen()) << "no X display";
        m_strBase = QDir(corvtest::scratchDir()).filePath(QString::fromLatin1(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QDir(m_strBase).removeRecursively();
        m_strRoot = m_strBase + QStringLiteral("/root");
        m_strPipes = m_strBase + QStringLiteral("/pipes");
        m_strWork = m_strBase + QStringLiteral("/work/bin");
        for (const QString& strDir : {m_strRoot, m_strPipes, m_strWork, m_strBase + QStringLiteral("/tools")})
            QDir().mkpath(strDir);
        QFile::setPermissions(m_strPipes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // PROJ's database where the installation keeps it.
        QDir().mkpath(dataFolder(m_strRoot) + QStringLiteral("/proj4"));
        QFile::link(QStringLiteral("/usr/share/proj/proj.db"), dataFolder(m_strRoot) + QStringLiteral("/proj4/proj.db"));
        // A stand-in for the error-message program that records its argument.
        const QString strErrorMsg = m_strBase + QStringLiteral("/tools/ErrorMsg.exe");
        writeFile(strErrorMsg, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\n");
        QFile::setPermissions(strErrorMsg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_strOrlexDir = qEnvironmentVariable("CORV_BIN_DIR");
    }

    void TearDown() override
    {
        if (m_poProcess && m_poProcess->state() != QProcess::NotRunning) {
            m_poProcess->kill();
            m_poProcess->waitForFinished(5000);
        }
        for (const platform::ProcessInfo& oInfo : serversLeft())
            platform::endProcess(oInfo.pid);
    }

    QString settingsFile() const
    {
        return m_strBase + QStringLiteral("/config/Tavrin Nautic AS/T-Qel Corvane.conf");
    }
    QString layoutFile() const { return dataFolder(m_strRoot) + QStringLiteral("/defaultCorv.cvn"); }
    QString logFile() const { return m_strBase + QStringLiteral("/corv.log"); }
    QString standinLog() const { return m_strBase + QStringLiteral("/standin.log"); }

    void start()
    {
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.insert(QStringLiteral("CORV_WINROOT"), m_strRoot);
        oEnv.insert(QStringLiteral("DREMM_PIPE_DIR"), m_strPipes);
        oEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), m_strBase + QStringLiteral("/config"));
        oEnv.insert(QStringLiteral("ORLEXDIR"), m_strOrlexDir);
        oEnv.insert(QStringLiteral("ORLEX_STANDIN_LOG"), standinLog());
        oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        oEnv.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        oEnv.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        oEnv.insert(QStringLiteral("PATH"), m_strBase + QStringLiteral("/tools:") + oEnv.value(QStringLiteral("PATH")));
        oEnv.remove(QStringLiteral("ProgramData"));
        oEnv.remove(QStringLiteral("CORV_DEBUG_OUTPUT"));
        oEnv.insert(m_oExtraEnv);
        m_poProcess = std::make_unique<QProcess>();
        m_poProcess->setProcessEnvironment(oEnv);
        m_poProcess->setWorkingDirectory(m_strWork);
        m_poProcess->start(qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/Corv"),
                           {QStringLiteral("-logfile"), logFile()});
        ASSERT_TRUE(m_poProcess->waitForStarted(10000));
    }

    // The main window once it is shown (on poX, the test's display when null); 0 when it did not
    // come.
    Window waitForWindow(QString* pstrTitle = nullptr, const XDisplay* poX = nullptr)
    {
        Window window = 0;
        corvtest::waitUntil([&] {
            window = (poX ? *poX : m_oX).findWindow(QStringLiteral("Corvane for Ulma"), pstrTitle);
            return window != 0 || m_poProcess->state() == QProcess::NotRunning;
        }, StartTimeoutMs);
        return window;
    }

    // initView has run: settings loaded, layout restored.
    bool waitForInitView()
    {
        return corvtest::waitUntil([&] { return readFile(logFile()).contains("constrInitApp") &&
                                                readFile(standinLog()).contains("SetCameraDataMessage"); },
                                   StartTimeoutMs);
    }

    // The program with the installation's log set-up and default layout in its folder, following
    // the station pinned at szStation without multicast, once its view is set up (on poX, the
    // test's display when null); 0 when its window or view did not come.
    Window startFollowing(const char* szStation, const XDisplay* poX = nullptr)
    {
        for (const char* szFile : {"log4cplus_configureCorv.ini", "qamapview.default.layout.cvn"})
            if (!QFile::exists(m_strWork + QLatin1Char('/') + QLatin1String(szFile)) && !QFile::copy(m_strOrlexDir + QLatin1Char('/') + QLatin1String(szFile), m_strWork + QLatin1Char('/') + QLatin1String(szFile)))
                ADD_FAILURE() << "cannot copy " << szFile;
        if (!writeFile(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"),
                       QByteArray("[RUNTIME]\nCorvNoMCAST=true\nMainStationAddress=") + szStation + "\n"))
            ADD_FAILURE() << "cannot write gui.ini";
        start();
        const Window window = waitForWindow(nullptr, poX);
        if (window == 0) {
            ADD_FAILURE() << "no window: " << m_poProcess->readAllStandardError().toStdString();
            return 0;
        }
        if (!waitForInitView()) {
            ADD_FAILURE() << "the view was not set up";
            return 0;
        }
        return window;
    }

    int closeAndWait(Window window)
    {
        m_oX.close(window);
        if (!m_poProcess->waitForFinished(30000))
            return -1;
        return m_poProcess->exitStatus() == QProcess::NormalExit ? m_poProcess->exitCode() : -2;
    }

    // Viewer servers of this test that still run.
    std::vector<platform::ProcessInfo> serversLeft() const
    {
        std::vector<platform::ProcessInfo> lstLeft;
        for (const platform::ProcessInfo& oInfo :
             platform::findProcessesByImageName(QStringLiteral("Tavrin.Dremm.Orlex.exe"))) {
            QFile oEnviron(QStringLiteral("/proc/%1/environ").arg(oInfo.pid));
            if (oEnviron.open(QIODevice::ReadOnly)
                && oEnviron.readAll().split('\0').contains("DREMM_PIPE_DIR=" + m_strPipes.toLocal8Bit()))
                lstLeft.push_back(oInfo);
        }
        return lstLeft;
    }

    // The types of the messages the server read, in order.
    QStringList messagesRead() const
    {
        QStringList lstTypes;
        for (const QJsonObject& oRecord : orlex_standin::readLog(standinLog()))
            if (oRecord.value(QStringLiteral("dir")).toString() == QLatin1String("in"))
                lstTypes << oRecord.value(QStringLiteral("type")).toString().section(QLatin1Char('.'), -1);
        return lstTypes;
    }

    XDisplay m_oX;
    QString m_strBase;
    QString m_strRoot;
    QString m_strPipes;
    QString m_strWork;
    QString m_strOrlexDir;
    QProcessEnvironment m_oExtraEnv; // added to the program's environment by start()
    std::unique_ptr<QProcess> m_poProcess;
};

TEST_F(ProgramTest, StartsTheViewerInOrderAndEndsEverythingWhenClosed)
{
    start();
    QString strTitle;
    const Window window = waitForWindow(&strTitle);
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    EXPECT_EQ(strTitle, QStringLiteral("Corvane for Ulma2200"));
    ASSERT_TRUE(waitForInitView());
    EXPECT_EQ(closeAndWait(window), 0) << m_poProcess->readAllStandardError().toStdString();

    // The constructor's steps and the delayed start, as the program reports them.
    const QByteArray baLog = readFile(logFile());
    int nPosition = -1;
    for (const char* szStep : {"Init database", "constrInitMembers", "constrLogging", "constrSurveyManager",
                               "constrSettings", "constrGui", "constrOptionalSubsystems", "constrMakeConnections",
                               "initRunTime", "initSubSystems", "Try to load http://127.0.0.1:8188/pages/CorvaneDisplay.html",
                               "constrInitApp"}) {
        const int nFound = baLog.indexOf(szStep, nPosition + 1);
        EXPECT_GT(nFound, nPosition) << szStep;
        nPosition = std::max(nPosition, nFound);
    }

    // The server's view: the connection, the viewer, its layers, then the live view; the server
    // is ended with the program.
    const QStringList lstRead = messagesRead();
    ASSERT_FALSE(lstRead.isEmpty());
    EXPECT_EQ(lstRead.first(), QStringLiteral("OrlexVersionMessage"));
    const int nCreate = lstRead.indexOf(QStringLiteral("CreateViewerMessage"));
    const int nLayers = lstRead.indexOf(QStringLiteral("CreateLayersMessage"));
    const int nCamera = lstRead.indexOf(QStringLiteral("SetCameraDataMessage"));
    EXPECT_GT(nCreate, 0);
    EXPECT_GT(nLayers, nCreate);
    EXPECT_GT(nCamera, nLayers) << lstRead.join(' ').toStdString();
    // The connection's close handshake ends the stream: the request, which the server answered,
    // then the program's last word, unless the server was ended before it read that (the program
    // ends it at once).
    const QStringList lstTail = lstRead.mid(lstRead.lastIndexOf(QStringLiteral("TerminateMessage")));
    EXPECT_TRUE(lstTail == QStringList{QStringLiteral("TerminateMessage")}
                || lstTail == QStringList({QStringLiteral("TerminateMessage"), QStringLiteral("TerminatedMessage")}))
        << lstRead.join(' ').toStdString();
    bool bAnswered = false;
    for (const QJsonObject& oRecord : orlex_standin::readLog(standinLog()))
        bAnswered = bAnswered || (oRecord.value(QStringLiteral("dir")).toString() == QLatin1String("out")
                                  && oRecord.value(QStringLiteral("type")).toString().endsWith(QLatin1String(".TerminatedMessage")));
    EXPECT_TRUE(bAnswered);
    // The program ended them before it left; they go a moment later.
    EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));

    // What the next start finds.
    const QByteArray baLayout = readFile(layoutFile());
    ASSERT_GE(baLayout.size(), 2);
    EXPECT_GT(baLayout.size(), 1 + static_cast<unsigned char>(baLayout.at(0)));
    QSettings oStored(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(oStored.value(QStringLiteral("Application/RecentSurveyListLength")).toInt(), 5);
    EXPECT_EQ(oStored.value(QStringLiteral("MapViewer/QEL5PCAddr")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(oStored.value(QStringLiteral("Survey/GridOperation")).isNull());
    EXPECT_EQ(readFile(dataFolder(m_strRoot) + QStringLiteral("/corv_projv6.txt")),
              QByteArray("<QEL_Projection>\nEPSG:4326\n+proj=merc +datum=WGS84 +units=cm\n"));
}

TEST_F(ProgramTest, LayoutAndSettingsComeBackAtTheNextStart)
{
    start();
    Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    m_oX.resize(window, 1000, 700);
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oX.size(window) == QSize(1000, 700); }));
    ASSERT_EQ(closeAndWait(window), 0);

    // The operator's values between the runs: another sounder model and another station.
    {
        QSettings oStored(settingsFile(), QSettings::IniFormat);
        oStored.setValue(QStringLiteral("Application/RecentSurveyListLength"), 7);
        oStored.setValue(QStringLiteral("MapViewer/QEL5PCAddr"), QStringLiteral("127.0.0.2"));
    }
    {
        QSettings oGui(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"), QSettings::IniFormat);
        oGui.setValue(QStringLiteral("RUNTIME/CorvModel"), 330);
    }
    // The processing station's page server.
    QTcpServer oStation;
    ASSERT_TRUE(oStation.listen(QHostAddress(QStringLiteral("127.0.0.2")), 8188)) << oStation.errorString().toStdString();
    QStringList lstRequests;
    QObject::connect(&oStation, &QTcpServer::newConnection, [&] {
        QTcpSocket* poSocket = oStation.nextPendingConnection();
        QObject::connect(poSocket, &QTcpSocket::readyRead, poSocket, [&lstRequests, poSocket] {
            const QByteArray baRequest = poSocket->readAll();
            lstRequests << QString::fromLatin1(baRequest.left(baRequest.indexOf('\r')));
            poSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 22\r\nConnection: close\r\n\r\n"
                            "<html>station</html>\r\n");
            poSocket->disconnectFromHost();
        });
    });

    QFile::remove(logFile());
    QFile::remove(standinLog());
    start();
    QString strTitle;
    window = waitForWindow(&strTitle);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(strTitle, QStringLiteral("Corvane for Ulma330"));
    ASSERT_TRUE(waitForInitView());
    EXPECT_TRUE(corvtest::waitUntil([&] { return m_oX.size(window) == QSize(1000, 700); }))
        << m_oX.size(window).width() << "x" << m_oX.size(window).height();
    // The first load, then the reload 6 s after the start-up.
    const QString strReload = QStringLiteral("GET /Pages/CorvaneDisplay.html HTTP/1.1");
    EXPECT_TRUE(corvtest::waitUntil([&] { return lstRequests.contains(strReload); }, 30000))
        << lstRequests.join(' ').toStdString();
    // On a loaded machine the browser may still be starting when the reload replaces the first
    // load; when the first load reaches the station, it comes first.
    const int nFirst = lstRequests.indexOf(QStringLiteral("GET /pages/CorvaneDisplay.html HTTP/1.1"));
    if (nFirst >= 0) {
        EXPECT_LT(nFirst, lstRequests.indexOf(strReload)) << lstRequests.join(' ').toStdString();
    }
    ASSERT_EQ(closeAndWait(window), 0);

    QSettings oStored(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(oStored.value(QStringLiteral("Application/RecentSurveyListLength")).toInt(), 7);
    EXPECT_EQ(oStored.value(QStringLiteral("MapViewer/QEL5PCAddr")).toString(), QStringLiteral("127.0.0.2"));
}

TEST_F(ProgramTest, ClosingBeforeTheViewIsReadyKeepsWhatWasStored)
{
    // The start arms the view's set-up ("initSubSystems" in the log; it runs 5 s later, its timer
    // up to 5 % early) and then shows the window. The window is closed as soon as it shows, and
    // pinged: the program answers in the same turn as it hands the close to the window. A close
    // taken a margin before the set-up was due is handled first, whatever the load; the margin is
    // for a program put aside within that turn. Only a close taken later, on a machine so loaded,
    // may come after the set-up: the program is started again.
    constexpr int Attempts = 5;
    constexpr qint64 SetUpDelayMs = 4750;
    constexpr qint64 MarginMs = 1000;
    qint64 nBestLeadMs = std::numeric_limits<qint64>::min();
    for (int nAttempt = 1; nAttempt <= Attempts; ++nAttempt) {
        SCOPED_TRACE(nAttempt);
        ASSERT_TRUE(writeFile(settingsFile(), "[Application]\nRecentSurveyListLength=8\n"));
        ASSERT_TRUE(writeFile(layoutFile(), "kept"));
        QFile::remove(logFile());
        QElapsedTimer oClock;
        oClock.start();
        start();
        // The set-up was not armed when a read of the log did not show it.
        qint64 nNotArmedMs = 0;
        Window window = 0;
        corvtest::waitUntil([&] {
            const qint64 nNow = oClock.elapsed();
            if (!readFile(logFile()).contains("initSubSystems"))
                nNotArmedMs = nNow;
            window = m_oX.findWindow(QStringLiteral("Corvane for Ulma"));
            return window != 0 || m_poProcess->state() == QProcess::NotRunning;
        }, StartTimeoutMs);
        ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
        ASSERT_TRUE(readFile(logFile()).contains("initSubSystems"));
        m_oX.close(window);
        m_oX.ping(window);
        // A program that left before it answered had taken the close.
        qint64 nTakenMs = -1;
        ASSERT_TRUE(corvtest::waitUntil([&] {
            if (nTakenMs < 0 && m_oX.pingAnswered(window))
                nTakenMs = oClock.elapsed();
            return m_poProcess->state() == QProcess::NotRunning;
        }, 30000));
        if (nTakenMs < 0)
            nTakenMs = oClock.elapsed();
        ASSERT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(m_poProcess->exitCode(), 0) << m_poProcess->readAllStandardError().toStdString();
        // The program ended them before it left; they go a moment later.
        EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));
        const qint64 nLeadMs = nNotArmedMs + SetUpDelayMs - nTakenMs;
        const bool bSetUp = readFile(logFile()).contains("constrInitApp");
        std::cout << "start " << nAttempt << ": the close taken " << nLeadMs << " ms before the view's set-up was due"
                  << (bSetUp ? ", the view set up" : "") << std::endl;
        if (bSetUp && nLeadMs < MarginMs) {
            nBestLeadMs = std::max(nBestLeadMs, nLeadMs);
            continue;
        }
        EXPECT_FALSE(bSetUp) << "the view was set up although the program had taken the close " << nLeadMs
                             << " ms before the set-up was due";
        EXPECT_EQ(readFile(settingsFile()), QByteArray("[Application]\nRecentSurveyListLength=8\n"));
        EXPECT_EQ(readFile(layoutFile()), QByteArray("kept"));
        return;
    }
    GTEST_SKIP() << "the view was ready before the window could be closed: in " << Attempts
                 << " starts the program took the close at best " << nBestLeadMs << " ms before the view's set-up was due";
}

// With the installation's files beside it (and its token database), a first start reports
// nothing missing, and the token store, built before main, prints nothing to the terminal. The
// viewer server, started once the log file is open, holds none of the program's files.
TEST_F(ProgramTest, FirstStartWithTheInstalledFilesIsClean)
{
    for (const char* szFile : {"log4cplus_configureCorv.ini", "qamapview.default.layout.cvn"})
        ASSERT_TRUE(QFile::copy(m_strOrlexDir + QLatin1Char('/') + QLatin1String(szFile), m_strWork + QLatin1Char('/') + QLatin1String(szFile)));
    {
        QProcess oTokenDb;
        QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
        oEnv.insert(QStringLiteral("CORV_WINROOT"), m_strRoot);
        oTokenDb.setProcessEnvironment(oEnv);
        oTokenDb.start(qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/corv_token_db"), QStringList());
        ASSERT_TRUE(oTokenDb.waitForFinished(30000));
        ASSERT_EQ(oTokenDb.exitCode(), 0) << oTokenDb.readAllStandardError().toStdString();
    }
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    const std::vector<platform::ProcessInfo> lstServers = serversLeft();
    ASSERT_EQ(lstServers.size(), 1u);
    const QStringList lstOurs = heldFiles(m_poProcess->processId());
    ASSERT_TRUE(lstOurs.contains(m_strWork + QStringLiteral("/Corv.log"))) << qPrintable(lstOurs.join(QLatin1Char(' ')));
    for (const QString& strHeld : heldFiles(lstServers.front().pid))
        EXPECT_FALSE(lstOurs.contains(strHeld)) << "the viewer server holds " << qPrintable(strHeld);
    EXPECT_EQ(closeAndWait(window), 0);
    const QByteArray baErrors = m_poProcess->readAllStandardError();
    EXPECT_FALSE(baErrors.contains("log4cplus:ERROR")) << baErrors.toStdString();
    for (const char* szLine : {"saveJson", "Read json file", "CGetToken", "Init tokens"})
        EXPECT_FALSE(baErrors.contains(szLine)) << baErrors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dataFolder(m_strRoot) + QStringLiteral("/QelTokens.json"))) << "the cache built from the database";
    const QByteArray baLog = readFile(m_strWork + QStringLiteral("/Corv.log"));
    EXPECT_TRUE(baLog.contains("Start QelMainapp"));
    EXPECT_FALSE(baLog.contains("Failed to open")) << baLog.toStdString();
    EXPECT_FALSE(baLog.contains("Error reading")) << baLog.toStdString();
    // The folders a Windows machine has are there from the start: the token lock is taken and the
    // list of missing tokens is kept.
    const QByteArray baMessages = readFile(logFile());
    ASSERT_TRUE(baMessages.contains("constrInitApp"));
    EXPECT_FALSE(baMessages.contains("Error creating handle to new file."));
    EXPECT_FALSE(baMessages.contains("CGetToken - read failed"));
    EXPECT_TRUE(QFileInfo(m_strRoot + QStringLiteral("/c/temp")).isDir());
    EXPECT_TRUE(QFileInfo::exists(m_strRoot + QStringLiteral("/c/temp/missingtokens.txt")));
    // The user's own layout is written to the data folder, the installed one stays.
    EXPECT_TRUE(QFile::exists(layoutFile()));
    EXPECT_EQ(readFile(m_strWork + QStringLiteral("/qamapview.default.layout.cvn")),
              readFile(m_strOrlexDir + QStringLiteral("/qamapview.default.layout.cvn")));
}

// The viewer server dies: one clear message, written to the log; closing leaves no pipe behind.
TEST_F(ProgramTest, ViewerServerDeathIsShownOnceAndLeavesNoPipes)
{
    for (const char* szFile : {"log4cplus_configureCorv.ini", "qamapview.default.layout.cvn"})
        ASSERT_TRUE(QFile::copy(m_strOrlexDir + QLatin1Char('/') + QLatin1String(szFile), m_strWork + QLatin1Char('/') + QLatin1String(szFile)));
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    for (const platform::ProcessInfo& oInfo : serversLeft())
        platform::endProcess(oInfo.pid);
    const QString strLog = m_strWork + QStringLiteral("/Corv.log");
    EXPECT_TRUE(corvtest::waitUntil([&] { return readFile(strLog).contains("The 3-D viewer has stopped"); }, 20000));
    // Nobody is left to answer the close handshake: closing does not wait for one.
    QElapsedTimer oClosing;
    oClosing.start();
    EXPECT_EQ(closeAndWait(window), 0);
    EXPECT_LT(oClosing.elapsed(), 15000) << "closing waited for a server that is gone";
    EXPECT_EQ(readFile(strLog).count("The 3-D viewer has stopped"), 1);
    EXPECT_EQ(QDir(m_strPipes).entryList(QDir::System | QDir::Files).filter(QStringLiteral("dremmCorv")).filter(
                  QRegularExpression(QStringLiteral("^dremmCorv(Out)?$"))), QStringList());
}

// What xdotool prints; empty when it fails.
QString xdotoolOutput(const QStringList& lstArguments)
{
    QProcess oTool;
    oTool.start(QStringLiteral("xdotool"), lstArguments);
    if (!oTool.waitForFinished(10000) || oTool.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(oTool.readAllStandardOutput());
}

// Where the largest visible window of that process lies on the screen; empty when none.
QRect screenRectOfProcess(qint64 nPid)
{
    QRect oLargest;
    const QStringList lstWindows = xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                  QString::number(nPid)}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& strWindow : lstWindows) {
        QMap<QString, int> values;
        for (const QString& strLine : xdotoolOutput({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), strWindow})
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(strLine.section(QLatin1Char('='), 0, 0), strLine.section(QLatin1Char('='), 1).toInt());
        const QRect oRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
                          values.value(QStringLiteral("HEIGHT")));
        if (oRect.width() * oRect.height() > oLargest.width() * oLargest.height())
            oLargest = oRect;
    }
    return oLargest;
}

// The viewer server dies and the operator asks for a new one in the map pane: the program's own
// starter ends what is left of the old one and starts the server again, which is shown the view.
TEST_F(ProgramTest, TheMapPaneStartsTheViewerServerAgain)
{
    for (const char* szFile : {"log4cplus_configureCorv.ini", "qamapview.default.layout.cvn"})
        ASSERT_TRUE(QFile::copy(m_strOrlexDir + QLatin1Char('/') + QLatin1String(szFile), m_strWork + QLatin1Char('/') + QLatin1String(szFile)));
    const QString strLog = m_strWork + QStringLiteral("/Corv.log");
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    const std::vector<platform::ProcessInfo> lstFirst = serversLeft();
    ASSERT_EQ(lstFirst.size(), 1u);
    // The map pane is where the server's window was.
    QRect oPane;
    ASSERT_TRUE(corvtest::waitUntil([&] { return (oPane = screenRectOfProcess(lstFirst.front().pid)).height() > 100; }, 10000))
        << "no window of the viewer server";
    const int nRead = messagesRead().count(QStringLiteral("CreateViewerMessage"));

    platform::endProcess(lstFirst.front().pid);
    ASSERT_TRUE(corvtest::waitUntil([&] { return readFile(strLog).contains("The 3-D viewer has stopped"); }, 20000));
    // The button lies below the text in the middle of the pane; a click beside it does nothing.
    // The click that hit it is in the log, on a loaded machine after later clicks, which the
    // button (disabled while the server starts) ignores.
    const auto clicked = [&] { return !serversLeft().empty() || readFile(strLog).contains("COrlexViewer::restartViewer"); };
    for (int nY = oPane.center().y(); !clicked() && nY < oPane.bottom(); nY += 8) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(oPane.center().x()),
                                                                QString::number(nY), QStringLiteral("click"), QStringLiteral("1")}),
                  0);
        corvtest::waitUntil(clicked, 300);
    }
    ASSERT_TRUE(corvtest::waitUntil([&] { return !serversLeft().empty(); }, 30000)) << "no new server";
    const std::vector<platform::ProcessInfo> lstSecond = serversLeft();
    ASSERT_EQ(lstSecond.size(), 1u);
    EXPECT_NE(lstSecond.front().pid, lstFirst.front().pid);
    // The new server is given a viewer and the view.
    EXPECT_TRUE(corvtest::waitUntil([&] {
        const QStringList lstRead = messagesRead();
        return lstRead.count(QStringLiteral("CreateViewerMessage")) > nRead && lstRead.contains(QStringLiteral("CreateGraticuleMessage"));
    }, 30000)) << messagesRead().join(' ').toStdString();
    EXPECT_TRUE(corvtest::waitUntil([&] { return readFile(strLog).contains("restartViewer done"); }, 20000));
    EXPECT_EQ(closeAndWait(window), 0) << m_poProcess->readAllStandardError().toStdString();
    // The program ended them before it left; they go a moment later.
    EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));
}

// The window system destroys the main window: the program ends as if it had been closed, and its
// viewer server with it.
TEST_F(ProgramTest, MainWindowDestroyedByTheWindowSystemEndsTheProgram)
{
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    m_oX.destroy(window);
    ASSERT_TRUE(m_poProcess->waitForFinished(30000)) << "still running after its window was destroyed";
    EXPECT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_poProcess->exitCode(), 0);
    EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));
    // The viewer's window went with the main window: the server does not report its own errors
    // for it.
    const QByteArray baErrors = m_poProcess->readAllStandardError();
    EXPECT_FALSE(baErrors.contains("BadWindow")) << baErrors.toStdString();
}

// SIGTERM ends the program as closing its window does: its children (the viewer server here, the
// grid converters of a remote station) are ended and what the operator set is stored.
TEST_F(ProgramTest, TerminateSignalEndsTheProgramAndItsChildren)
{
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    ASSERT_FALSE(serversLeft().empty());
    QFile::remove(layoutFile());
    m_poProcess->terminate();
    ASSERT_TRUE(m_poProcess->waitForFinished(30000)) << "still running after SIGTERM";
    EXPECT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_poProcess->exitCode(), 0);
    EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));
    EXPECT_TRUE(QFile::exists(layoutFile()));
    EXPECT_TRUE(readFile(logFile()).contains("Ended by a signal")) << readFile(logFile()).toStdString();
}

// A viewer that takes nothing: it stopped reading with 20 MB waiting for it, or its process was
// stopped. Ended by closing its window or by SIGTERM, the program leaves within the grace it gives
// the viewer at the end, its window at once, and no wait for the viewer's answers is taken: the
// end's drop cuts the link, and neither the viewer's destruction (5 s), the close handshake (2 s)
// nor the writer's end (3 s) waits. A viewer that stops answering after the drop costs the
// destruction's wait alone: the handshake does not wait again. Each wait that ran out says so on
// the program's standard error (or in its log); the ending is judged by those records. The server
// is ended, and a new start is accepted at once.
TEST_F(ProgramTest, EndingWithAStalledViewerTakesSecondsAndANewStartIsAcceptedAtOnce)
{
    ASSERT_TRUE(writeFile(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"),
                          "[RUNTIME]\nCorvNoMCAST=true\nMainStationAddress=127.0.0.3\n"));
    const QString strControl = m_strBase + QStringLiteral("/standin.control");
    m_oExtraEnv.insert(QStringLiteral("ORLEX_STANDIN_CONTROL"), strControl);
    // The followed station's positions, to the runtime's position port (mode 4 without multicast).
    const corvtest::LoopbackSender oStation("127.0.0.3", 25125);
    ASSERT_TRUE(oStation.bound());
    const QRegularExpression oWaiting(QStringLiteral("behind the live data \\(([0-9.]+) MB wait"));
    // The most the program said waits for the viewer.
    const auto megabytesWaiting = [&] {
        double dMost = 0;
        for (QRegularExpressionMatchIterator it = oWaiting.globalMatch(QString::fromLatin1(readFile(logFile()))); it.hasNext();)
            dMost = std::max(dMost, it.next().captured(1).toDouble());
        return dMost;
    };
    // The waits for the viewer that ran out while the program ended, in order: "destruction",
    // "close" (the handshake), "end" (the writer's end limit).
    const QRegularExpression oRanOut(QStringLiteral(
        "The 3-D viewer server did not (answer the destruction|answer the close|take what waited for it)"));
    const auto waitsRanOut = [&] {
        QStringList lstWaits;
        const QString strOutput = QString::fromLocal8Bit(readFile(logFile()) + m_poProcess->readAllStandardError());
        for (QRegularExpressionMatchIterator it = oRanOut.globalMatch(strOutput); it.hasNext();) {
            const QString strWait = it.next().captured(1);
            lstWaits << (strWait.endsWith(QLatin1String("destruction")) ? QStringLiteral("destruction")
                         : strWait.endsWith(QLatin1String("close"))     ? QStringLiteral("close")
                                                                        : QStringLiteral("end"));
        }
        return lstWaits;
    };

    enum class Stall { StopsReading, ProcessStopped, AnswersNothingAfterTheDrop };
    struct Case {
        const char* szHow;
        Stall eStall;
        bool bSignal;
        QStringList lstWaits; // the waits that run out
    };
    // Each start after the first comes right after the one before has left.
    for (const Case& oCase : {Case{"stopped reading, the window closed", Stall::StopsReading, false, {}},
                              Case{"stopped reading, SIGTERM", Stall::StopsReading, true, {}},
                              Case{"process stopped, the window closed", Stall::ProcessStopped, false, {}},
                              Case{"answers nothing after the drop, the window closed", Stall::AnswersNothingAfterTheDrop, false,
                                   {QStringLiteral("destruction")}}}) {
        SCOPED_TRACE(oCase.szHow);
        QFile::remove(logFile());
        start();
        const Window window = waitForWindow();
        ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForInitView());
        if (oCase.eStall == Stall::StopsReading) {
            orlex_standin::StandinControl oControl;
            ASSERT_TRUE(oControl.connectTo(strControl));
            ASSERT_TRUE(oControl.stopReading());
            // The vessel moves until 20 MB of its updates wait for the viewer.
            corvtest::PositionFix oFix;
            oFix.nLatitude = 1200000000;
            oFix.nLongitude = 100000000;
            QElapsedTimer oFlood;
            oFlood.start();
            while (megabytesWaiting() < 20 && oFlood.elapsed() < 120000) {
                for (int n = 0; n < 2000; ++n) {
                    oFix.nLatitude += 10;
                    oStation.send(corvtest::positionDatagram(oFix));
                }
                corvtest::waitUntil([] { return false; }, 20);
            }
            ASSERT_GE(megabytesWaiting(), 20) << "the queue did not grow";
            std::cout << oCase.szHow << ": " << megabytesWaiting() << " MB waiting after " << oFlood.elapsed() << " ms" << std::endl;
        } else if (oCase.eStall == Stall::ProcessStopped) {
            const std::vector<platform::ProcessInfo> lstServers = serversLeft();
            ASSERT_EQ(lstServers.size(), 1u);
            ASSERT_EQ(::kill(static_cast<pid_t>(lstServers.front().pid), SIGSTOP), 0);
            // The view's new size goes to the viewer, which takes none of it.
            m_oX.resize(window, 1000, 700);
            ASSERT_TRUE(corvtest::waitUntil([&] { return m_oX.size(window) == QSize(1000, 700); }));
        } else {
            // It reads everything, so the drop finds nothing waiting, and from then on answers
            // neither the viewer's destruction nor the close.
            orlex_standin::StandinControl oControl;
            ASSERT_TRUE(oControl.connectTo(strControl));
            ASSERT_TRUE(oControl.suppressReply(orlex_standin::coreType("ViewerDestroyedMessage")));
            ASSERT_TRUE(oControl.suppressReply(orlex_standin::coreType("TerminatedMessage")));
        }

        QElapsedTimer oEnding;
        oEnding.start();
        if (oCase.bSignal)
            m_poProcess->terminate();
        else
            m_oX.close(window);
        bool bWindowWentFirst = false;
        ASSERT_TRUE(corvtest::waitUntil([&] {
            const bool bEnded = m_poProcess->state() == QProcess::NotRunning;
            bWindowWentFirst = bWindowWentFirst || (!bEnded && m_oX.findWindow(QStringLiteral("Corvane for Ulma")) == 0);
            return bEnded;
        }, 90000)) << "still running";
        std::cout << oCase.szHow << ": ended in " << oEnding.elapsed() << " ms" << std::endl;
        EXPECT_EQ(waitsRanOut(), oCase.lstWaits) << "the waits for the viewer that ran out";
        EXPECT_TRUE(bWindowWentFirst) << "the window stayed until the program ended";
        EXPECT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_poProcess->exitCode(), 0);
        EXPECT_TRUE(corvtest::waitUntil([&] { return serversLeft().empty(); }, 10000));
        if (oCase.eStall == Stall::AnswersNothingAfterTheDrop) {
            EXPECT_TRUE(messagesRead().contains(QStringLiteral("DestroyViewerMessage"))) << "the destruction was not asked for";
        }
    }
    QFile::remove(logFile());
    start();
    const Window next = waitForWindow();
    ASSERT_NE(next, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    QElapsedTimer oHealthy;
    oHealthy.start();
    EXPECT_EQ(closeAndWait(next), 0);
    std::cout << "a healthy close: ended in " << oHealthy.elapsed() << " ms" << std::endl;
    EXPECT_EQ(waitsRanOut(), QStringList()) << "a healthy close";
}

// Closing under a window manager: the viewer's window, embedded in the main window, is destroyed
// by its own server while it still exists; no X error reaches the program's standard error (the
// server's is the program's).
TEST_F(ProgramTest, ClosingUnderAWindowManagerRaisesNoXErrors)
{
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";

    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    QElapsedTimer oClosing;
    oClosing.start();
    EXPECT_EQ(closeAndWait(window), 0);
    EXPECT_LT(oClosing.elapsed(), 30000);
    const QByteArray baErrors = m_poProcess->readAllStandardError();
    EXPECT_FALSE(baErrors.contains("BadWindow")) << baErrors.toStdString();
    EXPECT_FALSE(baErrors.contains("XCB error")) << baErrors.toStdString();
    EXPECT_TRUE(messagesRead().contains(QStringLiteral("DestroyViewerMessage")));
    // The server found its window still there when it destroyed it.
    for (const QJsonObject& oRecord : orlex_standin::readLog(standinLog())) {
        const QString strText = oRecord.value(QStringLiteral("text")).toString();
        EXPECT_FALSE(strText.contains(QLatin1String("already destroyed"))) << strText.toStdString();
    }
}

// F1 with a desktop whose opener runs the browser until its window closes (xdg-open's generic
// road) and with one whose opener starts the browser in the background and returns at once (gio
// open, exo-open, kde-open): the browser and the helper it started, which the operator may go on
// using, stay after the opener has returned and after the program has ended. The background
// browser was ended within a second of its opener's return, and closing the program ended the
// foreground one.
TEST_F(ProgramTest, HelpsBrowserOutlivesItsOpenerAndTheProgram)
{
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";
    const QString strBrowser = m_strBase + QStringLiteral("/tools/help-browser");
    // Its window "closes" when the file <browser>.close appears (or after two minutes).
    writeFile(strBrowser, "#!/bin/sh\nsleep 300 &\necho $! > \"$0.helper\"\necho $$ > \"$0.pid\"\n"
                          "n=0; while [ ! -e \"$0.close\" ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n");
    const struct {
        const char* szOpener;
        const char* szScript;
    } aCases[] = {
        {"running the browser", "#!/bin/sh\n\"$(dirname \"$0\")/help-browser\" \"$@\"\n"},
        {"returning at once", "#!/bin/sh\n\"$(dirname \"$0\")/help-browser\" \"$@\" &\necho done > \"$0.returned\"\nexit 0\n"},
    };
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szOpener);
        for (const char* szSuffix : {".pid", ".helper", ".close"})
            QFile::remove(strBrowser + QLatin1String(szSuffix));
        writeFile(m_strBase + QStringLiteral("/tools/xdg-open"), oCase.szScript);
        for (const char* szTool : {"xdg-open", "help-browser"})
            QFile::setPermissions(m_strBase + QStringLiteral("/tools/") + QLatin1String(szTool),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        start();
        const Window window = waitForWindow();
        ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForInitView());
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                                QString::number(window), QStringLiteral("key"), QStringLiteral("F1")}),
                  0);
        const auto pidIn = [&](const char* szSuffix) { return readFile(strBrowser + QLatin1String(szSuffix)).trimmed().toLongLong(); };
        ASSERT_TRUE(corvtest::waitUntil([&] { return pidIn(".pid") > 0 && pidIn(".helper") > 0; }, 20000)) << "no browser started";
        const platform::ProcessHandle oBrowser(pidIn(".pid"));
        const platform::ProcessHandle oHelper(pidIn(".helper"));
        const auto browserEnded = [&] { return !oBrowser.isRunning() || !oHelper.isRunning(); };
        EXPECT_FALSE(corvtest::waitUntil(browserEnded, 3000)) << "the browser went after its opener returned";

        EXPECT_EQ(closeAndWait(window), 0) << m_poProcess->readAllStandardError().toStdString();
        EXPECT_FALSE(corvtest::waitUntil(browserEnded, 1000)) << "the browser went with the program";
        writeFile(strBrowser + QStringLiteral(".close"), "closed\n");
        EXPECT_TRUE(corvtest::waitUntil([&] { return !oBrowser.isRunning(); }, 10000));
        for (const platform::ProcessHandle* poLeft : {&oBrowser, &oHelper})
            poLeft->end();
    }
}

// Under a window manager, the layout saved at a close is loaded at the next start with the
// viewer's window embedded: neither start nor close raises an X error.
TEST_F(ProgramTest, LayoutLoadedUnderAWindowManagerRaisesNoXErrors)
{
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";
    for (const QSize& oSize : {QSize(1000, 700), QSize(900, 650)}) {
        start();
        const Window window = waitForWindow();
        ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForInitView());
        m_oX.resize(window, oSize.width(), oSize.height());
        corvtest::waitUntil([&] { return m_oX.size(window) == oSize; });
        EXPECT_EQ(closeAndWait(window), 0);
        const QByteArray baErrors = m_poProcess->readAllStandardError();
        EXPECT_FALSE(baErrors.contains("XCB error")) << baErrors.toStdString();
        EXPECT_FALSE(baErrors.contains("BadWindow")) << baErrors.toStdString();
        QFile::remove(logFile());
        QFile::remove(standinLog());
    }
    EXPECT_TRUE(QFile::exists(layoutFile()));
}

// The window maximised at a close comes back maximised at the next start, from the moment it
// is first on the screen, and keeps that size once the start is over (the saved layout was
// restored 5 s after the window was shown, which then jumped to it).
TEST_F(ProgramTest, SavedLayoutIsInPlaceWhenTheWindowFirstShows)
{
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";
    start();
    Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    m_oX.maximize(window);
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oX.isMaximized(window); }, 10000));
    ASSERT_EQ(closeAndWait(window), 0);

    QFile::remove(logFile());
    QFile::remove(standinLog());
    start();
    // Looked at as soon as it is on the screen.
    ASSERT_TRUE(corvtest::waitUntil([&] {
        window = m_oX.findWindow(QStringLiteral("Corvane for Ulma"));
        return window != 0 || m_poProcess->state() == QProcess::NotRunning;
    }, StartTimeoutMs));
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    EXPECT_TRUE(m_oX.isMaximized(window));
    const QSize oFirstSize = m_oX.size(window);

    ASSERT_TRUE(waitForInitView());
    EXPECT_TRUE(m_oX.isMaximized(window));
    EXPECT_EQ(m_oX.size(window), oFirstSize);
    EXPECT_EQ(closeAndWait(window), 0);
}

// The Preferences pane floated over the window at a close comes back floating over it: at the
// start with a layout that has it so, and at the next start with the layout the program stored.
// It lies above the main window, and stays above when the operator activates the main window, as a
// pane floated while the program runs does. It lay behind the window, where the View menu's tick
// and the tool-bar gear still said it was shown.
TEST_F(ProgramTest, AFloatedPaneRestoredAtTheStartIsAboveTheWindow)
{
    // The layout, made before any window manager runs: the pane floats over the right half.
    {
        QMainWindow oWindow;
        oWindow.setCentralWidget(new QWidget(&oWindow));
        auto* poPane = new QDockWidget(QStringLiteral("Preferences"), &oWindow);
        poPane->setObjectName(QStringLiteral("controlDockWidget"));
        poPane->setWidget(new QWidget(poPane));
        oWindow.addDockWidget(Qt::RightDockWidgetArea, poPane);
        oWindow.setGeometry(0, 0, 1200, 900);
        oWindow.show();
        poPane->setFloating(true);
        poPane->setGeometry(600, 150, 340, 500);
        poPane->show();
        QCoreApplication::processEvents();
        const QByteArray baGeometry = oWindow.saveGeometry();
        ASSERT_LT(baGeometry.size(), 256);
        ASSERT_TRUE(writeFile(layoutFile(), char(baGeometry.size()) + baGeometry + oWindow.saveState(0)));
    }
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";
    for (const char* szLayout : {"the layout given", "the layout the program stored"}) {
        SCOPED_TRACE(szLayout);
        QFile::remove(logFile());
        QFile::remove(standinLog());
        start();
        const Window window = waitForWindow();
        ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
        ASSERT_TRUE(waitForInitView());
        Window pane = 0;
        ASSERT_TRUE(corvtest::waitUntil([&] { return (pane = m_oX.findWindow(QStringLiteral("Preferences"))) != 0; }, 30000));
        EXPECT_TRUE(corvtest::waitUntil([&] { return m_oX.isAbove(pane, window); }, 10000));
        m_oX.activate(window);
        ASSERT_TRUE(corvtest::waitUntil([&] { return m_oX.activeWindow() == window; }, 10000));
        EXPECT_TRUE(m_oX.isAbove(pane, window));
        ASSERT_EQ(closeAndWait(window), 0);
    }
}

// A second copy in the same pipe folder says so and leaves the first one and its server alone.
TEST_F(ProgramTest, SecondCopyLeavesTheFirstAlone)
{
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    const std::vector<platform::ProcessInfo> lstServers = serversLeft();
    ASSERT_EQ(lstServers.size(), 1u);

    std::unique_ptr<QProcess> poFirst = std::move(m_poProcess);
    start();
    ASSERT_TRUE(m_poProcess->waitForFinished(30000));
    EXPECT_EQ(m_poProcess->exitCode(), 1);
    EXPECT_TRUE(m_poProcess->readAllStandardError().contains("Corvane is already running"));
    const QString strArgs = m_strBase + QStringLiteral("/tools/ErrorMsg.exe.args");
    EXPECT_TRUE(corvtest::waitUntil([&] { return readFile(strArgs).startsWith("Corvane is already running"); }))
        << readFile(strArgs).toStdString();

    m_poProcess = std::move(poFirst);
    EXPECT_EQ(m_poProcess->state(), QProcess::Running);
    ASSERT_EQ(serversLeft().size(), 1u);
    EXPECT_EQ(serversLeft().front().pid, lstServers.front().pid);
    ASSERT_TRUE(waitForInitView());
    EXPECT_EQ(closeAndWait(window), 0);
}

// gui.ini may name a layout outside the data folder: neither read nor written there.
TEST_F(ProgramTest, LayoutFileNameStaysInTheDataFolder)
{
    const QString strOutside = m_strBase + QStringLiteral("/outside.cvn");
    ASSERT_TRUE(writeFile(strOutside, "outside"));
    ASSERT_TRUE(writeFile(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"),
                          "[RUNTIME]\nCorvLayoutFile=../../../../../outside.cvn\n"));
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    EXPECT_EQ(closeAndWait(window), 0);
    EXPECT_EQ(readFile(strOutside), QByteArray("outside"));
    EXPECT_TRUE(QFile::exists(layoutFile()));
}

// The installation's error-message program shows its message in a box and still records it.
TEST(ErrorMessageProgram, ShowsTheMessageAndRecordsIt)
{
    XDisplay oX;
    ASSERT_TRUE(oX.isOpen());
    const QString strLog = QDir(corvtest::scratchDir()).filePath(QStringLiteral("errormsg.jsonl"));
    QFile::remove(strLog);
    QProcess oProcess;
    QProcessEnvironment oEnv = QProcessEnvironment::systemEnvironment();
    oEnv.insert(QStringLiteral("CORV_COMPANION_LOG"), strLog);
    oEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    oProcess.setProcessEnvironment(oEnv);
    oProcess.start(qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/ErrorMsg.exe"),
                   {QStringLiteral("Failed to start Tavrin.Dremm.Orlex.exe.\nQel is terminated.")});
    ASSERT_TRUE(oProcess.waitForStarted());
    Window box = 0;
    ASSERT_TRUE(corvtest::waitUntil([&] { return (box = oX.findWindow(QStringLiteral("Corvane"))) != 0; }, 20000));
    EXPECT_TRUE(readFile(strLog).contains("Qel is terminated."));
    EXPECT_EQ(oProcess.state(), QProcess::Running);
    oX.close(box);
    EXPECT_TRUE(oProcess.waitForFinished(10000));
}

// Two seconds of damaged and costly datagrams from the followed station: standard error and
// Corv.log get at most the one bound of lines a second, each cut, and the window still closes.
TEST_F(ProgramTest, APeersFloodLeavesStandardErrorAndTheLogBounded)
{
    const Window window = startFollowing("127.0.0.3");
    ASSERT_NE(window, 0u);
    // The followed station's address, to the runtime's ports (mode 4 without multicast: 25125
    // positions, 25135 control).
    const corvtest::LoopbackSender oPeer("127.0.0.3", 25135);
    ASSERT_TRUE(oPeer.bound());
    // The vessel OUT's survey folder lies outside the grid folders; its starts are refused.
    ASSERT_TRUE(oPeer.send("$GUICONF,OUT,,S1,S1,a,b,c,1,1,1,1,x,y,D:/outside/OUT"));
    corvtest::waitUntil([] { return false; }, 2500);
    m_poProcess->readAllStandardError();
    const int nLogBefore = readFile(m_strWork + QStringLiteral("/Corv.log")).count('\n');

    const QByteArray baLong(2000, 'x');
    corvtest::PositionFix oFix;
    oFix.nModel = 0;
    const QByteArray baModel0 = corvtest::positionDatagram(oFix);
    const std::function<bool(int)> afnSend[] = {
        [&](int) { return oPeer.sendTo(baModel0.left(20), 25125); },
        [&](int) { return oPeer.send(baModel0); },
        [&](int n) { return oPeer.send("$TVQEL,0,452,OUT:S" + QByteArray::number(n % 9) + ",0"); },
        [&](int n) { return oPeer.send("$TVQEL,0,478,1,warning " + QByteArray::number(n)); },
        [&](int n) { return oPeer.send("$PQQEL,CVN_OPEN_GRID,D:/outside/" + QByteArray::number(n) + baLong); },
    };
    QElapsedTimer oClock;
    oClock.start();
    int nSent = 0;
    for (int n = 0; oClock.elapsed() < 2000; ++n)
        nSent += afnSend[n % 5](n) ? 1 : 0;
    corvtest::waitUntil([] { return false; }, 1500);
    const qint64 nSeconds = oClock.elapsed() / 1000;
    const QList<QByteArray> lstErrors = m_poProcess->readAllStandardError().split('\n');
    const QList<QByteArray> lstLog = readFile(m_strWork + QStringLiteral("/Corv.log")).split('\n').mid(nLogBefore);
    std::cout << nSent << " datagrams in " << nSeconds << " s: " << lstErrors.size() << " lines of standard error, " << lstLog.size()
              << " of Corv.log" << std::endl;
    EXPECT_GT(nSent, 10000);
    // The flood takes four roads of the main station's lines: positions, replies, refusals and
    // runtime events. Each lets 20 lines a second through and writes one count a second of those
    // it held back; standard error gets the warnings, the positions' and refusals' lines and the
    // counts. A second of a road may lie across the start and the end.
    constexpr int kRoads = 4;
    EXPECT_LE(lstErrors.size(), (2 * 20 + kRoads) * (nSeconds + 2) + 1) << lstErrors.mid(0, 30).join('\n').toStdString();
    EXPECT_LE(lstLog.size(), kRoads * (20 + 1) * (nSeconds + 2) + 1) << lstLog.mid(0, 30).join('\n').toStdString();
    for (const QByteArray& baLine : lstErrors + lstLog)
        EXPECT_LT(baLine.size(), 1000) << baLine.left(200).toStdString();
    EXPECT_EQ(closeAndWait(window), 0);
}

// An X server of a test's own, so that the test can take the display away from the program.
class OwnDisplay {
public:
    OwnDisplay()
    {
        // The server writes the number it found free once it listens.
        m_oServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_oServer.waitForStarted(30000))
            return;
        corvtest::waitUntil([this] { return m_oServer.canReadLine() || m_oServer.state() == QProcess::NotRunning; }, 30000);
        const QByteArray baNumber = m_oServer.readLine().trimmed();
        if (!baNumber.isEmpty())
            m_strName = QStringLiteral(":") + QString::fromLatin1(baNumber);
    }
    ~OwnDisplay() { end(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Empty when the server did not start.
    QString name() const { return m_strName; }
    // Ended at once, as a crashed or ended session's server.
    void end()
    {
        if (m_oServer.state() == QProcess::NotRunning)
            return;
        m_oServer.kill();
        m_oServer.waitForFinished(30000);
    }

private:
    QProcess m_oServer;
    QString m_strName;
};

// Event lines of one kind that the bound of the log held back when the program ends, by each way
// out that lets it run code: the window closed, SIGTERM, SIGINT, SIGHUP (the session ended) and
// the display lost (Qt's connection broke). The count that names them and the line of the end
// are in Corv.log when the program has ended, not lost with the minute that would have said it.
// The display lost is said by Qt's warning before its exit(); with Qt's warnings off, exit()
// (Qt's, or Xlib's when a paint meets the broken connection first) is all the program sees.
TEST_F(ProgramTest, LinesHeldBackAreCountedInTheLogBeforeTheProgramEnds)
{
    enum class End { Close, Signal, DisplayLost };
    struct Way {
        const char* szName;
        End eEnd;
        int nSignal;
        int nExitCode; // -1: not judged
        const char* szEndLine;
        bool bQtWarningsOff = false;
    };
    const Way aWays[] = {
        {"the window closed", End::Close, 0, 0, "End QelMainapp: the window was closed"},
        {"SIGTERM", End::Signal, SIGTERM, 0, "End QelMainapp: ended by SIGTERM"},
        {"SIGINT", End::Signal, SIGINT, 0, "End QelMainapp: ended by SIGINT"},
        {"SIGHUP", End::Signal, SIGHUP, 0, "End QelMainapp: ended by SIGHUP"},
        // Qt ends the program with exit(1), from each thread whose connection to the display broke:
        // two at once may end it with a crash.
        {"the display lost", End::DisplayLost, 0, -1, "End QelMainapp: the display connection was lost"},
        {"the display lost, Qt's warnings off", End::DisplayLost, 0, -1, "End QelMainapp: exit before the window closed", true},
    };
    const QString strLog = m_strWork + QStringLiteral("/Corv.log");
    for (const Way& oWay : aWays) {
        SCOPED_TRACE(oWay.szName);
        // Each start judged by its own files.
        for (const QString& strFile : {strLog, logFile(), standinLog()})
            QFile::remove(strFile);
        std::optional<OwnDisplay> oDisplay;
        std::optional<XDisplay> oOwnX;
        m_oExtraEnv.remove(QStringLiteral("DISPLAY"));
        m_oExtraEnv.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (oWay.bQtWarningsOff)
            m_oExtraEnv.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.warning=false"));
        if (oWay.eEnd == End::DisplayLost) {
            oDisplay.emplace();
            ASSERT_FALSE(oDisplay->name().isEmpty()) << "no X server of the test's own";
            m_oExtraEnv.insert(QStringLiteral("DISPLAY"), oDisplay->name());
            oOwnX.emplace(oDisplay->name().toLatin1().constData());
            ASSERT_TRUE(oOwnX->isOpen());
        }
        const Window window = startFollowing("127.0.0.3", oOwnX ? &*oOwnX : nullptr);
        ASSERT_NE(window, 0u);
        const corvtest::LoopbackSender oPeer("127.0.0.3", 25135);
        ASSERT_TRUE(oPeer.bound());
        // Two more of a kind than the six the bound lets through at once, between the station's
        // status and the same status again: once the repeat is in the Debug pane's file, the
        // window has handled them all (a later line of the station for Corv.log would bring their
        // count first).
        const int nSounders = 6 + 2;
        const QByteArray baStatus = "0;65;65;200;" + QByteArray::number(static_cast<int>(oWay.eEnd) * 100 + oWay.nSignal);
        const QByteArray baStatusSentence = "$TVQEL,0,479,x,y," + QByteArray(baStatus).replace(';', ',');
        ASSERT_TRUE(oPeer.send(baStatusSentence));
        ASSERT_TRUE(corvtest::waitUntil([&] { return readFile(strLog).contains("UlmaxMsg: " + baStatus); }, 30000));
        for (int n = 1; n <= nSounders; ++n)
            ASSERT_TRUE(oPeer.send("$TVQEL,823,Sounder " + QByteArray::number(n) + " no depth input"));
        ASSERT_TRUE(oPeer.send(baStatusSentence));
        ASSERT_TRUE(corvtest::waitUntil([&] { return readFile(logFile()).contains("UlmaxMsg: " + baStatus); }, 30000));
        EXPECT_FALSE(readFile(strLog).contains("held back")) << "counted before the end";
        switch (oWay.eEnd) {
        case End::Close:
            m_oX.close(window);
            break;
        case End::Signal:
            ASSERT_EQ(::kill(static_cast<pid_t>(m_poProcess->processId()), oWay.nSignal), 0);
            break;
        case End::DisplayLost:
            oOwnX.reset();
            oDisplay->end();
            break;
        }
        ASSERT_TRUE(m_poProcess->waitForFinished(30000)) << "still running";
        if (oWay.nExitCode >= 0) {
            EXPECT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit) << m_poProcess->readAllStandardError().right(2000).toStdString();
            EXPECT_EQ(m_poProcess->exitCode(), oWay.nExitCode);
        }
        const QByteArray baLog = readFile(strLog);
        const QByteArray baCount = "... 2 lines alike about runtime events from the main station held back: \"UlmaxMsg: Sounder "
                                   + QByteArray::number(nSounders - 1) + " no depth input\" at ";
        EXPECT_TRUE(baLog.contains(baCount)) << baLog.right(1000).toStdString();
        EXPECT_TRUE(baLog.contains("\"UlmaxMsg: Sounder " + QByteArray::number(nSounders) + " no depth input\" at "));
        // The end's line once, after the count.
        EXPECT_EQ(baLog.count(QByteArray("End QelMainapp")), 1) << baLog.right(1000).toStdString();
        EXPECT_GT(baLog.indexOf(oWay.szEndLine), baLog.indexOf(baCount)) << baLog.right(1000).toStdString();
        for (const platform::ProcessInfo& oInfo : serversLeft())
            platform::endProcess(oInfo.pid);
    }
}

// A runtime event's warning box (event 478) is open over the window: the window manager's close
// still ends the program.
TEST_F(ProgramTest, AnEventsWarningBoxDoesNotKeepTheWindowFromClosing)
{
    WindowManager oWindowManager;
    if (!oWindowManager.bInstalled)
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(oWindowManager.bRunning) << "openbox did not take the screen";
    ASSERT_TRUE(writeFile(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"), "[RUNTIME]\nCorvNoMCAST=true\n"));
    start();
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    const corvtest::LoopbackSender oPeer("127.0.0.3", 25135);
    ASSERT_TRUE(oPeer.bound());
    ASSERT_TRUE(oPeer.send("$TVQEL,0,478,1,warning 0"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return m_oX.findWindow(QStringLiteral("Warning")) != 0; }, 20000));
    EXPECT_EQ(closeAndWait(window), 0);
}

TEST_F(ProgramTest, WithoutTheViewerServerItEndsWithCode1)
{
    m_strOrlexDir = m_strBase + QStringLiteral("/empty");
    QDir().mkpath(m_strOrlexDir);
    start();
    ASSERT_TRUE(m_poProcess->waitForFinished(30000));
    EXPECT_EQ(m_poProcess->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_poProcess->exitCode(), 1);
    EXPECT_TRUE(m_poProcess->readAllStandardError().contains(
        "Uh-Oh! CreateProcess() failed to start program \"Tavrin.Dremm.Orlex.exe\"\n"));
    const QString strArgs = m_strBase + QStringLiteral("/tools/ErrorMsg.exe.args");
    ASSERT_TRUE(corvtest::waitUntil([&] { return QFile::exists(strArgs); }));
    EXPECT_TRUE(corvtest::waitUntil([&] {
        return readFile(strArgs) == QByteArray("Failed to start Tavrin.Dremm.Orlex.exe.\nQel is terminated.");
    })) << readFile(strArgs).toStdString();
    EXPECT_EQ(m_oX.findWindow(QStringLiteral("Corvane for Ulma")), 0u);
}

// The followed station's numbers with decimals arrive whole whatever the desktop's locale (run
// again by the entry Corv_program_test_comma_locale, on a desktop with a decimal comma): a runtime
// reply's values in the Output pane's line, a GGA position's decimal minutes where the viewer
// draws the vessel (half a minute is some 900 m).
TEST_F(ProgramTest, StationNumbersKeepTheirDecimalsOnTheDesktopsLocale)
{
    const QString strControl = m_strBase + QStringLiteral("/standin.control");
    m_oExtraEnv.insert(QStringLiteral("ORLEX_STANDIN_CONTROL"), strControl);
    const Window window = startFollowing("127.0.0.3");
    ASSERT_NE(window, 0u);
    // The followed station's control port (mode 4 without multicast).
    const corvtest::LoopbackSender oStation("127.0.0.3", 25135);
    ASSERT_TRUE(oStation.bound());
    ASSERT_TRUE(oStation.send("$TVQEL,0,492,1.5,2.25"));
    ASSERT_TRUE(oStation.sendTo("$GPGGA,123519,0030.500,N,00030.500,E,1", 25125));

    const QString strLog = m_strWork + QStringLiteral("/Corv.log");
    EXPECT_TRUE(corvtest::waitUntil([&] { return readFile(strLog).contains("UlmaxMsg: ;1.5;2.25"); }, 30000))
        << readFile(strLog).right(2000).toStdString();

    // Mercator on WGS84 of the program's first start, in metres.
    constexpr double East = 56587.41;
    constexpr double North = 56209.34;
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(strControl));
    QString strVessels;
    const auto vesselDrawnThere = [&] {
        strVessels.clear();
        bool bThere = false;
        for (const QJsonValue& value : oControl.state().value(QStringLiteral("objects")).toArray()) {
            const QJsonObject oObject = value.toObject();
            if (oObject.value(QStringLiteral("layer")).toString() != QLatin1String("Vessel"))
                continue;
            const QJsonArray aAt = oObject.value(QStringLiteral("position")).toArray();
            strVessels += QStringLiteral(" %1 at %2 %3").arg(oObject.value(QStringLiteral("kind")).toString())
                              .arg(aAt.at(0).toDouble(), 0, 'f', 2).arg(aAt.at(1).toDouble(), 0, 'f', 2);
            bThere = bThere || (std::abs(aAt.at(0).toDouble() - East) < 1 && std::abs(aAt.at(1).toDouble() - North) < 1);
        }
        return bThere;
    };
    EXPECT_TRUE(corvtest::waitUntil(vesselDrawnThere, 30000)) << "the vessel:" << strVessels.toStdString();
    EXPECT_EQ(closeAndWait(window), 0);
}

} // namespace

// A plan drawn in the view is the working plan: the program closed and started again shows it on
// the map, and the next line drawn joins it (the first new line replaced it with a plan of one).
TEST_F(ProgramTest, PlanDrawnIsOnTheMapAgainAfterARestartAndANewLineAddsToIt)
{
    ASSERT_TRUE(writeFile(dataFolder(m_strRoot) + QStringLiteral("/gui.ini"),
                          "[RUNTIME]\nCorvNoMCAST=true\nMainStationAddress=127.0.0.3\n"));
    // The main station asks for a new plan line on the runtime's control port (mode 4 without multicast).
    const corvtest::LoopbackSender oStation("127.0.0.3", 25135);
    ASSERT_TRUE(oStation.bound());
    const QString strWorkingPlan = dataFolder(m_strRoot) + QStringLiteral("/plans/_current.asciiplan");

    // The plan's lines as the view holds them: each line's first point, by object id.
    const auto planOnMap = [](orlex_standin::StandinControl& oControl) {
        QMap<QString, QString> mapLines;
        for (const QJsonValue& value : oControl.state().value(QStringLiteral("objects")).toArray()) {
            const QJsonObject oObject = value.toObject();
            if (oObject.value(QStringLiteral("layer")).toString() != QLatin1String("Planning")
                || oObject.value(QStringLiteral("kind")).toString() != QLatin1String("Line"))
                continue;
            const QJsonArray aFirst = oObject.value(QStringLiteral("points")).toArray().first().toArray();
            const QJsonArray aAt = oObject.value(QStringLiteral("position")).toArray();
            mapLines[oObject.value(QStringLiteral("id")).toString()] =
                QStringLiteral("%1 %2").arg(aAt.at(0).toDouble() + aFirst.at(0).toDouble(), 0, 'f', 0)
                    .arg(aAt.at(1).toDouble() + aFirst.at(1).toDouble(), 0, 'f', 0);
        }
        return mapLines;
    };
    // The station asks for a line; the operator draws it in the view from (east, north) 100 m east.
    const auto drawLine = [&](orlex_standin::StandinControl& oControl, double dEast, double dNorth) {
        const auto viewerState = [&] { return oControl.state().value(QStringLiteral("viewers")).toArray().first().toObject(); };
        ASSERT_EQ(viewerState().value(QStringLiteral("interactionMode")).toInt(), 1);
        ASSERT_TRUE(oStation.send("$PQQEL,TVGPL_TGM,GET_NEW_LINE"));
        // The view draws the line once the server has the drawing mode (3); a mode message of the
        // start still on its way does not count.
        ASSERT_TRUE(corvtest::waitUntil([&] { return viewerState().value(QStringLiteral("interactionMode")).toInt() == 3; }, 20000));
        const int nViewer = viewerState().value(QStringLiteral("id")).toInt();
        QJsonArray aPoints;
        for (const double dX : {dEast, dEast + 100})
            aPoints.append(QJsonObject{{"levels", QJsonArray{QJsonArray{orlex_standin::field(0, QStringLiteral("double"), dX),
                                                                        orlex_standin::field(1, QStringLiteral("double"), dNorth),
                                                                        orlex_standin::field(2, QStringLiteral("double"), 0.0)}}}});
        const QJsonArray aOwn{orlex_standin::field(0, QStringLiteral("uint64"), QStringLiteral("900001")),
                              orlex_standin::listField(3, QStringLiteral("struct"), aPoints),
                              orlex_standin::field(4, QStringLiteral("bool"), false)};
        ASSERT_TRUE(oControl.send(orlex_standin::coreType("MeasurementMessage"),
                                  orlex_standin::body(QJsonArray{QJsonArray(),
                                                                 QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)}, aOwn})));
    };

    QString strControl = m_strBase + QStringLiteral("/standin-1.control");
    m_oExtraEnv.insert(QStringLiteral("ORLEX_STANDIN_CONTROL"), strControl);
    start();
    Window window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    QMap<QString, QString> mapDrawn;
    {
        orlex_standin::StandinControl oControl;
        ASSERT_TRUE(oControl.connectTo(strControl));
        ASSERT_NO_FATAL_FAILURE(drawLine(oControl, 500000, 6200000));
        ASSERT_TRUE(corvtest::waitUntil([&] { return readFile(strWorkingPlan).count("LINE ") == 1; }, 20000))
            << readFile(strWorkingPlan).toStdString();
        ASSERT_TRUE(corvtest::waitUntil([&] { return planOnMap(oControl).size() == 1; }, 20000));
        mapDrawn = planOnMap(oControl);
    }
    const QByteArray baSaved = readFile(strWorkingPlan);
    ASSERT_EQ(closeAndWait(window), 0);

    strControl = m_strBase + QStringLiteral("/standin-2.control");
    m_oExtraEnv.insert(QStringLiteral("ORLEX_STANDIN_CONTROL"), strControl);
    start();
    window = waitForWindow();
    ASSERT_NE(window, 0u) << m_poProcess->readAllStandardError().toStdString();
    ASSERT_TRUE(waitForInitView());
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(strControl));
    EXPECT_TRUE(corvtest::waitUntil([&] { return planOnMap(oControl) == mapDrawn; }, 20000))
        << "on the map after the start: " << QStringList(planOnMap(oControl).values()).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(readFile(strWorkingPlan), baSaved) << "the start leaves the working plan as it was";

    ASSERT_NO_FATAL_FAILURE(drawLine(oControl, 500000, 6200200));
    EXPECT_TRUE(corvtest::waitUntil([&] { return readFile(strWorkingPlan).count("LINE ") == 2; }, 20000))
        << readFile(strWorkingPlan).toStdString();
    EXPECT_TRUE(readFile(strWorkingPlan).contains(baSaved.mid(QByteArray("ASCIIPLAN 1\n").size())))
        << "the first line is kept as it was: " << readFile(strWorkingPlan).toStdString();
    QMap<QString, QString> mapBoth = mapDrawn;
    mapBoth.insert(QStringLiteral("2"), QStringLiteral("500000 6200200"));
    EXPECT_TRUE(corvtest::waitUntil([&] { return planOnMap(oControl) == mapBoth; }, 20000))
        << QStringList(planOnMap(oControl).values()).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(closeAndWait(window), 0);
}
