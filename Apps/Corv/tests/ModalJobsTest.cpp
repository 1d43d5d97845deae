// The runtime link's survey jobs inside every modal dialog, menu and box of the program, with the
// viewer-server stand-in: each is opened through the operator's road; while it is open the main
// station's CVN_CLOSE_GRID and CVN_OPEN_GRID arrive on the control port and the real-time grid is
// loaded again as the survey poll loads it (which makes it the active survey), and one more runtime
// job of the row runs (a plan replaced, dynamic objects added, the viewer lost, the station's
// planning request); then the dialog is accepted or cancelled. Also two survey loads in flight, and the active survey unloaded, from the
// window. One window for the suite; the tests run in the order written.
#include "CorvMainWindow.h"
#include "GeoTiffFixture.h"
#include "ModalResponder.h"
#include "WindowWithViewer.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "MapView/QaSurveyManager.h"
#include "MapView/ZoomDlg.h"
#include "OrlexObjs.h"
#include "OrlexViewer/ColorMap.h"
#include "OrlexViewer/ColorMapDialog.h"
#include "OrlexViewer/EditObjDlg.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"
#include "OrlexViewer/TiffDlg.h"
#include "PlanningLib.h"
#include "TqelRuntime/RemSurvDlg.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHostAddress>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::WindowWithViewer;

const char* const s_szVessel = "V";
// The projection a GeoTIFF in UTM zone 32 north gives the view.
const char* const s_szProjection = "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\r\n";

COrlexViewer* viewer()
{
    return COrlexViewer::existingInstance();
}

COrlexDataManager* surveys()
{
    return viewer()->getDataManager();
}

QString native(const QString& strPath)
{
    return platform::toNativePath(strPath);
}

// A survey folder below the grid root, as the runtime names it: a terrain folder, the projection
// and one ship track.
QString makeSurvey(const QString& strFolder)
{
    const QString strNative = native(strFolder);
    QDir().mkpath(strNative + QStringLiteral("/Terrain"));
    QDir().mkpath(strNative + QStringLiteral("/tracks"));
    QFile oProjection(strNative + QStringLiteral("/qel_projv6.txt"));
    if (oProjection.open(QIODevice::WriteOnly | QIODevice::Truncate))
        oProjection.write(s_szProjection);
    QByteArray baTrack(16, '\0');
    for (const qint32 nStep : {0, 100}) {
        const qint32 nNorth = 600000000 + nStep;
        const qint32 nEast = 50000000 + nStep;
        baTrack.append(QByteArray(8, '\0'));
        baTrack.append(reinterpret_cast<const char*>(&nNorth), 4);
        baTrack.append(reinterpret_cast<const char*>(&nEast), 4);
    }
    QFile oTrack(strNative + QStringLiteral("/tracks/line 1.shipstrack"));
    if (oTrack.open(QIODevice::WriteOnly | QIODevice::Truncate))
        oTrack.write(baTrack);
    return strFolder;
}

// The real-time grid as the survey poll names it, the main station's grid and one opened by hand.
const QString s_strRealTime = QStringLiteral("c:/qeldata/grids/V/Live");
const QString s_strStation = QStringLiteral("C:/qeldata/grids/station/Station");
const QString s_strByHand = QStringLiteral("c:/qeldata/grids/hand/ByHand");

// Finds a QAction of the window by its text (and, when given, its menu's title).
QAction* windowAction(CMainWindow& oWindow, const QString& strText, const QString& strMenu = QString())
{
    for (QMenu* poMenu : oWindow.findChildren<QMenu*>())
        for (QAction* poAction : poMenu->actions())
            if (poAction->text() == strText && (strMenu.isEmpty() || poMenu->title() == strMenu))
                return poAction;
    for (QAction* poAction : oWindow.findChildren<QAction*>())
        if (poAction->text() == strText && strMenu.isEmpty())
            return poAction;
    return nullptr;
}

// Runs the jobs inside the modal widget the row opens, then answers it. Widgets around it (a file
// dialog or menu before it, the dialog it was opened from) are answered by the row, told whether
// the target was answered; a question no row expects is answered No.
class JobsInsideModal {
public:
    using Answer = std::function<void(QWidget*)>;
    using IsTarget = std::function<bool(QWidget*)>;
    // True when it answered the widget.
    using Before = std::function<bool(QWidget*, bool bTargetAnswered)>;

    JobsInsideModal(IsTarget fnTarget, Answer fnAnswer, Before fnBefore, std::function<void()> fnJobs,
                    std::function<bool()> fnJobsDone)
        : m_fnTarget(std::move(fnTarget)), m_fnAnswer(std::move(fnAnswer)), m_fnBefore(std::move(fnBefore)),
          m_fnJobs(std::move(fnJobs)), m_fnJobsDone(std::move(fnJobsDone))
    {
        m_oTimer.setInterval(10);
        QObject::connect(&m_oTimer, &QTimer::timeout, [this] { tick(); });
        m_oTimer.start();
        m_oClock.start();
    }

    bool jobsRanInside() const { return m_bJobsRan; }
    bool answered() const { return m_bAnswered; }

private:
    void tick()
    {
        if (m_bBusy)
            return;
        QWidget* poWidget = QApplication::activePopupWidget();
        if (!poWidget)
            poWidget = QApplication::activeModalWidget();
        if (!poWidget)
            return;
        // A widget nobody answers would hold the test for good: it is closed, and the test fails.
        if (m_oClock.elapsed() > 90000) {
            ADD_FAILURE() << "unanswered: " << poWidget->metaObject()->className() << " " << qPrintable(poWidget->windowTitle());
            if (auto* poDialog = qobject_cast<QDialog*>(poWidget))
                poDialog->reject();
            else
                poWidget->close();
            return;
        }
        m_bBusy = true;
        if (!m_bAnswered && m_fnTarget(poWidget)) {
            if (!m_bPosted) {
                m_bPosted = true;
                m_fnJobs();
            } else if (m_fnJobsDone() || m_oClock.elapsed() > 60000) {
                m_bJobsRan = m_fnJobsDone();
                m_bAnswered = true;
                m_fnAnswer(poWidget);
            }
        } else if (m_fnBefore && m_fnBefore(poWidget, m_bAnswered)) {
        } else if (auto* poBox = qobject_cast<QMessageBox*>(poWidget)) {
            poBox->done(QMessageBox::No);
        }
        m_bBusy = false;
    }

    IsTarget m_fnTarget;
    Answer m_fnAnswer;
    Before m_fnBefore;
    std::function<void()> m_fnJobs;
    std::function<bool()> m_fnJobsDone;
    QTimer m_oTimer;
    QElapsedTimer m_oClock;
    bool m_bBusy = false;
    bool m_bPosted = false;
    bool m_bJobsRan = false;
    bool m_bAnswered = false;
};

class ModalJobsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(WindowWithViewer::prepareProcess());
        ASSERT_TRUE(GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("CorvNoMCAST"), true));
        // The logs of an earlier run would tell of jobs this run has not done yet.
        for (const char* szLog : {"/planning.jsonl", "/objects.jsonl"}) {
            const QString strLog = corvtest::scratchDir() + QLatin1String(szLog);
            ASSERT_TRUE(!QFile::exists(strLog) || QFile::remove(strLog)) << qPrintable(strLog);
        }
        qputenv("CORV_PLANNING_LOG", (corvtest::scratchDir() + QStringLiteral("/planning.jsonl")).toUtf8());
        qputenv("CORV_OBJECTS_LOG", (corvtest::scratchDir() + QStringLiteral("/objects.jsonl")).toUtf8());
        for (const QString& strFolder : {s_strRealTime, s_strStation, s_strByHand})
            makeSurvey(strFolder);
        s_poUnderTest = new WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poUnderTest->window()->isInitialised(); }, 30000));
        s_poControl = new orlex_standin::StandinControl();
        ASSERT_TRUE(s_poControl->connectTo(s_poUnderTest->server()->controlPath()));
        // The main station names the vessel's survey; the poll would then load it.
        CUlmaRuntime* poRuntime = CUlmaRuntime::instance(4);
        ASSERT_NE(poRuntime, nullptr);
        sendControl("$GUICONF,V,,AB2200_1,AB2200_1,a,b,c,1,1,1,1,x,y,D:/grids/Live");
        ASSERT_TRUE(corvtest::waitUntil([&] { return !poRuntime->getVesselGridPath(QLatin1String(s_szVessel)).isEmpty(); }, 10000));
    }

    static void TearDownTestSuite()
    {
        delete s_poControl;
        s_poControl = nullptr;
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
        s_poRestarted.reset();
    }

    void SetUp() override { ASSERT_TRUE(s_poUnderTest && s_poUnderTest->window()); }

    static CMainWindow& window() { return *s_poUnderTest->window(); }

    // A control datagram from the main station, as its runtime sends it to this station.
    static void sendControl(const QByteArray& baText)
    {
        QUdpSocket oSocket;
        oSocket.writeDatagram(baText, QHostAddress(QHostAddress::LocalHost), 25135 + GuiIni::readPortAdd());
    }

    static bool isOpen(const QString& strFolder) { return !surveys()->findSurvey(strFolder).isEmpty(); }

    static QString activeSurvey()
    {
        const COrlexGrid* poGrid = surveys()->getActiveSurvey();
        return poGrid ? poGrid->getPath() : QString();
    }

    // Only the real-time grid open, loaded by the survey poll's road, and active.
    static bool baseline()
    {
        CQaSurveyManager::instance()->closeAllSurveys();
        window().onLoadRealtimeSurveyGrid(QLatin1String(s_szVessel));
        return corvtest::waitUntil([] { return isOpen(s_strRealTime) && surveys()->getPendingSurveys().isEmpty(); }, 20000)
               && activeSurvey() == s_strRealTime && surveys()->getSurveys().size() == 1;
    }

    // The runtime job a row runs inside its modal widget once the survey jobs have run.
    enum class Job { None, ReplacePlan, DynamicObjects, LoseViewer, StationMode };

    // The jobs: the main station closes every grid and opens its own; the real-time grid is
    // loaded again (the poll's road), and is then the active survey; then the row's job.
    static void runJobs(Job eJob)
    {
        ++s_nJob;
        s_eJob = eJob;
        s_bJobStarted = false;
        sendControl("$PQQEL,CVN_CLOSE_GRID");
        sendControl("$PQQEL,CVN_OPEN_GRID," + s_strStation.toLatin1());
        s_bRealTimeLoaded = false;
        // The poll's load comes once the station's jobs have run.
        s_poJobWaiter = std::make_unique<QTimer>();
        QObject::connect(s_poJobWaiter.get(), &QTimer::timeout, [] {
            if (!s_bRealTimeLoaded) {
                if (isOpen(s_strRealTime) || !isOpen(s_strStation))
                    return;
                window().onLoadRealtimeSurveyGrid(QLatin1String(s_szVessel));
                s_bRealTimeLoaded = true;
            }
            if (!surveyJobsDone())
                return;
            s_poJobWaiter->stop();
            startJob();
        });
        s_poJobWaiter->start(10);
    }

    static QString jobPlan() { return programDataPath() + QStringLiteral("plans/modaljob%1.asciiplan").arg(s_nJob); }
    static QString jobObject() { return QStringLiteral("jobbuoy%1").arg(s_nJob); }

    static void startJob()
    {
        s_bJobStarted = true;
        switch (s_eJob) {
        case Job::None:
            break;
        case Job::ReplacePlan: {
            QDir().mkpath(native(programDataPath() + QStringLiteral("plans")));
            QFile oPlan(native(jobPlan()));
            if (oPlan.open(QIODevice::WriteOnly | QIODevice::Truncate))
                oPlan.write("ASCIIPLAN 1\nLINE 1\nP 500000 6000000\nP 500100 6000000\nEND\n");
            oPlan.close();
            sendControl("$PQQEL,CVN_SHOW_PLAN," + jobPlan().toLatin1());
            break;
        }
        case Job::DynamicObjects:
            sendControl("$PQQEL,DYN_OBJ," + jobObject().toLatin1() + ",500000,6000000,-3,P");
            break;
        case Job::LoseViewer:
            currentServer()->process().kill();
            break;
        case Job::StationMode:
            sendControl("$PQQEL,TVGPL_TGM,GET_NEW_LINE");
            break;
        }
    }

    static bool jobDone()
    {
        switch (s_eJob) {
        case Job::None:
            return true;
        case Job::ReplacePlan:
            return !loggedLines("planning.jsonl", QStringLiteral("__openjob__")).filter(QFileInfo(jobPlan()).fileName()).isEmpty();
        case Job::DynamicObjects:
            for (const QJsonValue& vObject : s_poControl->state().value(QStringLiteral("objects")).toArray())
                if (vObject.toObject().value(QStringLiteral("name")).toString() == jobObject())
                    return true;
            return false;
        case Job::LoseViewer:
            return viewer()->isViewerLost();
        case Job::StationMode:
            return viewer()->heldMode() == QLatin1String("Planning");
        }
        return false;
    }

    static bool surveyJobsDone()
    {
        return s_bRealTimeLoaded && isOpen(s_strStation) && isOpen(s_strRealTime) && surveys()->getPendingSurveys().isEmpty()
               && activeSurvey() == s_strRealTime;
    }

    static bool jobsDone() { return surveyJobsDone() && s_bJobStarted && jobDone(); }

    static orlex_standin::StandinProcess* currentServer()
    {
        return s_poRestarted ? s_poRestarted.get() : s_poUnderTest->server();
    }

    // A new viewer server through the view's restart button, as the operator starts one.
    static void restartViewer()
    {
        ASSERT_TRUE(corvtest::waitUntil([] { return viewer()->isViewerLost(); }, 10000));
        auto* poButton = window().findChild<QPushButton*>(QStringLiteral("viewerRestartButton"));
        ASSERT_NE(poButton, nullptr);
        ASSERT_TRUE(corvtest::waitUntil([&] { return poButton->isVisible(); }, 10000));
        s_bRestarted = false;
        // Started by the event loop while the view waits for its pipes.
        COrlexViewer::setServerStarter([] {
            QTimer::singleShot(0, [] {
                s_poRestarted = std::make_unique<orlex_standin::StandinProcess>();
                // As long as the view waits for the new server's pipes, and more.
                s_bRestarted = s_poRestarted->start(30000);
            });
            return true;
        });
        poButton->click();
        COrlexViewer::setServerStarter(nullptr);
        ASSERT_TRUE(s_bRestarted);
        ASSERT_FALSE(viewer()->isViewerLost());
        delete s_poControl;
        s_poControl = new orlex_standin::StandinControl();
        ASSERT_TRUE(s_poControl->connectTo(s_poRestarted->controlPath()));
        ASSERT_TRUE(corvtest::waitUntil([] { return !s_poControl->state().value(QStringLiteral("viewers")).toArray().isEmpty(); }, 10000));
    }

    static QStringList loggedLines(const char* szLog, const QString& strCall)
    {
        QStringList lstLines;
        QFile oLog(corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(szLog));
        if (!oLog.open(QIODevice::ReadOnly))
            return lstLines;
        for (const QByteArray& baLine : oLog.readAll().split('\n'))
            if (baLine.contains(strCall.toUtf8()))
                lstLines << QString::fromUtf8(baLine);
        return lstLines;
    }

    // Sends the controller a context menu request for the object (0: none).
    static void requestContextMenu(quint64 nObject)
    {
        const int nViewer = s_poControl->state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        QJsonArray own;
        if (nObject != 0)
            own.append(orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QString::number(nObject)}));
        ASSERT_TRUE(s_poControl->send(orlex_standin::coreType("ShowContextMenuMessage"),
                                      orlex_standin::body(QJsonArray{QJsonArray(),
                                                                     QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)},
                                                                     own})));
    }

    // Sends the controller the end of a line drawn in the view.
    static void sendDrawingEnd(quint64 nLine)
    {
        const int nViewer = s_poControl->state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        QJsonArray aPoints;
        for (const double dX : {500000.0, 500100.0})
            aPoints.append(QJsonObject{{"levels", QJsonArray() << QJsonArray{orlex_standin::field(0, QStringLiteral("double"), dX),
                                                                             orlex_standin::field(1, QStringLiteral("double"), 6000000.0),
                                                                             orlex_standin::field(2, QStringLiteral("double"), 0.0)}}});
        const QJsonArray own{orlex_standin::field(0, QStringLiteral("uint64"), QString::number(nLine)),
                             orlex_standin::listField(3, QStringLiteral("struct"), aPoints),
                             orlex_standin::field(4, QStringLiteral("bool"), false)};
        const QJsonObject oBody =
            orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)}, own});
        ASSERT_TRUE(s_poControl->send(orlex_standin::coreType("MeasurementMessage"), oBody));
    }

    // Chooses the entry of an open menu; false when the widget is no menu.
    static bool choose(QWidget* poWidget, const QString& strEntry)
    {
        auto* poMenu = qobject_cast<QMenu*>(poWidget);
        if (!poMenu)
            return false;
        for (QAction* poAction : poMenu->actions()) {
            if (poAction->text() == strEntry) {
                poMenu->setActiveAction(poAction);
                QTest::keyClick(poMenu, Qt::Key_Return);
                return true;
            }
        }
        poMenu->close();
        return true;
    }

    // Answers a file dialog with a file or folder; false when the widget is none.
    static bool chooseFile(QWidget* poWidget, const QString& strFile)
    {
        auto* poFiles = qobject_cast<QFileDialog*>(poWidget);
        if (!poFiles)
            return false;
        if (strFile.isEmpty()) {
            poFiles->reject();
        } else {
            // Typed, as the operator types a path: the dialog takes what its name field holds.
            auto* poName = poFiles->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (poName)
                poName->setText(strFile);
            else
                poFiles->selectFile(strFile);
            QMetaObject::invokeMethod(poFiles, "accept", Qt::QueuedConnection);
        }
        return true;
    }

    static CPlanningLib& planning() { return *viewer()->getPlanningInterf()->getPlanningLib(); }

    // The plan object of that class (0 line, 5 polygon) numbered last; 0 when none.
    static quint64 lastPlanObject(int nClass)
    {
        quint64 nFound = 0;
        for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
            if (planning().isPlanObject(static_cast<quint64>(n)) == nClass)
                nFound = static_cast<quint64>(n);
        return nFound;
    }

    static QString geoTiff()
    {
        const QString strTiff = corvtest::scratchDir() + QStringLiteral("/images/utm32.tif");
        if (!QFile::exists(strTiff)) {
            QDir().mkpath(QFileInfo(strTiff).absolutePath());
            geotifftest::writeGeoTiff(strTiff.toStdString(), geotifftest::projected(geotifftest::kProjectedCs, 32632));
        }
        return strTiff;
    }

    static QStringList tiffPaths()
    {
        QStringList lstPaths;
        surveys()->getTiffPaths(lstPaths);
        return lstPaths;
    }

    static WindowWithViewer* s_poUnderTest;
    static orlex_standin::StandinControl* s_poControl;
    static std::unique_ptr<QTimer> s_poJobWaiter;
    static bool s_bRealTimeLoaded;
    static Job s_eJob;
    static bool s_bJobStarted;
    static int s_nJob;
    static std::unique_ptr<orlex_standin::StandinProcess> s_poRestarted;
    static bool s_bRestarted;
};

WindowWithViewer* ModalJobsTest::s_poUnderTest = nullptr;
orlex_standin::StandinControl* ModalJobsTest::s_poControl = nullptr;
std::unique_ptr<QTimer> ModalJobsTest::s_poJobWaiter;
bool ModalJobsTest::s_bRealTimeLoaded = false;
ModalJobsTest::Job ModalJobsTest::s_eJob = ModalJobsTest::Job::None;
bool ModalJobsTest::s_bJobStarted = false;
int ModalJobsTest::s_nJob = 0;
std::unique_ptr<orlex_standin::StandinProcess> ModalJobsTest::s_poRestarted;
bool ModalJobsTest::s_bRestarted = false;

} // namespace

// Every modal dialog of the program, opened through the operator's road, with the main station's
// survey jobs and the real-time grid's load running while it is open; accepted, then cancelled.
// Afterwards the surveys, the active and current survey agree, and the dialog did what it does
// (or nothing) with the state as it is when it ends.
TEST_F(ModalJobsTest, SurveyJobsRunInsideEveryModalDialog)
{
    const QString strLayout = corvtest::scratchDir() + QStringLiteral("/layouts/jobs.cvn");
    QDir().mkpath(QFileInfo(strLayout).absolutePath());
    quint64 nObject = 0;
    quint64 nPlanObject = 0;
    int nPlanRequests = 0;
    const auto planRequests = [] { return loggedLines("planning.jsonl", QStringLiteral("Planning_request")); };

    using Widget = QWidget*;
    struct Row {
        const char* szName;
        std::function<void()> fnPrepare;
        std::function<void()> fnOpen;
        std::function<bool(Widget)> fnTarget;
        // Answers the widgets around the target; told whether the target was answered.
        std::function<bool(Widget, bool)> fnBefore;
        std::function<void(Widget, bool)> fnAnswer;
        std::function<void(bool)> fnCheck;
        bool bTwoAnswers; // accept and cancel differ
        Job eJob = Job::None; // run after the survey jobs
    };
    const auto none = [] {};
    const auto nothing = [](bool) {};
    const auto acceptOrReject = [](Widget poWidget, bool bAccept) {
        auto* poDialog = qobject_cast<QDialog*>(poWidget);
        if (bAccept)
            poDialog->accept();
        else
            poDialog->reject();
    };
    // A menu: accepted, the entry is chosen; cancelled, the menu is closed.
    const auto chooseOrClose = [](QString strEntry) {
        return [strEntry](Widget w, bool bAccept) {
            if (bAccept)
                choose(w, strEntry);
            else
                w->close();
        };
    };
    // A message box by its text or, without one, its title.
    const auto questionBox = [](const char* szText, const char* szTitle = nullptr) {
        return [szText, szTitle](Widget w) {
            auto* poBox = qobject_cast<QMessageBox*>(w);
            return poBox && (szText ? poBox->text() == QLatin1String(szText) : poBox->windowTitle() == QLatin1String(szTitle));
        };
    };
    // Colour Setup asks for a palette file through the button's signal; its file dialog is given
    // strFile when that is not empty; once the target is answered Colour Setup is cancelled.
    const QString strPalette = corvtest::scratchDir() + QStringLiteral("/palettes/jobs.pal");
    const QString strBadPalette = corvtest::scratchDir() + QStringLiteral("/palettes/bad.pal");
    QDir().mkpath(QFileInfo(strPalette).absolutePath());
    {
        QFile oBad(strBadPalette);
        ASSERT_TRUE(oBad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oBad.write("not a palette\n");
    }
    // Whether Colour Setup was asked for the palette file; each row's preparation clears it.
    bool bPaletteAsked = false;
    const auto insideColourSetup = [&bPaletteAsked](const char* szButtonSignal, QString strFile) {
        return [szButtonSignal, strFile, &bPaletteAsked](Widget w, bool bAnswered) {
            if (qobject_cast<ColorMapDialog*>(w)) {
                if (bAnswered)
                    qobject_cast<QDialog*>(w)->reject();
                else if (!bPaletteAsked) {
                    bPaletteAsked = true;
                    QMetaObject::invokeMethod(w, szButtonSignal, Qt::QueuedConnection);
                }
                return true;
            }
            return !bAnswered && !strFile.isEmpty() && chooseFile(w, strFile);
        };
    };
    const Row aRows[] = {
        {"Colour Setup",
         [] {
             std::vector<double> adSoundings{10, 10, -12, 20, 20, -14};
             viewer()->getShipModel()->pushDepthTail(adSoundings, QStringLiteral("EM1:1"));
         },
         [] { window().colorMapGridDepthDialog(); }, [](Widget w) { return qobject_cast<ColorMapDialog*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) {
             auto* poDialog = qobject_cast<ColorMapDialog*>(w);
             poDialog->getGradient()->setStartColor(Qt::green);
             if (bAccept)
                 poDialog->accept();
             else
                 poDialog->reject();
         },
         [](bool bAccept) {
             // The real-time grid open again takes the colours on OK.
             COrlexGrid* poGrid = surveys()->getSurvey(surveys()->findSurvey(s_strRealTime));
             ASSERT_NE(poGrid, nullptr);
             EXPECT_EQ(poGrid->getColorMap(0, 0, 0)->startColor() == QColor(Qt::green), bAccept);
         },
         true, Job::DynamicObjects},
        {"Edit object (user object)",
         [&] {
             viewer()->toggleUserMode(true, -1);
             nObject = viewer()->getObjectLibrary()->newDremmPoint({9.0f, 54.0f}, true, 0, false, QStringLiteral("Buoy"), 0);
             ASSERT_NE(nObject, 0u);
         },
         [&] { requestContextMenu(nObject); }, [](Widget w) { return w->objectName() == QLatin1String("ObjectEditDialog"); },
         [](Widget w, bool bAnswered) { return !bAnswered && choose(w, QStringLiteral("Edit object")); },
         [](Widget w, bool bAccept) {
             w->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Buoy edited"));
             if (bAccept)
                 qobject_cast<QDialog*>(w)->accept();
             else
                 qobject_cast<QDialog*>(w)->reject();
         },
         [&](bool bAccept) {
             const QStringList lstEdits = loggedLines("objects.jsonl", QStringLiteral("\"editObject\""));
             ASSERT_FALSE(lstEdits.isEmpty());
             EXPECT_EQ(lstEdits.last().contains(QLatin1String("\"result\":true")), bAccept) << qPrintable(lstEdits.last());
             viewer()->getObjectLibrary()->deleteObj(nObject, true, false);
             viewer()->toggleUserMode(false, -1);
         },
         true, Job::DynamicObjects},
        {"Edit object (plan polygon)",
         [&] {
             viewer()->togglePlanMode(true, -1);
             planning().newDremmPolygon({0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0}, 0);
             nPlanObject = lastPlanObject(5);
             ASSERT_NE(nPlanObject, 0u);
             nPlanRequests = planRequests().size();
         },
         [&] { requestContextMenu(nPlanObject); }, [](Widget w) { return qobject_cast<CEditObjDlg*>(w) != nullptr; },
         [](Widget w, bool bAnswered) { return !bAnswered && choose(w, QStringLiteral("Edit polygon")); }, acceptOrReject,
         [&](bool bAccept) {
             EXPECT_EQ(planRequests().mid(nPlanRequests).filter(QStringLiteral("__editpoly__")).size(), bAccept ? 1 : 0);
             viewer()->togglePlanMode(false, -1);
         },
         true},
        {"Make Parallels",
         [&] {
             planning().newDremmLine({0, 0, 0, 100, 0, 0}, 0);
             nPlanObject = lastPlanObject(0);
             ASSERT_NE(nPlanObject, 0u);
             planning().resetSelections();
             planning().selectPlanObject(nPlanObject);
             nPlanRequests = planRequests().size();
         },
         [] { viewer()->planningMenuAction(9); }, [](Widget w) { return qobject_cast<CParallelsDlg*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) {
             auto* poDialog = qobject_cast<CParallelsDlg*>(w);
             poDialog->linesStbd->setText(QStringLiteral("1"));
             poDialog->distStbd->setText(QStringLiteral("10"));
             if (bAccept)
                 poDialog->accept();
             else
                 poDialog->reject();
         },
         // The plan the dialog was for is replaced while it is open: nothing is made.
         [&](bool) { EXPECT_EQ(planRequests().mid(nPlanRequests).filter(QStringLiteral("__makeParallels__")).size(), 0); }, true,
         Job::ReplacePlan},
        {"Save Preferences", [&] { QFile::remove(strLayout); },
         [] { windowAction(window(), QStringLiteral("Save Preferences..."))->trigger(); },
         [](Widget w) { return qobject_cast<QFileDialog*>(w) != nullptr; }, nullptr,
         [&](Widget w, bool bAccept) { chooseFile(w, bAccept ? strLayout : QString()); },
         [&](bool bAccept) { EXPECT_EQ(QFile::exists(strLayout), bAccept); }, true},
        {"Load Preferences", [&] { ASSERT_TRUE(window().storeLayout(strLayout).isNull()); },
         [] { windowAction(window(), QStringLiteral("Load Preferences..."))->trigger(); },
         [](Widget w) { return qobject_cast<QFileDialog*>(w) != nullptr; }, nullptr,
         [&](Widget w, bool bAccept) { chooseFile(w, bAccept ? strLayout : QString()); }, nothing, true},
        {"Zoom to Area", none, [] { windowAction(window(), QStringLiteral("Zoom to Area"))->trigger(); },
         [](Widget w) { return qobject_cast<CZoomDlg*>(w) != nullptr; }, nullptr, acceptOrReject, nothing, true, Job::LoseViewer},
        {"Manual rotation", none, [] { windowAction(window(), QStringLiteral("Manual"), QStringLiteral("Rotate"))->trigger(); },
         [](Widget w) { return qobject_cast<QInputDialog*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) {
             auto* poDialog = qobject_cast<QInputDialog*>(w);
             poDialog->setIntValue(45);
             if (bAccept)
                 poDialog->accept();
             else
                 poDialog->reject();
         },
         [](bool bAccept) {
             EXPECT_EQ(windowAction(window(), QStringLiteral("Manual"), QStringLiteral("Rotate"))->isChecked(), bAccept);
             windowAction(window(), QStringLiteral("North up"), QStringLiteral("Rotate"))->trigger();
         },
         true, Job::StationMode},
        {"GeoTIFF position", none, [] { windowAction(window(), QStringLiteral("Import GeoTIFF image"))->trigger(); },
         [](Widget w) { return qobject_cast<CTiffDlg*>(w) != nullptr; },
         [](Widget w, bool bAnswered) { return !bAnswered && chooseFile(w, geoTiff()); },
         acceptOrReject,
         [](bool bAccept) {
             EXPECT_EQ(tiffPaths(), bAccept ? QStringList{geoTiff()} : QStringList());
             for (const QString& strPath : tiffPaths())
                 viewer()->removeTIFF(strPath);
         },
         true},
        {"Unload GeoTIFF images", [] { viewer()->addTIFF(geoTiff(), false); },
         [] { windowAction(window(), QStringLiteral("Unload GeoTIFF images..."))->trigger(); },
         [](Widget w) { return qobject_cast<QInputDialog*>(w) != nullptr; }, nullptr,
         [acceptOrReject](Widget w, bool bAccept) {
             // The list opens with nothing chosen: the image is chosen before OK.
             if (bAccept)
                 qobject_cast<QInputDialog*>(w)->setTextValue(geoTiff());
             acceptOrReject(w, bAccept);
         },
         [](bool bAccept) {
             EXPECT_EQ(tiffPaths().isEmpty(), bAccept);
             for (const QString& strPath : tiffPaths())
                 viewer()->removeTIFF(strPath);
         },
         true},
        {"Remove Survey(s)", none, [] { window().onActionRemSurv(); },
         [](Widget w) { return qobject_cast<CRemSurvDlg*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) {
             w->findChild<QDialogButtonBox*>()->button(bAccept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
         },
         nothing, true},
        {"Unload the active real-time survey", none,
         [] {
             window().updateCloseSurveyMenu();
             QAction* poEntry = windowAction(window(), surveys()->findSurvey(s_strRealTime), QStringLiteral("Unload Terrain Model"));
             ASSERT_NE(poEntry, nullptr);
             poEntry->trigger();
         },
         [](Widget w) { return qobject_cast<QMessageBox*>(w) && w->windowTitle() == QLatin1String("Cannot remove"); }, nullptr,
         [](Widget w, bool) { qobject_cast<QMessageBox*>(w)->done(QMessageBox::Ok); }, nothing, false},
        {"Open Terrain Model", none, [] { window().onActionLoadExistingGrid(); },
         [](Widget w) { return qobject_cast<QFileDialog*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) { chooseFile(w, bAccept ? native(s_strByHand) : QString()); },
         [](bool bAccept) {
             ASSERT_TRUE(corvtest::waitUntil([] { return surveys()->getPendingSurveys().isEmpty(); }, 20000));
             EXPECT_EQ(isOpen(s_strByHand), bAccept);
             // Asked for last, it is the active survey once loaded.
             EXPECT_EQ(activeSurvey() == surveys()->findSurvey(s_strByHand), bAccept);
         },
         true},
        {"Followed Station", none,
         [] {
             for (QAction* poAction : window().findChildren<QAction*>())
                 if (poAction->text().startsWith(QLatin1String("Followed Station")))
                     return poAction->trigger();
             FAIL() << "no Followed Station entry";
         },
         [](Widget w) { return qobject_cast<QInputDialog*>(w) != nullptr; }, nullptr, acceptOrReject, nothing, true},
        {"Context menu (user objects)", [] { viewer()->toggleUserMode(true, -1); }, [] { requestContextMenu(0); },
         [](Widget w) { return qobject_cast<QMenu*>(w) != nullptr; }, nullptr,
         [](Widget w, bool bAccept) {
             if (bAccept)
                 choose(w, QStringLiteral("Edit object"));
             else
                 w->close();
         },
         [](bool) { viewer()->toggleUserMode(false, -1); }, true, Job::StationMode},
        // The controller's other menus, its question and boxes, and the palette dialogs of
        // Colour Setup.
        {"Context menu (planning)", [] { viewer()->togglePlanMode(true, -1); }, [] { requestContextMenu(0); },
         [](Widget w) { return qobject_cast<QMenu*>(w) != nullptr; }, nullptr, chooseOrClose(QStringLiteral("New line")),
         [](bool) { viewer()->togglePlanMode(false, -1); }, true, Job::ReplacePlan},
        {"Context menu (calibration)", [] { viewer()->toggleCalibMode(true); }, [] { requestContextMenu(0); },
         [](Widget w) { return qobject_cast<QMenu*>(w) != nullptr; }, nullptr, chooseOrClose(QStringLiteral("New Corridor")),
         [](bool) { viewer()->toggleCalibMode(false); }, true, Job::DynamicObjects},
        {"Fill polygon",
         [&] {
             viewer()->togglePlanMode(true, -1);
             planning().newDremmPolygon({0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0}, 0);
             const quint64 nPolygon = lastPlanObject(5);
             planning().newDremmLine({0, 50, 0, 100, 50, 0}, 0);
             nPlanObject = lastPlanObject(0);
             ASSERT_TRUE(nPolygon != 0 && nPlanObject != 0);
             planning().resetSelections();
             planning().selectPlanObject(nPolygon);
             planning().selectPlanObject(nPlanObject);
             nPlanRequests = planRequests().size();
         },
         [] { viewer()->planningMenuAction(12); },
         [](Widget w) { return qobject_cast<CParallelsDlg*>(w) && w->windowTitle() == QLatin1String("Fill polygon"); }, nullptr,
         [](Widget w, bool bAccept) {
             auto* poDialog = qobject_cast<CParallelsDlg*>(w);
             poDialog->distStbd->setText(QStringLiteral("10"));
             if (bAccept)
                 poDialog->accept();
             else
                 poDialog->reject();
         },
         [&](bool bAccept) {
             EXPECT_EQ(planRequests().mid(nPlanRequests).filter(QStringLiteral("__createFilledPolygon__")).size(), bAccept ? 1 : 0);
             viewer()->togglePlanMode(false, -1);
         },
         true, Job::DynamicObjects},
        // A corridor line drawn in calibration asks whether to start.
        {"Start calibration now?", [] { viewer()->toggleCalibMode(true); },
         [] { sendDrawingEnd((1ull << 48) + static_cast<quint64>(++s_nJob)); }, questionBox("Start calibration now?"), nullptr,
         [](Widget w, bool bAccept) { qobject_cast<QMessageBox*>(w)->done(bAccept ? QMessageBox::Yes : QMessageBox::No); },
         [](bool) { viewer()->toggleCalibMode(false); }, true, Job::LoseViewer},
        {"Move to TIFF", none, [] { windowAction(window(), QStringLiteral("Import GeoTIFF image"))->trigger(); },
         questionBox("Move camera to TIFF location?"),
         [](Widget w, bool bAnswered) {
             if (bAnswered)
                 return false;
             if (auto* poDialog = qobject_cast<CTiffDlg*>(w)) {
                 poDialog->accept();
                 return true;
             }
             return chooseFile(w, geoTiff());
         },
         [](Widget w, bool bAccept) { qobject_cast<QMessageBox*>(w)->done(bAccept ? QMessageBox::Yes : QMessageBox::No); },
         [](bool) {
             EXPECT_EQ(tiffPaths(), QStringList{geoTiff()});
             for (const QString& strPath : tiffPaths())
                 viewer()->removeTIFF(strPath);
         },
         true, Job::LoseViewer},
        {"Palette file (save), from Colour Setup",
         [&] {
             bPaletteAsked = false;
             QFile::remove(strPalette);
         }, [] { window().colorMapGridDepthDialog(); },
         [](Widget w) { return qobject_cast<QFileDialog*>(w) != nullptr; }, insideColourSetup("saveButtonClicked", QString()),
         [&](Widget w, bool bAccept) { chooseFile(w, bAccept ? strPalette : QString()); },
         [&](bool bAccept) { EXPECT_EQ(QFile::exists(strPalette), bAccept); }, true, Job::StationMode},
        {"Warning box (a palette file that cannot be used), from Colour Setup", [&] { bPaletteAsked = false; }, [] { window().colorMapGridDepthDialog(); },
         questionBox(nullptr, "Palette file"), insideColourSetup("openButtonClicked", strBadPalette),
         [](Widget w, bool) { qobject_cast<QMessageBox*>(w)->done(QMessageBox::Ok); }, nothing, false, Job::ReplacePlan},
        {"Information box (calibration on too few lines)", [] { viewer()->toggleCalibMode(true); }, [] { requestContextMenu(0); },
         questionBox(nullptr, "Calibrate"), [](Widget w, bool bAnswered) { return !bAnswered && choose(w, QStringLiteral("Calibrate")); },
         [](Widget w, bool) { qobject_cast<QMessageBox*>(w)->done(QMessageBox::Ok); }, [](bool) { viewer()->toggleCalibMode(false); },
         false, Job::DynamicObjects},
    };

    for (const Row& row : aRows) {
        for (const bool bAccept : {true, false}) {
            if (!bAccept && !row.bTwoAnswers)
                continue;
            SCOPED_TRACE(std::string(row.szName) + (bAccept ? ", accepted" : ", cancelled"));
            ASSERT_TRUE(baseline());
            row.fnPrepare();
            JobsInsideModal oJobs(row.fnTarget, [&](Widget w) { row.fnAnswer(w, bAccept); }, row.fnBefore,
                                  [&row] { runJobs(row.eJob); }, &jobsDone);
            row.fnOpen();
            ASSERT_TRUE(corvtest::waitUntil(
                [&] { return oJobs.answered() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); }, 60000));
            EXPECT_TRUE(oJobs.jobsRanInside());
            if (row.eJob == Job::LoseViewer) {
                ASSERT_NO_FATAL_FAILURE(restartViewer());
            }
            ASSERT_TRUE(corvtest::waitUntil([] { return surveys()->getPendingSurveys().isEmpty(); }, 20000));
            // The registry, the survey manager and the main station's survey agree.
            EXPECT_TRUE(isOpen(s_strRealTime));
            EXPECT_TRUE(isOpen(s_strStation));
            ASSERT_FALSE(activeSurvey().isEmpty());
            EXPECT_EQ(CQaSurveyManager::instance()->getCurrentSurvey(), activeSurvey());
            EXPECT_EQ(CQaSurveyManager::instance()->getSurveyName(), QDir(activeSurvey()).dirName());
            EXPECT_NE(CQaSurveyManager::instance()->projectionHash, 0);
            row.fnCheck(bAccept);
            if (row.eJob == Job::StationMode)
                viewer()->togglePlanMode(false, -1);
        }
    }
}

// "Open Terrain Model..." while the real-time grid of the survey poll loads: the viewer's reports
// are held back and sent in the order of each case. Each completion names its own survey up to
// the window, which draws that survey's ship tracks; the survey asked for last ends active and
// current.
TEST_F(ModalJobsTest, LoadsInFlightDrawEachSurveysTracks)
{
    const QString strMeta = orlex_standin::quennetType("SurveyStaticMetaInfoMessage");
    const auto report = [&](const QString& strFolder) {
        const COrlexGrid* poGrid = surveys()->getSurvey(surveys()->findSurvey(strFolder));
        ASSERT_NE(poGrid, nullptr);
        ASSERT_TRUE(s_poControl->send(
            strMeta, orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("uint64"),
                                                                                                  QString::number(poGrid->getTerrainId()))}})));
    };
    for (const bool bRealTimeFirst : {true, false}) {
        SCOPED_TRACE(bRealTimeFirst ? "the real-time grid reported first" : "the grid opened by hand reported first");
        CQaSurveyManager::instance()->closeAllSurveys();
        ASSERT_TRUE(s_poControl->suppressReply(strMeta));
        QSignalSpy completed(CQaSurveyManager::instance(), &CQaSurveyManager::signalSurveyOpenCompleted);
        window().onLoadRealtimeSurveyGrid(QLatin1String(s_szVessel));
        {
            ModalResponder oResponder(native(s_strByHand));
            window().onActionLoadExistingGrid();
            ASSERT_EQ(oResponder.seen().size(), 1);
        }
        ASSERT_TRUE(isOpen(s_strRealTime) && isOpen(s_strByHand));
        ASSERT_EQ(surveys()->getPendingSurveys().size(), 2);
        ASSERT_TRUE(s_poControl->clearRules());
        if (bRealTimeFirst) {
            report(s_strRealTime);
            report(s_strByHand);
        } else {
            report(s_strByHand);
            report(s_strRealTime);
        }
        ASSERT_TRUE(corvtest::waitUntil([&] { return surveys()->getPendingSurveys().isEmpty() && completed.size() >= 2; }, 20000));
        QStringList lstCompleted;
        for (const QList<QVariant>& args : completed)
            lstCompleted << surveys()->findSurvey(args.value(0).toString());
        EXPECT_TRUE(lstCompleted.contains(surveys()->findSurvey(s_strRealTime))) << qPrintable(lstCompleted.join(';'));
        EXPECT_TRUE(lstCompleted.contains(surveys()->findSurvey(s_strByHand))) << qPrintable(lstCompleted.join(';'));
        for (const QString& strFolder : {s_strRealTime, s_strByHand})
            EXPECT_FALSE(surveys()->getSurvey(surveys()->findSurvey(strFolder))->trackLines().empty()) << qPrintable(strFolder);
        EXPECT_EQ(activeSurvey(), surveys()->findSurvey(s_strByHand));
        EXPECT_EQ(CQaSurveyManager::instance()->getCurrentSurvey(), activeSurvey());
    }
}

// File > Unload Terrain Model on the active survey hands it on to the real-time grid, which the
// survey manager then names as the current survey; the other surveys can still be unloaded; the
// real-time grid itself is refused.
TEST_F(ModalJobsTest, UnloadingTheActiveSurveyHandsItOn)
{
    ASSERT_TRUE(baseline());
    sendControl("$PQQEL,CVN_OPEN_GRID," + s_strStation.toLatin1());
    // The station's grid is asked for first: its datagram is handled before the hand's choice.
    ASSERT_TRUE(corvtest::waitUntil([] { return isOpen(s_strStation); }, 10000));
    {
        ModalResponder oResponder(native(s_strByHand));
        window().onActionLoadExistingGrid();
    }
    ASSERT_TRUE(corvtest::waitUntil(
        [] { return isOpen(s_strStation) && isOpen(s_strByHand) && surveys()->getPendingSurveys().isEmpty(); }, 20000));
    ASSERT_EQ(activeSurvey(), surveys()->findSurvey(s_strByHand));
    const auto unload = [](const QString& strFolder) {
        window().updateCloseSurveyMenu();
        QAction* poEntry = windowAction(window(), surveys()->findSurvey(strFolder), QStringLiteral("Unload Terrain Model"));
        ASSERT_NE(poEntry, nullptr) << qPrintable(strFolder);
        poEntry->trigger();
    };
    unload(s_strByHand);
    EXPECT_FALSE(isOpen(s_strByHand));
    EXPECT_EQ(activeSurvey(), surveys()->findSurvey(s_strRealTime));
    EXPECT_EQ(CQaSurveyManager::instance()->getCurrentSurvey(), activeSurvey());
    EXPECT_EQ(CQaSurveyManager::instance()->getSurveyName(), QStringLiteral("Live"));

    unload(s_strStation);
    EXPECT_FALSE(isOpen(s_strStation));
    {
        ModalResponder oResponder;
        unload(s_strRealTime);
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strTitle, QStringLiteral("Cannot remove"));
    }
    EXPECT_TRUE(isOpen(s_strRealTime));
    EXPECT_EQ(activeSurvey(), surveys()->findSurvey(s_strRealTime));
}
