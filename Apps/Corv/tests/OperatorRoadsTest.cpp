// The running program under a window manager as a new operator meets it, driven as a person
// drives it: menus clicked and file names typed through XTest (xdotool). The start holds the
// window for no long stretch, a name typed without its extension is saved with the one the
// dialog's filter names, what the program or a library refuses is said in a box, and full screen
// gives back the window it left.
#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "QtAppFramework/SettingsManager.h"
#include "SettingsApplication.h"
#include "SettingsMapViewer.h"
#include "OrlexViewer/ControllerLinks.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/ShipModel.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "MapView/QaSurveyManager.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "proc_status.h"
#include "test_event_gaps.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include "WindowUnderOpenbox.h"

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::clickAt;
using corvtest::heldFiles;
using corvtest::moveTo;
using corvtest::xdotool;

bool writeFile(const QString& strPath, const QByteArray& baContent)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

// A road through menus and modal dialogs: each step is tried from a timer until it reports done,
// also while a dialog's own loop runs. After the time limit every dialog still open is rejected,
// so a failing road ends.
class Road
{
public:
    Road()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    Road& then(const char* szName, std::function<bool()> fnStep)
    {
        m_steps.emplace_back(szName, std::move(fnStep));
        return *this;
    }

    // True when every step was done within the limit; else the step it stopped at is kept.
    bool run(int nLimitMs)
    {
        m_deadline = QDeadlineTimer(nLimitMs);
        m_timer.start(50);
        const bool bDone = corvtest::waitUntil([this] { return m_nNext == m_steps.size() || m_deadline.hasExpired(); },
                                               nLimitMs + 10000);
        m_timer.stop();
        return bDone && m_nNext == m_steps.size();
    }

    QString stoppedAt() const
    {
        return m_nNext < m_steps.size() ? QLatin1String(m_steps[m_nNext].first) : QString();
    }

private:
    void tick()
    {
        if (m_bBusy)
            return;
        m_bBusy = true;
        if (m_deadline.hasExpired()) {
            m_timer.stop();
            while (QWidget* poModal = QApplication::activeModalWidget())
                if (auto* poDialog = qobject_cast<QDialog*>(poModal))
                    poDialog->reject();
                else
                    poModal->close();
        } else if (m_nNext < m_steps.size() && m_steps[m_nNext].second()) {
            ++m_nNext;
        }
        m_bBusy = false;
    }

    std::vector<std::pair<const char*, std::function<bool()>>> m_steps;
    std::size_t m_nNext = 0;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    bool m_bBusy = false;
};

// The modal dialog of that type once it is shown and has the keyboard; null before.
template <typename T>
T* activeDialog()
{
    auto* poDialog = qobject_cast<T*>(QApplication::activeModalWidget());
    return poDialog && poDialog->isVisible() && QApplication::activeWindow() == poDialog ? poDialog : nullptr;
}

// Types a name into the file dialog that has the keyboard and presses Return.
bool typeFileName(const QString& strName)
{
    return activeDialog<QFileDialog>()
           && xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), strName})
           && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

class OperatorRoadsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(corvtest::WindowWithViewer::prepareProcess());
        initCorvResources();
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(),
                                                           "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs"));
        s_underTest = new corvtest::WindowUnderOpenbox();
        ASSERT_TRUE(s_underTest->start());
        // From the window's first show to the end of the start-up, before any case: a case's own
        // dialogs and helpers are no part of it.
        s_startGaps = new corvtest::EventGapMeter(20);
        auto* poView = s_underTest->window()->findChild<QWebEngineView*>();
        ASSERT_NE(poView, nullptr);
        s_bStationPageReloaded = corvtest::waitUntil(
            [&] { return poView->url().path() == QLatin1String("/Pages/CorvaneDisplay.html"); }, 30000);
        QElapsedTimer oAfter;
        oAfter.start();
        corvtest::waitUntil([&] { return oAfter.elapsed() > 1000; }, 5000);
        s_startGaps->stop();
    }

    static void TearDownTestSuite()
    {
        delete s_startGaps;
        s_startGaps = nullptr;
        delete s_underTest;
        s_underTest = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_underTest && s_underTest->viewReady(m_control, m_view)); }

    // Clicks a menu of the menu bar and the entries of its submenus in turn, one step each.
    void chooseMenu(Road& road, const QStringList& lstPath)
    {
        road.then("menu bar", [this, strTitle = lstPath.first()] {
            QMenuBar* poBar = s_underTest->window()->menuBar();
            for (QAction* poAction : poBar->actions())
                if (poAction->text().remove(QLatin1Char('&')) == strTitle && poAction->menu()) {
                    m_poOpenMenu = poAction->menu();
                    return clickAt(poBar->mapToGlobal(poBar->actionGeometry(poAction).center()));
                }
            return false;
        });
        for (int i = 1; i < lstPath.size(); ++i)
            road.then("menu entry", [this, strEntry = lstPath.at(i)] {
                QMenu* poMenu = m_poOpenMenu;
                if (!poMenu || !poMenu->isVisible())
                    return false;
                for (QAction* poAction : poMenu->actions())
                    if (poAction->text().remove(QLatin1Char('&')) == strEntry && poAction->isEnabled()) {
                        m_poOpenMenu = poAction->menu();
                        return clickAt(poMenu->mapToGlobal(poMenu->actionGeometry(poAction).center()));
                    }
                return false;
            });
    }

    QString screenshot(const char* szName)
    {
        const QString strPath = corvtest::scratchDir() + QLatin1Char('/') + QLatin1String(szName);
        QGuiApplication::primaryScreen()->grabWindow(0).save(strPath);
        return strPath;
    }

    // The visible boxes a library or the program put up without waiting for them.
    static QList<QMessageBox*> openBoxes()
    {
        QList<QMessageBox*> lstBoxes;
        for (QWidget* poTop : QApplication::topLevelWidgets())
            if (auto* poBox = qobject_cast<QMessageBox*>(poTop); poBox && poBox->isVisible())
                lstBoxes << poBox;
        return lstBoxes;
    }

    static corvtest::WindowUnderOpenbox* s_underTest;
    static corvtest::EventGapMeter* s_startGaps;
    static bool s_bStationPageReloaded;
    orlex_standin::StandinControl m_control;
    QRect m_view;
    QPointer<QMenu> m_poOpenMenu;
};

corvtest::WindowUnderOpenbox* OperatorRoadsTest::s_underTest = nullptr;
corvtest::EventGapMeter* OperatorRoadsTest::s_startGaps = nullptr;
bool OperatorRoadsTest::s_bStationPageReloaded = false;

// From the first show to the end of the start-up (the view set up, the station page loaded again
// 6 s later; measured by the suite's set-up), nothing holds the window's events for long. The
// longest gap of a 20 ms timer is about 100 ms here; the window froze for 2.1 to 2.5 s when the
// saved layout came late. On a machine so loaded that the window's thread waited for a CPU a fifth
// of the time, the window manager, the X server and the disk it waits on are starved as well
// (gaps of 4-6 s were seen at load 30-46): a long gap there is no finding, and the case is skipped.
TEST_F(OperatorRoadsTest, StartUpHoldsTheWindowForNoLongStretch)
{
    ASSERT_TRUE(s_bStationPageReloaded);
    const qint64 nGap = s_startGaps->longestGapMs();
    const qint64 nCpuWaitPercent = 100 * s_startGaps->cpuWaitMs() / std::max<qint64>(1, s_startGaps->elapsedMs());
    std::cout << "longest gap after the first show: " << nGap << " ms of " << s_startGaps->elapsedMs() << " ms ("
              << s_startGaps->longestWallGapMs() << " ms by the clock); waited for a CPU " << nCpuWaitPercent
              << " % of the time" << std::endl;
    if (nGap >= 1500 && nCpuWaitPercent >= 20)
        GTEST_SKIP() << "the machine was too loaded to time the start-up: a gap of " << nGap
                     << " ms, the window's thread waited for a CPU " << nCpuWaitPercent << " % of the time";
    EXPECT_LT(nGap, 1500);
}

// Tools > Planning > Save Job As.., a name typed and Return: the job is saved under the name with
// the extension the dialog's filter names (a name that has one of the filter's keeps it, and so
// does a GeoJSON name of other tools, ".geojson" in any case, saved as GeoJSON). A job file that
// cannot be used, opened through Open Job, is said in a box.
TEST_F(OperatorRoadsTest, SaveJobAsAddsTheFiltersExtensionAndARefusedJobIsSaid)
{
    const QString strPlans = corvtest::scratchDir() + QStringLiteral("/plans-road");
    QDir(strPlans).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(strPlans));
    GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("PlanDir"), strPlans);

    const struct {
        const char* szTyped;
        const char* szSaved;
    } aCases[] = {{"shift1", "shift1.asciiplan"},
                  {"shift2.json", "shift2.json"},
                  {"line.2", "line.2.asciiplan"},
                  {"shift3.geojson", "shift3.geojson"},
                  {"Shift4.GeoJSON", "Shift4.GeoJSON"}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szTyped);
        const QString strSaved = strPlans + QLatin1Char('/') + QLatin1String(oCase.szSaved);
        Road road;
        chooseMenu(road, {QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Save Job As..")});
        road.then("file name typed", [&] { return typeFileName(QLatin1String(oCase.szTyped)); })
            .then("job saved", [&] { return QFile::exists(strSaved); });
        EXPECT_TRUE(road.run(30000)) << "stopped at " << qPrintable(road.stoppedAt()) << ", see "
                                     << qPrintable(screenshot("save-job.png"));
        EXPECT_TRUE(openBoxes().isEmpty());
    }
    // A job saved as plan text has its projection beside it.
    EXPECT_EQ(QDir(strPlans).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Shift4.GeoJSON"), QStringLiteral("line.2.asciiplan"), QStringLiteral("line.2.projection"),
                           QStringLiteral("shift1.asciiplan"), QStringLiteral("shift1.projection"), QStringLiteral("shift2.json"),
                           QStringLiteral("shift3.geojson")}));
    for (const char* szGeoJson : {"/shift2.json", "/shift3.geojson", "/Shift4.GeoJSON"}) {
        QFile oSaved(strPlans + QLatin1String(szGeoJson));
        ASSERT_TRUE(oSaved.open(QIODevice::ReadOnly)) << szGeoJson;
        EXPECT_EQ(QJsonDocument::fromJson(oSaved.readAll()).object().value(QStringLiteral("type")).toString(),
                  QStringLiteral("FeatureCollection"))
            << szGeoJson;
    }

    // A damaged job chosen in Open Job: the planning library says why in a box.
    ASSERT_TRUE(writeFile(strPlans + QStringLiteral("/broken.asciiplan"), "not a plan\n"));
    QString strBox;
    Road road;
    chooseMenu(road, {QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Open Job")});
    road.then("file name typed", [] { return typeFileName(QStringLiteral("broken.asciiplan")); }).then("box shown", [&] {
        const QList<QMessageBox*> lstBoxes = openBoxes();
        if (lstBoxes.isEmpty())
            return false;
        strBox = lstBoxes.first()->text();
        lstBoxes.first()->accept();
        return true;
    });
    EXPECT_TRUE(road.run(30000)) << "stopped at " << qPrintable(road.stoppedAt()) << ", see "
                                 << qPrintable(screenshot("open-job.png"));
    EXPECT_TRUE(strBox.contains(QLatin1String("broken.asciiplan"))) << qPrintable(strBox);
}

// A plan saved through Save Job As.. under a ".json" name is a GeoJSON FeatureCollection that a JSON
// reader takes (it was the plan text), with each line and polygon, its number, kind and
// activation; Clear Job (answered Yes), then Open Job of that file gives the same plan back.
TEST_F(OperatorRoadsTest, JobSavedAsGeoJsonIsReadByAJsonReaderAndOpensAgain)
{
    const QString strPlans = corvtest::scratchDir() + QStringLiteral("/plans-geojson");
    QDir(strPlans).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(strPlans));
    GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("PlanDir"), strPlans);
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    ASSERT_TRUE(poViewer && poViewer->getPlanningInterf());
    const std::shared_ptr<CPlanningLib> pLib = poViewer->getPlanningInterf()->getPlanningLib();
    ASSERT_TRUE(pLib);
    pLib->Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
    pLib->newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700020,500310,6700020,500310,6700220"));
    pLib->newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,499900,6699900,500400,6699900,500400,6700300"));
    pLib->newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700080,500310,6700080"));
    pLib->selectPlanObject(3);
    pLib->Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning___activateLine__"));
    pLib->resetSelections();
    const auto plan = [&pLib] {
        QStringList lstObjects;
        for (std::uint64_t n = 1; n < 100; ++n) {
            std::vector<float> points;
            QString strRuntime;
            if (!pLib->getPoints(n, points, strRuntime))
                continue;
            QString strObject = QStringLiteral("%1 %2%3:").arg(n).arg(pLib->isPlanObject(n)).arg(pLib->m_nActiveLine == static_cast<int>(n) ? " active" : "");
            for (float f : points)
                strObject += QLatin1Char(' ') + QString::number(static_cast<double>(f), 'f', 1);
            lstObjects << strObject;
        }
        return lstObjects;
    };
    const QStringList lstBefore = plan();
    ASSERT_EQ(lstBefore.size(), 3);

    const QString strSaved = strPlans + QStringLiteral("/shift1export.json");
    Road save;
    chooseMenu(save, {QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Save Job As..")});
    save.then("file name typed", [] { return typeFileName(QStringLiteral("shift1export.json")); })
        .then("job saved", [&] { return QFile::exists(strSaved); });
    ASSERT_TRUE(save.run(30000)) << "stopped at " << qPrintable(save.stoppedAt()) << ", see " << qPrintable(screenshot("save-geojson.png"));

    QFile oSaved(strSaved);
    ASSERT_TRUE(oSaved.open(QIODevice::ReadOnly));
    QJsonParseError oError;
    const QJsonDocument oDocument = QJsonDocument::fromJson(oSaved.readAll(), &oError);
    ASSERT_FALSE(oDocument.isNull()) << qPrintable(oError.errorString());
    EXPECT_EQ(oDocument.object().value(QStringLiteral("type")).toString(), QStringLiteral("FeatureCollection"));
    EXPECT_EQ(oDocument.object().value(QStringLiteral("crs")).toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")),
              QStringLiteral("urn:ogc:def:crs:EPSG::32631"));
    QStringList lstFeatures;
    for (const QJsonValue& oFeature : oDocument.object().value(QStringLiteral("features")).toArray()) {
        const QJsonObject oProperties = oFeature.toObject().value(QStringLiteral("properties")).toObject();
        const QJsonArray aCoordinates = oFeature.toObject().value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray();
        lstFeatures << QStringLiteral("%1 %2 %3 %4")
                           .arg(oProperties.value(QStringLiteral("id")).toInt())
                           .arg(oProperties.value(QStringLiteral("kind")).toString())
                           .arg(oProperties.value(QStringLiteral("active")).toBool())
                           .arg(QString::fromUtf8(QJsonDocument(aCoordinates).toJson(QJsonDocument::Compact)));
    }
    EXPECT_EQ(lstFeatures, (QStringList{"1 line 0 [[500010,6700020],[500310,6700020],[500310,6700220]]",
                                        "2 polygon 0 [[[499900,6699900],[500400,6699900],[500400,6700300],[499900,6699900]]]",
                                        "3 line 1 [[500010,6700080],[500310,6700080]]"}));

    Road clearAndOpen;
    chooseMenu(clearAndOpen, {QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Clear Job")});
    clearAndOpen
        .then("Yes clicked at the question",
              [] {
                  auto* poBox = activeDialog<QMessageBox>();
                  QAbstractButton* poYes = poBox ? poBox->button(QMessageBox::Yes) : nullptr;
                  return poYes && clickAt(poYes->mapToGlobal(poYes->rect().center()));
              })
        .then("plan cleared", [&] { return plan().isEmpty(); });
    chooseMenu(clearAndOpen, {QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Open Job")});
    clearAndOpen.then("file name typed", [] { return typeFileName(QStringLiteral("shift1export.json")); })
        .then("plan back", [&] { return !plan().isEmpty(); });
    EXPECT_TRUE(clearAndOpen.run(30000)) << "stopped at " << qPrintable(clearAndOpen.stoppedAt()) << ", see "
                                         << qPrintable(screenshot("open-geojson.png"));
    EXPECT_EQ(plan(), lstBefore);
    EXPECT_TRUE(openBoxes().isEmpty());
    pLib->Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
}

// The colour dialog's Save..., a palette name typed without ".pal": the file is "<name>.pal",
// which the dialog's Open... then offers.
TEST_F(OperatorRoadsTest, PaletteSavedWithoutExtensionIsOfferedByOpen)
{
    const QString strSurvey = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/Palette"));
    QDir().mkpath(strSurvey + QStringLiteral("/Terrain"));
    QFile::copy(platform::toNativePath(QString::fromStdString(projection_detail::dataFolderProjectionFile())),
                strSurvey + QStringLiteral("/qel_projv6.txt"));
    QSignalSpy opened(CQaSurveyManager::instance(), &CQaSurveyManager::signalSurveyOpenCompleted);
    ASSERT_TRUE(CQaSurveyManager::instance()->surveyLoadGrid(strSurvey, false));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !opened.isEmpty(); }, 10000));
    const QString strFolder = platform::toNativePath(programDataPath());
    QFile::remove(strFolder + QStringLiteral("/mypal.pal"));
    QFile::remove(strFolder + QStringLiteral("/mypal"));

    // A button of the colour dialog, clicked where it is on the screen.
    const auto clickButton = [](const char* szText) {
        auto* poDialog = activeDialog<QDialog>();
        if (!poDialog || qobject_cast<QFileDialog*>(poDialog))
            return false;
        for (QPushButton* poButton : poDialog->findChildren<QPushButton*>())
            if (poButton->text() == QLatin1String(szText) && poButton->isVisible())
                return clickAt(poButton->mapToGlobal(poButton->rect().center()));
        return false;
    };
    QStringList lstOffered;
    Road road;
    chooseMenu(road, {QStringLiteral("View"), QStringLiteral("Colour Setup"), QStringLiteral("Depth...")});
    road.then("Save... clicked", [&] { return clickButton("Save..."); })
        .then("name typed", [] { return typeFileName(QStringLiteral("mypal")); })
        .then("palette written", [&] { return QFile::exists(strFolder + QStringLiteral("/mypal.pal")); })
        .then("Open... clicked", [&] { return clickButton("Open..."); })
        .then("palette offered", [&] {
            auto* poFiles = activeDialog<QFileDialog>();
            auto* poList = poFiles ? poFiles->findChild<QAbstractItemView*>(QStringLiteral("listView")) : nullptr;
            if (!poList)
                return false;
            lstOffered.clear();
            const QModelIndex oRoot = poList->rootIndex();
            for (int i = 0; i < poList->model()->rowCount(oRoot); ++i)
                lstOffered << poList->model()->index(i, 0, oRoot).data().toString();
            if (!lstOffered.contains(QStringLiteral("mypal.pal")))
                return false;
            poFiles->reject();
            return true;
        })
        .then("colour dialog closed", [] {
            auto* poDialog = activeDialog<QDialog>();
            if (poDialog)
                poDialog->reject();
            return poDialog != nullptr;
        });
    EXPECT_TRUE(road.run(40000)) << "stopped at " << qPrintable(road.stoppedAt()) << ", offered "
                                 << qPrintable(lstOffered.join(QLatin1Char(' '))) << ", see "
                                 << qPrintable(screenshot("palette.png"));
    EXPECT_FALSE(QFile::exists(strFolder + QStringLiteral("/mypal")));
    CQaSurveyManager::instance()->surveyGridClose(strSurvey);
}

// View > Full Screen Mode and back, from a maximised window: the window is maximised again, not
// the normal window it had before it was maximised.
TEST_F(OperatorRoadsTest, LeavingFullScreenGivesBackTheMaximisedWindow)
{
    CMainWindow* poWindow = s_underTest->window();
    poWindow->showMaximized();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poWindow->isMaximized() && poWindow->width() > 1200; }, 10000));
    const QRect oMaximised = poWindow->geometry();
    for (const bool bFullScreen : {true, false}) {
        SCOPED_TRACE(bFullScreen ? "into full screen" : "out of full screen");
        Road road;
        chooseMenu(road, {QStringLiteral("View"), QStringLiteral("Full Screen Mode")});
        road.then("window state", [&] { return poWindow->isFullScreen() == bFullScreen; });
        ASSERT_TRUE(road.run(20000)) << "stopped at " << qPrintable(road.stoppedAt()) << ", see "
                                     << qPrintable(screenshot("full-screen.png"));
    }
    EXPECT_TRUE(corvtest::waitUntil([&] { return poWindow->isMaximized() && poWindow->size() == oMaximised.size(); }, 10000))
        << poWindow->geometry().width() << "x" << poWindow->geometry().height() << ", maximised " << poWindow->isMaximized()
        << ", see " << qPrintable(screenshot("left-full-screen.png"));
    // The window as the suite had it, once the window manager has placed it.
    poWindow->showNormal();
    poWindow->resize(1200, 900);
    QRect oLast;
    int nSame = 0;
    corvtest::waitUntil([&] {
        const QRect oFrame = poWindow->frameGeometry();
        nSame = oFrame == oLast ? nSame + 1 : 0;
        oLast = oFrame;
        return !poWindow->isMaximized() && poWindow->size() == QSize(1200, 900) && nSame > 20;
    }, 10000);
}

// Processes of this test's display (its own X server) with that image name.
std::vector<qint64> processesOnThisDisplay(const QString& strImage)
{
    std::vector<qint64> vecFound;
    const QByteArray baDisplay = "DISPLAY=" + qgetenv("DISPLAY");
    for (const platform::ProcessInfo& oInfo : platform::findProcessesByImageName(strImage)) {
        QFile oEnviron(QStringLiteral("/proc/%1/environ").arg(oInfo.pid));
        if (oEnviron.open(QIODevice::ReadOnly) && oEnviron.readAll().split('\0').contains(baDisplay))
            vecFound.push_back(oInfo.pid);
    }
    return vecFound;
}

// What the window manager's close button does to a window of another program.
void closeWindow(WId window)
{
    Display* display = QX11Info::display();
    XEvent oEvent = {};
    oEvent.xclient.type = ClientMessage;
    oEvent.xclient.window = static_cast<Window>(window);
    oEvent.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    oEvent.xclient.format = 32;
    oEvent.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    oEvent.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &oEvent);
    XFlush(display);
}

// The browser's own helper programs (dillo's dpid and file.dpi) are no part of the program: a case
// that started a browser ends them.
void endBrowserHelpers()
{
    for (const char* szImage : {"dpid", "file.dpi"})
        for (const qint64 nPid : processesOnThisDisplay(QLatin1String(szImage)))
            platform::endProcess(nPid, true);
}

// F1 with the installation's opener (xdg-open, which runs dillo until its window closes) and with
// a desktop's opener that starts the browser in the background and returns at once (gio open,
// exo-open, kde-open): the pointer is busy once F1 has been handled (looked at there: a sampling
// timer cannot run while the test waits on xdotool) and normal again once the help window is up;
// the browser holds none of the program's open files (a socket of the program's would be one it
// inherited) and stays when its opener has returned (it was ended within a second); closing its
// window ends it.
TEST_F(OperatorRoadsTest, HelpShowsABusyPointerAndItsBrowserStaysUntilItsWindowCloses)
{
    if (platform::findOnPath(QStringLiteral("xdg-open")).isEmpty() || platform::findOnPath(QStringLiteral("dillo")).isEmpty())
        GTEST_SKIP() << "xdg-open or dillo is not installed";
    const QString strPage = corvtest::scratchDir() + QStringLiteral("/help-road/default.htm");
    ASSERT_TRUE(writeFile(strPage, "<html><head><title>Road help</title></head><body>Help</body></html>\n"));
    CSettingsManager::instance()->setValue(Application, CSettingsApplication::HelpPath, strPage, false);
    // The background opener notes when it returns.
    const QString strOpeners = corvtest::scratchDir() + QStringLiteral("/help-openers");
    const QString strReturned = strOpeners + QStringLiteral("/returned");
    ASSERT_TRUE(writeFile(strOpeners + QStringLiteral("/xdg-open"),
                          QStringLiteral("#!/bin/sh\ndillo \"$@\" >/dev/null 2>&1 &\necho $! > '%1'\nexit 0\n").arg(strReturned).toUtf8()));
    QFile::setPermissions(strOpeners + QStringLiteral("/xdg-open"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray baPath = qgetenv("PATH");
    const QList<QAction*> lstActions = s_underTest->window()->findChildren<QAction*>();
    const auto itHelp = std::find_if(lstActions.begin(), lstActions.end(),
                                     [](const QAction* poAction) { return poAction->shortcut() == QKeySequence(Qt::Key_F1); });
    ASSERT_NE(itHelp, lstActions.end());

    const struct {
        const char* szOpener;
        bool bBackground;
    } aCases[] = {{"xdg-open running the browser", false}, {"opener returning at once", true}};
    for (const auto& oCase : aCases) {
        SCOPED_TRACE(oCase.szOpener);
        ASSERT_TRUE(processesOnThisDisplay(QStringLiteral("dillo")).empty());
        QFile::remove(strReturned);
        if (oCase.bBackground)
            qputenv("PATH", strOpeners.toUtf8() + ':' + baPath);
        QStatusBar* poBar = s_underTest->window()->statusBar();
        ASSERT_TRUE(clickAt(poBar->mapToGlobal(poBar->rect().center())));
        // Connected after the window's own slot: called once F1 has been handled.
        std::optional<bool> obBusyWhenHandled;
        const QMetaObject::Connection oHandled = QObject::connect(*itHelp, &QAction::triggered, [&] {
            if (!obBusyWhenHandled)
                obBusyWhenHandled = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("F1")}));
        WId helpWindow = 0;
        const bool bCameUp = corvtest::waitUntil([&] {
            const QString strFound = corvtest::xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("Road help")});
            helpWindow = strFound.section(QLatin1Char('\n'), 0, 0).toULongLong();
            return helpWindow != 0;
        }, 30000);
        qputenv("PATH", baPath);
        QObject::disconnect(oHandled);
        ASSERT_TRUE(bCameUp) << qPrintable(screenshot("help-missing.png"));
        ASSERT_TRUE(obBusyWhenHandled.has_value()) << "the help window came up without F1 being handled";
        EXPECT_TRUE(*obBusyWhenHandled) << "the pointer was not busy once F1 was handled";
        EXPECT_TRUE(corvtest::waitUntil([] { return !QApplication::overrideCursor(); }, 25000)) << "still busy";

        const std::vector<qint64> vecBrowsers = processesOnThisDisplay(QStringLiteral("dillo"));
        ASSERT_EQ(vecBrowsers.size(), 1u);
        QStringList lstOurs = heldFiles(QCoreApplication::applicationPid()).filter(QRegularExpression(QStringLiteral("^(socket|pipe):")));
        for (const qint64 nPid : vecBrowsers)
            for (const QString& strHeld : heldFiles(nPid))
                EXPECT_FALSE(lstOurs.contains(strHeld) || strHeld.contains(QLatin1String("qtwebengine"))) << qPrintable(strHeld);
        if (oCase.bBackground) {
            ASSERT_TRUE(QFile::exists(strReturned));
            const platform::ProcessHandle oBrowser(vecBrowsers.front());
            EXPECT_FALSE(corvtest::waitUntil([&] { return !oBrowser.isRunning(); }, 3000)) << "the browser was ended after its opener returned";
            screenshot("help-background-opener.png");
        }

        closeWindow(helpWindow);
        EXPECT_TRUE(corvtest::waitUntil([&] { return processesOnThisDisplay(QStringLiteral("dillo")).empty(); }, 10000))
            << "dillo still runs after the help window was closed";
        endBrowserHelpers();
    }
}

// F1 pressed twice within 0.2 s opens one help window (it opened two); once the window is up,
// F1 from the main window raises it instead of opening another.
TEST_F(OperatorRoadsTest, HelpPressedAgainRaisesTheWindowItOpened)
{
    if (platform::findOnPath(QStringLiteral("xdg-open")).isEmpty() || platform::findOnPath(QStringLiteral("dillo")).isEmpty())
        GTEST_SKIP() << "xdg-open or dillo is not installed";
    const QString strPage = corvtest::scratchDir() + QStringLiteral("/help-twice/default.htm");
    ASSERT_TRUE(writeFile(strPage, "<html><head><title>Twice help</title></head><body>Help</body></html>\n"));
    CSettingsManager::instance()->setValue(Application, CSettingsApplication::HelpPath, strPage, false);
    ASSERT_TRUE(processesOnThisDisplay(QStringLiteral("dillo")).empty());
    const auto helpWindows = [] {
        return corvtest::xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("Twice help")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const auto activeWindow = [] { return corvtest::xdotoolOutput({QStringLiteral("getactivewindow")}).trimmed(); };

    QStatusBar* poBar = s_underTest->window()->statusBar();
    ASSERT_TRUE(clickAt(poBar->mapToGlobal(poBar->rect().center())));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("F1"), QStringLiteral("F1")}));
    ASSERT_TRUE(corvtest::waitUntil([&] { return !helpWindows().isEmpty(); }, 30000)) << qPrintable(screenshot("help-twice-missing.png"));
    EXPECT_FALSE(corvtest::waitUntil([&] { return helpWindows().size() > 1 || processesOnThisDisplay(QStringLiteral("dillo")).size() > 1; }, 3000))
        << qPrintable(screenshot("help-twice.png"));
    const QString strHelp = helpWindows().value(0);
    screenshot("help-twice-one.png");

    // The main window in front (the help window may lie over its middle), then F1 again.
    ASSERT_TRUE(corvtest::waitUntil([] { return !QApplication::overrideCursor(); }, 25000)) << "still busy";
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(s_underTest->window()->winId())}));
    ASSERT_TRUE(corvtest::waitUntil([&] { return QApplication::activeWindow() == s_underTest->window() && activeWindow() != strHelp; }, 10000));
    screenshot("help-behind.png");
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("F1")}));
    EXPECT_TRUE(corvtest::waitUntil([&] { return activeWindow() == strHelp; }, 10000))
        << "active " << qPrintable(activeWindow()) << ", see " << qPrintable(screenshot("help-not-raised.png"));
    EXPECT_FALSE(corvtest::waitUntil([&] { return helpWindows().size() > 1 || processesOnThisDisplay(QStringLiteral("dillo")).size() > 1; }, 3000))
        << qPrintable(screenshot("help-again.png"));
    screenshot("help-raised.png");

    closeWindow(strHelp.toULongLong());
    EXPECT_TRUE(corvtest::waitUntil([&] { return processesOnThisDisplay(QStringLiteral("dillo")).empty(); }, 10000))
        << "dillo still runs after the help window was closed";
    endBrowserHelpers();
}

// View > Palettes > Dusk, and Day and Dusk again and again, with a station page that loads itself
// again and again, each document getting its elements a moment after it began: the document
// shown takes the Dusk style, and no script error comes from styling a document that has no
// elements yet ("Cannot read property 'appendChild' of null", one switch in four before).
TEST_F(OperatorRoadsTest, DuskStylesAStationPageThatKeepsReloadingWithoutScriptErrors)
{
    auto* poView = s_underTest->window()->findChild<QWebEngineView*>();
    ASSERT_NE(poView, nullptr);
    QTcpServer oStation;
    ASSERT_TRUE(oStation.listen(QHostAddress(QStringLiteral("127.0.0.6")), 8188)) << oStation.errorString().toStdString();
    int nServed = 0;
    bool bReloading = true; // each document loads the page again; the last one stays
    QObject::connect(&oStation, &QTcpServer::newConnection, [&] {
        QTcpSocket* poSocket = oStation.nextPendingConnection();
        // The page's document begins with the headers and gets its elements with the body, a
        // moment later, as from a busy station.
        QObject::connect(poSocket, &QTcpSocket::readyRead, poSocket, [&nServed, &bReloading, poSocket] {
            poSocket->readAll();
            ++nServed;
            poSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
            const bool bReload = bReloading;
            QTimer::singleShot(150, poSocket, [poSocket, bReload] {
                poSocket->write("<!DOCTYPE html><html><head><title>station</title></head><body><p>station</p>");
                if (bReload)
                    poSocket->write("<script>setTimeout(function(){location.reload();},30);</script>");
                poSocket->write("</body></html>\r\n");
                poSocket->disconnectFromHost();
            });
        });
    });
    s_underTest->window()->onHandleUlmaMsg(22, QStringLiteral("127.0.0.6"));
    ASSERT_TRUE(corvtest::waitUntil([&] { return nServed > 2; }, 20000));

    static QStringList s_lstScriptErrors;
    s_lstScriptErrors.clear();
    static QtMessageHandler s_fnPrevious = nullptr;
    s_fnPrevious = qInstallMessageHandler([](QtMsgType eType, const QMessageLogContext& oContext, const QString& strMsg) {
        if (strMsg.contains(QLatin1String("Uncaught")))
            s_lstScriptErrors << strMsg;
        if (s_fnPrevious)
            s_fnPrevious(eType, oContext, strMsg);
    });
    Road road;
    chooseMenu(road, {QStringLiteral("View"), QStringLiteral("Palettes"), QStringLiteral("Dusk")});
    EXPECT_TRUE(road.run(20000)) << "stopped at " << qPrintable(road.stoppedAt());
    // The palette entries as the menu triggers them, at every phase of the page's loads.
    QAction* poDay = nullptr;
    QAction* poDusk = nullptr;
    for (QAction* poAction : s_underTest->window()->findChildren<QAction*>()) {
        if (poAction->text() == QLatin1String("Day"))
            poDay = poAction;
        else if (poAction->text() == QLatin1String("Dusk"))
            poDusk = poAction;
    }
    ASSERT_TRUE(poDay && poDusk);
    const auto pause = [](int nMs) {
        QElapsedTimer oPause;
        oPause.start();
        corvtest::waitUntil([&] { return oPause.elapsed() >= nMs; }, nMs + 1000);
    };
    for (int i = 0; i < 60; ++i) {
        poDay->trigger();
        pause(7 + (i * 13) % 40);
        poDusk->trigger();
        pause(5 + (i * 7) % 30);
    }
    // Documents later, the one shown (which stays) is styled.
    const int nFrom = nServed;
    ASSERT_TRUE(corvtest::waitUntil([&] { return nServed > nFrom + 5; }, 30000));
    bReloading = false;
    const int nLast = nServed;
    ASSERT_TRUE(corvtest::waitUntil([&] { return nServed > nLast; }, 30000));
    QString strFilter;
    QElapsedTimer oAsking;
    oAsking.start();
    while (!strFilter.contains(QLatin1String("invert")) && oAsking.elapsed() < 30000) {
        bool bDone = false;
        poView->page()->runJavaScript(QStringLiteral("document.readyState == 'complete' ? getComputedStyle(document.documentElement).filter : ''"),
                                      QWebEngineScript::ApplicationWorld, [&](const QVariant& oValue) {
                                          strFilter = oValue.toString();
                                          bDone = true;
                                      });
        corvtest::waitUntil([&] { return bDone; }, 5000);
    }
    qInstallMessageHandler(s_fnPrevious);
    EXPECT_TRUE(strFilter.contains(QLatin1String("invert"))) << qPrintable(strFilter);
    EXPECT_TRUE(s_lstScriptErrors.isEmpty()) << qPrintable(s_lstScriptErrors.join(QLatin1Char('\n')));
    poDay->trigger();
    s_underTest->window()->onHandleUlmaMsg(22, QStringLiteral("127.0.0.1"));
}

// Preferences' Vessel Colour and Background Colour, and a GeoJSON file's named point loaded with
// Tools > User Objects... > Load from file ...: the view shows the vessel and the background in
// those colours and the point's name beside it (the viewer drew the vessel orange, the background
// unchanged and no name).
TEST_F(OperatorRoadsTest, ViewShowsTheColoursAndUserObjectNamesItIsSent)
{
    CSettingsManager* poSettings = CSettingsManager::instance();
    const int nMapViewer = 16;
    const QColor oBackground(255, 128, 0), oVessel(0, 120, 255);
    poSettings->setValue(nMapViewer, CSettingsMapViewer::BackgroundColour2D, oBackground, true);
    poSettings->setValue(nMapViewer, CSettingsMapViewer::ShipColor, oVessel, true);

    // The vessel in the middle of the view (its first position centres the view on it), a named
    // point right of it.
    const auto camera = [this] {
        return m_control.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("camera")).toObject();
    };
    const QJsonArray aCentre = camera().value(QStringLiteral("position")).toArray();
    const double dEast = aCentre.at(0).toDouble(), dNorth = aCentre.at(1).toDouble();
    COrlexViewer* poViewer = COrlexViewer::instance(QStringLiteral("dremm"));
    ASSERT_TRUE(poViewer && poViewer->getShipModel());
    const CControllerLinks& oLinks = CControllerLinks::current();
    poViewer->getShipModel()->updateVessel(static_cast<int>(std::lround(dEast * 100)), static_cast<int>(std::lround(dNorth * 100)), 0,
                                           oLinks.vesselId ? oLinks.vesselId() : QStringLiteral("default"));
    ASSERT_TRUE(corvtest::waitUntil([&] {
        const QJsonArray aNow = camera().value(QStringLiteral("position")).toArray();
        return std::hypot(aNow.at(0).toDouble() - dEast, aNow.at(1).toDouble() - dNorth) < 1.0;
    }, 10000));
    const double dMetresPerPixel = camera().value(QStringLiteral("viewportHeight")).toDouble() / m_view.height();
    double dLat = 0, dLon = 0;
    ASSERT_EQ(CProjection::instance()->toGeographic(dNorth * 100, (dEast + 150 * dMetresPerPixel) * 100, dLat, dLon), 0);
    const QString strObjects = corvtest::scratchDir() + QStringLiteral("/objects-road.geojson");
    ASSERT_TRUE(writeFile(strObjects, QStringLiteral("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                                                     "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%1,%2]},"
                                                     "\"properties\":{\"name\":\"Buoy 7\"}}]}")
                                          .arg(dLon, 0, 'f', 9)
                                          .arg(dLat, 0, 'f', 9)
                                          .toUtf8()));
    Road road;
    chooseMenu(road, {QStringLiteral("Tools"), QStringLiteral("User Objects..."), QStringLiteral("Load from file ...")});
    road.then("file name typed", [&] { return typeFileName(strObjects); });
    ASSERT_TRUE(road.run(30000)) << "stopped at " << qPrintable(road.stoppedAt());

    // What the sketch draws on the screen, once it has drawn all three.
    const QPoint oMiddle = m_view.center();
    const QPoint oHull = oMiddle + QPoint(2, -3); // beside the camera's mark
    const QPoint oCorner = m_view.topLeft() + QPoint(20, m_view.height() - 20);
    const QRect oName(oMiddle + QPoint(164, -12), QSize(60, 18));
    QImage oShot;
    int nNamePixels = 0;
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
    };
    const bool bDrawn = corvtest::waitUntil([&] {
        oShot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        nNamePixels = 0;
        for (int y = oName.top(); y <= oName.bottom(); ++y)
            for (int x = oName.left(); x <= oName.right(); ++x)
                nNamePixels += !near(oShot.pixelColor(x, y), oBackground);
        return near(oShot.pixelColor(oCorner), oBackground) && near(oShot.pixelColor(oHull), oVessel) && nNamePixels > 20;
    }, 15000);
    const QString strShot = corvtest::scratchDir() + QStringLiteral("/colours-and-names.png");
    oShot.save(strShot);
    EXPECT_TRUE(bDrawn) << "background " << qPrintable(oShot.pixelColor(oCorner).name()) << ", vessel "
                        << qPrintable(oShot.pixelColor(oHull).name()) << ", name pixels " << nNamePixels << ", see "
                        << qPrintable(strShot);
    poViewer->removeAllObjects();
    poSettings->setValue(nMapViewer, CSettingsMapViewer::BackgroundColour2D, QColor(Qt::black), true);
    poSettings->setValue(nMapViewer, CSettingsMapViewer::ShipColor, QColor(Qt::cyan), true);
}

} // namespace
