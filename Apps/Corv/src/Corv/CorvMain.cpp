#include "CorvMain.h"

#include "Common/CorvPaths.h"
#include "CorvMainWindow.h"

#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexQtClient/ViewerProcess.h"
#include "OrlexViewer/OrlexViewer.h"
#include "QtAppFramework/BoundedEventQueue.h"
#include "QtAppFramework/LogConfig.h"
#include "QtAppFramework/Logger.h"
#include "QtAppFramework/PeerLineGate.h"
#include "QtAppFramework/QtLogger.h"
#include "platform/debug_output.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/pipes.h"
#include "platform/process.h"

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const log4cplus::Logger& corvLogger()
{
    static const log4cplus::Logger oLogger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("Qel5Corv"));
    return oLogger;
}

const char* const s_szPipeName = "dremmCorv";
const char* const s_szViewerServer = "Tavrin.Dremm.Orlex.exe";
const char* const s_szLog4cplusFile = "log4cplus_configureCorv.ini";

// Written on the GUI thread, read by the message handler on any thread.
std::atomic<bool> g_bMainWindowBuilt{false};
std::atomic<CQtLogger*> g_poLogFileLogger{nullptr};
// The Debug pane's lines wait in a bounded queue for the GUI thread (std::atomic_load/store).
std::shared_ptr<CBoundedEventQueue> g_poDebugLines;
// Lines of the "-logfile" file a second, beyond which they are counted.
constexpr int LogFileLinesPerSecond = 200;
// At the end, how long the viewer server may take to finish the message it is reading.
constexpr int ViewerEndGraceMs = 500;

QString messageText(QtMsgType eType, const QString& strMsg)
{
    switch (eType) {
    case QtDebugMsg:
        return strMsg;
    case QtWarningMsg:
        return QStringLiteral("<font color=\"#FF7F00\">") + strMsg + QStringLiteral("</font>");
    case QtCriticalMsg:
    case QtFatalMsg:
        return QStringLiteral("<font color=\"#FF0000\">") + strMsg + QStringLiteral("</font>");
    default:
        return QString();
    }
}

// The same line for the pane: the message is shown as text, only the colour is markup.
QString paneText(QtMsgType eType, const QString& strMsg)
{
    QString strEscaped = strMsg.trimmed().toHtmlEscaped();
    strEscaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return messageText(eType, strEscaped);
}

void configureLog4cplus()
{
    log4cplus::initialize();
    QString strConfig = platform::toNativePath(programDataPath() + QStringLiteral("/") + QLatin1String(s_szLog4cplusFile));
    if (!QFile::exists(strConfig))
        strConfig = QLatin1String(s_szLog4cplusFile);
    configureLogging(strConfig);
}

// The "-logfile" file logger; an error line when the option has no usable value.
void createLogFileLogger(int argc, char* argv[])
{
    char* szFileName = nullptr;
    const int nResult = ReadArg(argc, argv, "-logfile %s", &szFileName);
    if (nResult == 0 || (nResult == 2 && !szFileName)) {
        std::fprintf(stderr, "         Error in argument: -logfile option failed.  \n");
        return;
    }
    if (!szFileName)
        return;
    auto* poLogger = new CQtLogger(szFileName, 15000000, 0, nullptr);
    poLogger->setFlags(CLogger::File);
    g_poLogFileLogger.store(poLogger);
}

// Shows a message to the user through the installation's error-message program.
void showErrorMessage(const QString& strText)
{
    platform::StartOptions oOptions;
    oOptions.program = QStringLiteral("ErrorMsg.exe");
    oOptions.arguments << strText;
    platform::startDetached(oOptions);
}

// The lock of this program's pipe folder, held until the process ends; null when another copy
// holds it. A folder that cannot hold the lock file does not stop the start.
std::unique_ptr<platform::LockFile> lockInstance()
{
    platform::ensurePipeDirectory();
    auto poLock = std::make_unique<platform::LockFile>(platform::pipeDirectory() + QLatin1Char('/')
                                                        + QLatin1String(s_szPipeName) + QStringLiteral(".lock"));
    if (poLock->isOpen() && !poLock->tryLock(0, 1))
        return nullptr;
    return poLock;
}

[[noreturn]] void failViewerStart(const std::string& strExecutable)
{
    const QString strName = QString::fromLocal8Bit(strExecutable.c_str());
    std::fprintf(stderr, "Uh-Oh! CreateProcess() failed to start program \"%s\"\n", strExecutable.c_str());
    showErrorMessage(QStringLiteral("Failed to start %1.\nQel is terminated.").arg(strName, 0, QLatin1Char(' ')));
    std::exit(1);
}

// SIGTERM, SIGINT and SIGHUP (the session ended) end the program as closing its window does, so
// that the runtime link ends its converters and the viewer server is ended; a second signal ends
// it at once.
int g_anSignalPipe[2] = {-1, -1};
// The signal that ended the program, 0 none.
std::atomic<int> g_nEndSignal{0};

void onEndSignal(int nSignal)
{
    const int nSaved = errno;
    const char cSignal = static_cast<char>(nSignal);
    [[maybe_unused]] const ssize_t nWritten = ::write(g_anSignalPipe[1], &cSignal, 1);
    errno = nSaved;
}

void endOnSignals(QWidget* poWindow)
{
    if (::pipe2(g_anSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* poNotifier = new QSocketNotifier(g_anSignalPipe[0], QSocketNotifier::Read, poWindow);
    QObject::connect(poNotifier, &QSocketNotifier::activated, poWindow, [poWindow] {
        char cSignal = 0;
        while (::read(g_anSignalPipe[0], &cSignal, 1) == 1) {
            int nNone = 0;
            g_nEndSignal.compare_exchange_strong(nNone, cSignal);
        }
        qDebug("Ended by a signal: closing");
        // Window-modal boxes do not keep the window from closing; quit covers a window that
        // refuses.
        poWindow->close();
        QCoreApplication::quit();
    });
    struct sigaction oAction = {};
    oAction.sa_handler = onEndSignal;
    oAction.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&oAction.sa_mask);
    ::sigaction(SIGTERM, &oAction, nullptr);
    ::sigaction(SIGINT, &oAction, nullptr);
    ::sigaction(SIGHUP, &oAction, nullptr);
}

void writeEnd(const char* szHow)
{
    peerLineGate().flush();
    QString strHow = QLatin1String(szHow);
    const int nSignal = g_nEndSignal.load();
    if (nSignal == SIGTERM || nSignal == SIGINT || nSignal == SIGHUP)
        strHow = QStringLiteral("ended by %1").arg(QLatin1String(nSignal == SIGTERM ? "SIGTERM" : nSignal == SIGINT ? "SIGINT" : "SIGHUP"));
    if (corvLogger().isEnabledFor(log4cplus::INFO_LOG_LEVEL))
        LOG4CPLUS_INFO(corvLogger(), (QStringLiteral("End QelMainapp: ") + strHow).toLocal8Bit().constData());
}

// What Corv.log gets however the program ends while it can still run code: the counts the bound
// of peers' lines still holds, then the end line. Once: at the end of main, when Qt says its
// display connection broke (it calls exit() next), or at exit() called from elsewhere. A second
// caller (another thread's exit) waits until the first has written, so that the statics the
// lines need are not destroyed under it.
void endLog(const char* szHow)
{
    static std::once_flag s_oEnded;
    std::call_once(s_oEnded, [szHow] { writeEnd(szHow); });
}

void endLogAtExit()
{
    endLog("exit before the window closed");
}

// exit() called while the window lives still writes the end: Xlib's handler of a lost display
// calls it from wherever it meets the broken connection, such as a paint. The handlers of exit()
// run in the reverse order of their registration, the destructors of statics among them: the
// statics the end uses are made first, so that they outlive the handler.
void endLogOnExit()
{
    peerLineGate();
    corvLogger();
    std::atexit(endLogAtExit);
}

QString processEnvironmentValue(qint64 nPid, const QByteArray& baName)
{
    QFile oFile(QStringLiteral("/proc/%1/environ").arg(nPid));
    if (!oFile.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray baPrefix = baName + '=';
    for (const QByteArray& baEntry : oFile.readAll().split('\0'))
        if (baEntry.startsWith(baPrefix))
            return QString::fromLocal8Bit(baEntry.mid(baPrefix.size()));
    return QString();
}

} // namespace

void qtMessageHandler(QtMsgType eType, const QMessageLogContext&, const QString& strMsg)
{
    // Qt's xcb platform calls exit() right after this warning: the log's end is written now, while
    // everything it uses is alive.
    if (eType == QtWarningMsg && strMsg.startsWith(QLatin1String("The X11 connection broke")))
        endLog("the display connection was lost");
    // The program's lines while it carries out a peer's command are bounded like the peer's.
    if (!peerWorkLineAllowed())
        return;
    QString strText = messageText(eType, strMsg);
    if (g_bMainWindowBuilt.load()) {
        if (const std::shared_ptr<CBoundedEventQueue> poLines = std::atomic_load(&g_poDebugLines))
            poLines->push(static_cast<int>(eType), strMsg);
    } else {
        strText += QLatin1Char('\n');
        platform::outputDebugString(strText);
    }
    // One line per message in the log file, also for those shown in the pane, as many as a
    // flood leaves room for.
    if (CQtLogger* poLogger = g_poLogFileLogger.load()) {
        static CLineThrottle s_oThrottle(LogFileLinesPerSecond, 1000);
        quint64 nHeldBack = 0;
        if (!s_oThrottle.admit(&nHeldBack))
            return;
        if (nHeldBack > 0)
            poLogger->log(QStringLiteral("... %1 lines not written\n").arg(nHeldBack).toLatin1().constData());
        if (!strText.endsWith(QLatin1Char('\n')))
            strText += QLatin1Char('\n');
        poLogger->log(strText.toLatin1().constData());
    }
}

void setMessageTarget(QPlainTextEdit* poDebugText)
{
    // The pane gets its lines a bounded number at a time; a flood of lines is dropped, counted
    // in one line.
    QPointer<QPlainTextEdit> poText(poDebugText);
    std::shared_ptr<CBoundedEventQueue> poLines;
    if (poDebugText)
        poLines = std::make_shared<CBoundedEventQueue>(
        poDebugText,
        [poText](int nType, const QString& strMsg) {
            if (poText)
                poText->appendHtml(paneText(static_cast<QtMsgType>(nType), strMsg));
        },
        [poText](quint64 nDropped) {
            if (poText)
                poText->appendHtml(paneText(QtWarningMsg, QStringLiteral("... %1 lines dropped").arg(nDropped)));
        });
    std::atomic_store(&g_poDebugLines, std::move(poLines));
    g_bMainWindowBuilt.store(true);
}

void clearMessageTarget()
{
    g_bMainWindowBuilt.store(false);
    std::atomic_store(&g_poDebugLines, std::shared_ptr<CBoundedEventQueue>());
}

QString viewerServerFolder()
{
    const QString strDir = qEnvironmentVariable("ORLEXDIR");
    if (!strDir.isEmpty() && QFile::exists(platform::toNativePath(strDir)))
        return strDir;
    return QStringLiteral("..\\Orlex\\");
}

void endViewerServers(const QString& strPipeName)
{
    const QString strArgument = QStringLiteral("--PipeName=") + strPipeName;
    const QString strPipeDir = qEnvironmentVariable("DREMM_PIPE_DIR");
    for (const platform::ProcessInfo& oInfo : platform::findProcessesByImageName(QLatin1String(s_szViewerServer))) {
        if (!oInfo.arguments.contains(strArgument))
            continue;
        // A pipe name is this program's only in its pipe folder.
        if (processEnvironmentValue(oInfo.pid, "DREMM_PIPE_DIR") != strPipeDir)
            continue;
        platform::endProcess(oInfo.pid);
    }
}

int corvMain(int argc, char* argv[])
{
    platform::ensureWindowsEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);

    configureLog4cplus();
    if (corvLogger().isEnabledFor(log4cplus::INFO_LOG_LEVEL))
        LOG4CPLUS_INFO(corvLogger(), LOG4CPLUS_TEXT("Start QelMainapp"));

    // One copy per pipe folder: a second one would take over the first one's viewer server.
    std::unique_ptr<platform::LockFile> poInstanceLock = lockInstance();
    if (!poInstanceLock) {
        const QString strText = QStringLiteral("Corvane is already running (pipe folder %1).").arg(platform::pipeDirectory());
        std::fprintf(stderr, "%s\n", strText.toLocal8Bit().constData());
        LOG4CPLUS_WARN(corvLogger(), strText.toLocal8Bit().constData());
        showErrorMessage(strText);
        return 1;
    }

    const QString strExecutable = viewerServerFolder() + QStringLiteral("\\") + QLatin1String(s_szViewerServer);
    auto poLauncher = std::make_unique<Dremm::Orlex::QtClient::ViewerProcess>(
        strExecutable.toLocal8Bit().toStdString(), false, 0, s_szPipeName, 0, true);
    if (poLauncher->processId() == 0)
        failViewerStart(poLauncher->executableName());
    // A lost server is replaced on the operator's request: the old one is ended first.
    COrlexViewer::setServerStarter([&poLauncher, strExecutable] {
        poLauncher.reset();
        endViewerServers(QLatin1String(s_szPipeName));
        poLauncher = std::make_unique<Dremm::Orlex::QtClient::ViewerProcess>(strExecutable.toLocal8Bit().toStdString(), false, 0,
                                                                             s_szPipeName, 0, true);
        return poLauncher->processId() != 0;
    });

    Q_INIT_RESOURCE(corv);
    qInstallMessageHandler(qtMessageHandler);
    QApplication oApp(argc, argv);
    // The application object takes the C library's locale from LANG and LC_*: with a decimal
    // comma there, strtod, printf and their kin would read and write "12,5" in the datagrams and
    // files that hold "12.5". Numbers go back to the C locale; the rest keeps the desktop's.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    createLogFileLogger(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, true);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/Lato-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/Lato-Bold.ttf"));
    QFont oFont;
    oFont.setFamily(QStringLiteral("Lato"));
    QApplication::setFont(oFont);

    auto* poSplash = new QSplashScreen(QPixmap());
    poSplash->setPixmap(QPixmap(QStringLiteral(":/images/splashQaMapView.png")));
    poSplash->show();
    poSplash->showMessage(QObject::tr("Initialising..."), Qt::AlignLeft | Qt::AlignTop, Qt::white);

    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Nautic AS"));
    QCoreApplication::setApplicationName(QStringLiteral("T-Qel Corvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tavrinnautic.no"));

    auto* poWindow = new CMainWindow(argc, argv);
    endOnSignals(poWindow);
    setMessageTarget(poWindow->debugText());
    poWindow->setWindowIcon(QIcon(QStringLiteral(":/images/iconQaMapView.png")));
    poSplash->showMessage(QObject::tr("Loading modules..."), Qt::AlignLeft | Qt::AlignTop, Qt::white);
    // A pause without event processing, so the splash stays up a moment.
    QThread::sleep(1);
    poSplash->finish(poWindow);
    delete poSplash;
    poWindow->show();
    endLogOnExit();
    QApplication::exec();

    qInstallMessageHandler(nullptr);
    clearMessageTarget();
    // The viewer server is ended below: what still waits for it is dropped now, so a server that
    // stopped reading, or reads slowly, holds up neither the close handshake nor the exit.
    if (COrlexViewer* poViewer = COrlexViewer::existingInstance())
        if (const std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> poDispatcher = poViewer->getDispatcher())
            poDispatcher->dropQueued(std::chrono::milliseconds(ViewerEndGraceMs));
    // The window's end stops the runtime thread, and the map view's end takes the viewer
    // controller and its connection threads with it: no thread runs into static destruction.
    delete poWindow;
    COrlexViewer::setServerStarter(nullptr);
    poLauncher.reset();
    endViewerServers(QLatin1String(s_szPipeName));
    // A server that died leaves its pipe files; this copy holds the pipe folder's lock, so no one
    // else uses them.
    for (const QString& strPipe : {QString::fromLatin1(s_szPipeName), QString::fromLatin1(s_szPipeName) + QStringLiteral("Out")})
        QFile::remove(platform::pipePath(strPipe));
    // Nothing of this copy is left in the pipe folder: a new start is accepted from here on.
    poInstanceLock.reset();
    if (CQtLogger* poLogger = g_poLogFileLogger.exchange(nullptr))
        delete poLogger;
    // What the bound of peers' lines still holds back is said before the log ends.
    endLog("the window was closed");
    log4cplus::deinitialize();
    return 0;
}
