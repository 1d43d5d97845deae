// Tools > Planning's Open Job and Save Job in the main window with the viewer-server stand-in: a
// job file the planning library refuses never becomes the job Save Job writes, nor does a file it
// could not write; one it took in part or converted is not written over unasked; a job saved as
// plan text is opened under another projection where it was planned on the earth; Open Job
// asks only over the operator's changes; and the status line keeps what Clear Job and Open Job say
// beside the word of an edit they ended.
#include "CorvMainWindow.h"
#include "ModalResponder.h"
#include "PlanText.h"
#include "WindowWithViewer.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/Prompter.h"
#include "PlanningLib.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStatusBar>

#include <proj.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::WindowWithViewer;

const QString kJobs = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");

QString dataFolder()
{
    return platform::toNativePath(programDataPath());
}

bool writeFile(const QString& strPath, const QByteArray& baContent)
{
    QFile oFile(strPath);
    return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baContent) == baContent.size();
}

QByteArray readFile(const QString& strPath)
{
    QFile oFile(strPath);
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

// A file's bytes, told apart by their digest (a file of 17 MB among them).
QByteArray digest(const QString& strPath)
{
    QFile oFile(strPath);
    QCryptographicHash oHash(QCryptographicHash::Sha256);
    return oFile.open(QIODevice::ReadOnly) && oHash.addData(&oFile) ? oHash.result() : QByteArray();
}

// A UTM projection file as the program writes it (centimetres).
QByteArray utmProjection(int nZone)
{
    return "<QEL_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=" + QByteArray::number(nZone) + " +north +approx +units=cm +ellps=WGS84\r\n";
}

class PlanJobsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(WindowWithViewer::prepareProcess());
        QDir().mkpath(dataFolder());
        s_pPrevious = CPrompter::install(nullptr);
        s_poUnderTest = new WindowWithViewer();
        ASSERT_TRUE(s_poUnderTest->start());
        ASSERT_TRUE(corvtest::waitUntil([] { return s_poUnderTest->window()->isInitialised(); }, 30000));
    }
    static void TearDownTestSuite()
    {
        delete s_poUnderTest;
        s_poUnderTest = nullptr;
        CPrompter::install(s_pPrevious);
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_poUnderTest && s_poUnderTest->window());
        m_strFolder = corvtest::scratchDir() + QLatin1Char('/')
                      + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(m_strFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_strFolder));
        GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("PlanDir"), m_strFolder);
        clearPlan();
    }

    static COrlexViewer* viewer() { return COrlexViewer::instance(QStringLiteral("dremm")); }
    static CPlanningLib& planningLib() { return *viewer()->getPlanningInterf()->getPlanningLib(); }
    static void clearPlan()
    {
        planningLib().Planning_request(kJobs + QStringLiteral("___clearJob__"));
        viewer()->getPlanningInterf()->publishPlan(false, true);
    }
    static QStringList plan() { return corvtest::planObjects(planningLib()); }
    // An entry of Tools > Planning, chosen as the operator chooses it: the file dialog answered with
    // strFile (cancelled when empty), boxes with OK (questions with Yes when bYes); what was shown,
    // the file dialogs as "file dialog <title>".
    QStringList choose(const char* szEntry, const QString& strFile = QString(), bool bYes = false)
    {
        QStringList lstShown;
        for (const ModalResponder::Seen& oSeen : answered(szEntry, strFile, [bYes](ModalResponder& oResponder) {
                 oResponder.chooseOnce();
                 if (bYes)
                     oResponder.answerYes();
             }))
            lstShown << (oSeen.strFolder.isNull() ? oSeen.strTitle + QLatin1Char('|') + oSeen.strText
                                                  : QStringLiteral("file dialog ") + oSeen.strTitle);
        return lstShown;
    }
    // The entry chosen with the boxes and dialogs answered as fnAnswer sets the responder up: what
    // was shown.
    QList<ModalResponder::Seen> answered(const char* szEntry, const QString& strFile,
                                         const std::function<void(ModalResponder&)>& fnAnswer)
    {
        QAction* poFound = nullptr;
        for (QAction* poMenu : s_poUnderTest->window()->menuBar()->actions())
            if (poMenu->menu() && poMenu->text().remove(QLatin1Char('&')) == QLatin1String("Tools"))
                for (QAction* poEntry : poMenu->menu()->actions())
                    if (poEntry->menu() && poEntry->text() == QLatin1String("Planning"))
                        for (QAction* poJob : poEntry->menu()->actions())
                            if (poJob->text() == QLatin1String(szEntry))
                                poFound = poJob;
        EXPECT_NE(poFound, nullptr) << szEntry;
        if (!poFound)
            return {};
        ModalResponder oResponder(strFile);
        fnAnswer(oResponder);
        poFound->trigger();
        // The library's notes come in boxes that do not wait.
        corvtest::waitUntil([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
        return oResponder.seen();
    }

    // The survey's projection, UTM zone nZone, given as the main station gives it (the working
    // plan's note answered).
    void zone(int nZone)
    {
        const QString strPath = m_strFolder + QStringLiteral("/zone%1_projv6.txt").arg(nZone);
        ASSERT_TRUE(writeFile(strPath, utmProjection(nZone)));
        ModalResponder oResponder;
        viewer()->updateProj(strPath);
        corvtest::waitUntil([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
    }

    QString m_strFolder;
    static WindowWithViewer* s_poUnderTest;
    static CPrompter* s_pPrevious;
};

WindowWithViewer* PlanJobsTest::s_poUnderTest = nullptr;
CPrompter* PlanJobsTest::s_pPrevious = nullptr;

} // namespace

// A job file the library refuses (another tool's GeoJSON in an unknown CRS or of points only, a
// damaged plan, a file too large): Open Job says so and keeps the plan, and the refused file does
// not become the job. Save Job then writes the job the plan came from, or asks for a plan in no
// job; the refused file is left byte for byte.
TEST_F(PlanJobsTest, AJobFileTheLibraryRefusedIsNeverWrittenOver)
{
    struct Row {
        const char* szWhat;
        const char* szFile;
        QByteArray baContent; // empty: 17 MB of zeros
        const char* szSaid;   // in the refusal, after the file's name
    };
    const Row rows[] = {
        {"an unknown CRS", "other-tool.geojson",
         R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:999999"}},"features":[)"
         R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[1,0]]},"properties":{}}]})",
         "is no coordinate system PROJ knows"},
        {"points only", "points.json",
         R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[3,54]},"properties":{}}]})",
         "the file holds no line or polygon"},
        {"a damaged plan", "damaged.asciiplan", "ASCIIPLAN 1\nLINE 3\nP 0 x\nEND\n", "line 3: bad point"},
        {"a file too large", "large.asciiplan", QByteArray(), "too large"},
    };
    const QString strJob = m_strFolder + QStringLiteral("/shift.asciiplan");
    for (const bool bInAJob : {true, false}) {
        for (const Row& oRow : rows) {
            SCOPED_TRACE(std::string(oRow.szWhat) + (bInAJob ? ", the plan from a job" : ", a plan in no job"));
            // The plan: saved as a job, or its job cleared.
            clearPlan();
            planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700020,500310,6700020"));
            if (bInAJob) {
                QFile::remove(strJob);
                EXPECT_EQ(choose("Save Job As..", strJob), QStringList{QStringLiteral("file dialog Save Job")});
                ASSERT_TRUE(QFileInfo::exists(strJob));
            } else {
                // As Clear Job leaves it, once asked.
                clearPlan();
                viewer()->getPlanningInterf()->jobRequest(26, QString());
            }
            const QString strRefused = m_strFolder + QLatin1Char('/') + QLatin1String(oRow.szFile);
            if (oRow.baContent.isEmpty()) {
                QFile oLarge(strRefused);
                ASSERT_TRUE(oLarge.open(QIODevice::WriteOnly | QIODevice::Truncate) && oLarge.resize(17 * 1024 * 1024));
            } else {
                ASSERT_TRUE(writeFile(strRefused, oRow.baContent));
            }
            const QByteArray baRefused = digest(strRefused);
            const QStringList lstPlan = plan();

            const QStringList lstOpen = choose("Open Job", strRefused);
            ASSERT_EQ(lstOpen.size(), 2) << qPrintable(lstOpen.join(QLatin1Char('\n')));
            EXPECT_EQ(lstOpen[0], QStringLiteral("file dialog Open Job"));
            EXPECT_TRUE(lstOpen[1].startsWith(QLatin1String("Open Job|")) && lstOpen[1].contains(strRefused)
                        && lstOpen[1].contains(QLatin1String(oRow.szSaid)))
                << qPrintable(lstOpen[1]);
            EXPECT_EQ(plan(), lstPlan);

            // A change, saved.
            planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700080,500310,6700080"));
            const QStringList lstSave = choose("Save Job");
            EXPECT_EQ(digest(strRefused), baRefused) << "the refused file written over";
            if (bInAJob) {
                EXPECT_TRUE(lstSave.isEmpty()) << qPrintable(lstSave.join(QLatin1Char('\n')));
                EXPECT_EQ(readFile(strJob).count("LINE "), 2) << "the job the plan came from is not updated";
            } else {
                EXPECT_EQ(lstSave, QStringList{QStringLiteral("file dialog Save Job")});
            }
        }
    }
}

// A job saved as plan text in UTM zone 31 keeps its projection beside it; the station's survey
// comes in zone 32 (the working plan follows it); Open Job of that job places it where it was
// planned on the earth, as PROJ converts it here, and says so.
TEST_F(PlanJobsTest, APlanTextJobSavedInOneZoneOpensWhereItWasInAnother)
{
    const QString strZone31 = m_strFolder + QStringLiteral("/zone31_projv6.txt");
    const QString strZone32 = m_strFolder + QStringLiteral("/zone32_projv6.txt");
    ASSERT_TRUE(writeFile(strZone31, utmProjection(31)));
    ASSERT_TRUE(writeFile(strZone32, utmProjection(32)));
    viewer()->updateProj(strZone31);
    clearPlan();
    const std::vector<std::array<double, 2>> planned{{500000, 6700000}, {500100, 6700100}, {501000, 6699000}};
    QString strLine = QStringLiteral("$TVGPL_NEW_LINE");
    for (const auto& p : planned)
        strLine += QStringLiteral(",%1,%2").arg(p[0], 0, 'f', 3).arg(p[1], 0, 'f', 3);
    planningLib().newLineArrived(strLine);

    const QString strJob = m_strFolder + QStringLiteral("/zone31.asciiplan");
    EXPECT_EQ(choose("Save Job As..", strJob), QStringList{QStringLiteral("file dialog Save Job")});
    EXPECT_EQ(readFile(m_strFolder + QStringLiteral("/zone31.projection")), "+proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m\n");
    EXPECT_TRUE(readFile(strJob).startsWith("ASCIIPLAN 1\nLINE 1\nP 500000.000 6700000.000\n")) << "the plan text as it was";

    {
        ModalResponder oResponder; // the working plan's note
        viewer()->updateProj(strZone32);
        corvtest::waitUntil([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
    }
    clearPlan();
    const QStringList lstShown = choose("Open Job", strJob);
    EXPECT_TRUE(lstShown.filter(QStringLiteral("It is in another projection")).size() == 1) << qPrintable(lstShown.join(QLatin1Char('\n')));

    // Where the planned points lie in zone 32, by PROJ here.
    struct ContextDeleter {
        void operator()(PJ_CONTEXT* p) const { proj_context_destroy(p); }
    };
    struct PjDeleter {
        void operator()(PJ* p) const { proj_destroy(p); }
    };
    const std::unique_ptr<PJ_CONTEXT, ContextDeleter> pContext(proj_context_create());
    const std::unique_ptr<PJ, PjDeleter> pRaw(proj_create_crs_to_crs(pContext.get(), "+proj=utm +zone=31 +north +ellps=WGS84 +units=m +type=crs",
                                                                     "+proj=utm +zone=32 +north +ellps=WGS84 +units=m +type=crs", nullptr));
    ASSERT_TRUE(pRaw);
    const std::unique_ptr<PJ, PjDeleter> pConversion(proj_normalize_for_visualization(pContext.get(), pRaw.get()));
    ASSERT_TRUE(pConversion);
    QList<QByteArray> lstExpected;
    for (const auto& p : planned) {
        const PJ_COORD to = proj_trans(pConversion.get(), PJ_FWD, proj_coord(p[0], p[1], 0, 0));
        lstExpected << QByteArray::number(to.xy.x, 'f', 3) + ' ' + QByteArray::number(to.xy.y, 'f', 3);
    }
    // The plan as the working plan holds it, to the millimetre.
    QList<QByteArray> lstStored;
    for (const QByteArray& baLine : readFile(dataFolder() + QStringLiteral("/plans/_current.asciiplan")).split('\n'))
        if (baLine.startsWith("P "))
            lstStored << baLine.mid(2);
    ASSERT_EQ(lstStored.size(), lstExpected.size()) << readFile(dataFolder() + QStringLiteral("/plans/_current.asciiplan")).constData();
    for (int i = 0; i < lstStored.size(); ++i) {
        const QList<QByteArray> stored = lstStored[i].split(' ');
        const QList<QByteArray> expected = lstExpected[i].split(' ');
        EXPECT_NEAR(stored.value(0).toDouble(), expected[0].toDouble(), 0.002) << i;
        EXPECT_NEAR(stored.value(1).toDouble(), expected[1].toDouble(), 0.002) << i;
    }
}

// Another tool's job that the library took other than as its file holds it (a waypoint left out,
// depths, a member of the collection or a feature the plan does not keep, a Multi geometry the
// plan writes as a feature a part, GeoJSON under a plan text's name, its coordinates converted
// from longitude and latitude or from another zone) is the job, but Save Job says why and asks
// where, and leaves that file byte for byte; the file the operator then chooses is the job Save
// Job writes, the job's own file too, which then opens whole. The station's job opened by name is
// in no job. A job read whole in the plan's projection is written without asking.
TEST_F(PlanJobsTest, AJobTheLibraryTookInPartOrConvertedIsNotWrittenOverUnasked)
{
    ASSERT_NO_FATAL_FAILURE(zone(31));
    const auto collection = [](const QByteArray& baCrs, const QByteArray& baLine, const QByteArray& baPoint,
                               const QByteArray& baFeature = QByteArray()) {
        return R"({"type":"FeatureCollection",)" + baCrs + R"("features":[{"type":"Feature",)" + baFeature
               + R"("properties":{"name":"Line 1"},)"
               + R"("geometry":{"type":"LineString","coordinates":)" + baLine + "}}"
               + (baPoint.isEmpty() ? QByteArray()
                                    : R"(,{"type":"Feature","properties":{"name":"WP1 wreck"},"geometry":{"type":"Point","coordinates":)"
                                          + baPoint + "}}")
               + "]}";
    };
    const QByteArray baUtm31(R"("crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)");
    // A desktop GIS export: one feature "route A" of a Multi geometry, in the plan's zone.
    const auto multi = [&baUtm31](const char* szType, const QByteArray& baCoordinates) {
        return R"({"type":"FeatureCollection",)" + baUtm31 + R"("features":[{"type":"Feature","properties":{"name":"route A"},)"
               + R"("geometry":{"type":")" + szType + R"(","coordinates":)" + baCoordinates + "}}]}";
    };
    const char* const szLeftOut = "feature 2: a Point is no line or polygon";
    const char* const szLonLat = "converted from longitude and latitude (WGS 84)";
    struct Row {
        const char* szWhat;
        const char* szFile;
        QByteArray baContent;
        const char* szBeside; // the projection beside a plan text; null: none
        bool bByName;         // opened by the station, by name
        QStringList lstSaid;  // in Open Job's note; none: read whole
        int nObjects = 1;     // the plan's lines and polygons from the job
    };
    const Row rows[] = {
        {"a waypoint left out", "route-utm.geojson",
         collection(baUtm31, "[[500000,6017000],[500600,6017000]]", "[500300,6017100]"), nullptr, false, {szLeftOut}},
        {"converted from longitude and latitude", "line.geojson", collection({}, "[[3.0,54.3],[3.01,54.3]]", {}), nullptr, false,
         {szLonLat}},
        {"a route in longitude and latitude with a waypoint", "route.json",
         collection({}, "[[3.0,54.3],[3.01,54.3]]", "[3.005,54.301]"), nullptr, false, {szLonLat, szLeftOut}},
        {"a plan text of zone 32", "zone32.asciiplan", "ASCIIPLAN 1\nLINE 1\nP 100000 6030000\nP 100600 6030000\nEND\n",
         "+proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m\n", false,
         {"converted from +proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m"}},
        {"the station's job opened by name", "station.geojson",
         collection({}, "[[3.0,54.3],[3.01,54.3]]", "[3.005,54.301]"), nullptr, true, {szLonLat, szLeftOut}},
        {"depths", "depths.geojson", collection(baUtm31, "[[500000,6017000,-35.5],[500600,6017000,-36.0]]", {}), nullptr, false,
         {"feature 1: coordinates beyond east and north (heights, depths)"}},
        {"a member of the collection", "named.geojson",
         collection(baUtm31 + R"("name":"survey_lines_2026",)", "[[500000,6017000],[500600,6017000]]", {}), nullptr, false,
         {"the collection's \"name\""}},
        {"a feature's bbox", "bbox.geojson",
         collection(baUtm31, "[[500000,6017000],[500600,6017000]]", {}, R"("bbox":[500000,6017000,500600,6017000],)"), nullptr,
         false, {"feature 1: \"bbox\""}},
        {"a foreign member of a feature", "foreign.geojson",
         collection(baUtm31, "[[500000,6017000],[500600,6017000]]", {}, R"("surveyor":{"vessel":"Aurora"},)"), nullptr, false,
         {"feature 1: \"surveyor\""}},
        {"a MultiLineString of one part", "route-a.geojson", multi("MultiLineString", "[[[500000,6017000],[500600,6017000]]]"),
         nullptr, false, {"feature 1: a MultiLineString of one part, taken as a line; a save writes it as a LineString feature"}},
        {"a MultiLineString of two parts", "route-a2.geojson",
         multi("MultiLineString", "[[[500000,6017000],[500600,6017000]],[[500000,6017050],[500600,6017050]]]"), nullptr, false,
         {"feature 1: a MultiLineString, its 2 parts taken as 2 separate lines; a save writes them as 2 LineString features"}, 2},
        {"a MultiPolygon", "areas.geojson",
         multi("MultiPolygon", "[[[[500000,6017000],[500600,6017000],[500600,6017600],[500000,6017000]]],"
                               "[[[501000,6017000],[501600,6017000],[501600,6017600],[501000,6017000]]]]"),
         nullptr, false,
         {"feature 1: a MultiPolygon, its 2 parts taken as 2 separate polygons; a save writes them as 2 Polygon features"}, 2},
        {"GeoJSON under a plan text's name", "route.asciiplan", collection(baUtm31, "[[500000,6017000],[500600,6017000]]", {}),
         nullptr, false, {"It is GeoJSON, which a save under its name writes as plan text."}},
        {"GeoJSON in the plan's projection", "whole.geojson", collection(baUtm31, "[[500000,6017000],[500600,6017000]]", {}), nullptr,
         false, {}},
        {"a plan text with no projection beside it", "plain.asciiplan", "ASCIIPLAN 1\nLINE 1\nP 500000 6017000\nP 500600 6017000\nEND\n",
         nullptr, false, {}},
    };
    // The lines and polygons a job file the library wrote holds, as plan text or as GeoJSON.
    const auto objectsIn = [](const QString& strPath) {
        const QByteArray baContent = readFile(strPath);
        return baContent.count("LINE ") + baContent.count("POLYGON ") + baContent.count("\"LineString\"")
               + baContent.count("\"Polygon\"");
    };
    const QString strOwn = m_strFolder + QStringLiteral("/own.asciiplan");
    for (const Row& oRow : rows) {
        SCOPED_TRACE(oRow.szWhat);
        clearPlan();
        viewer()->getPlanningInterf()->jobRequest(26, QString());
        const QString strJob = m_strFolder + QLatin1Char('/') + QLatin1String(oRow.szFile);
        ASSERT_TRUE(writeFile(strJob, oRow.baContent));
        const QString strBeside = m_strFolder + QLatin1Char('/') + QFileInfo(strJob).completeBaseName() + QStringLiteral(".projection");
        ASSERT_TRUE(!oRow.szBeside || writeFile(strBeside, oRow.szBeside));
        const QByteArray baJob = digest(strJob);

        if (oRow.bByName) {
            ModalResponder oResponder; // the library's note
            viewer()->openPlanJob(strJob);
            corvtest::waitUntil([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
        } else {
            const QStringList lstOpen = choose("Open Job", strJob);
            ASSERT_EQ(lstOpen.size(), oRow.lstSaid.isEmpty() ? 1 : 2) << qPrintable(lstOpen.join(QLatin1Char('\n')));
            EXPECT_EQ(lstOpen[0], QStringLiteral("file dialog Open Job"));
            for (const QString& strSaid : oRow.lstSaid)
                EXPECT_TRUE(lstOpen[1].startsWith(QStringLiteral("Open Job|Job %1 opened.").arg(strJob)) && lstOpen[1].contains(strSaid))
                    << qPrintable(lstOpen[1]);
        }
        ASSERT_EQ(plan().size(), oRow.nObjects);

        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6017080,500310,6017080"));
        const QStringList lstSave = choose("Save Job");
        if (oRow.lstSaid.isEmpty()) {
            EXPECT_TRUE(lstSave.isEmpty()) << qPrintable(lstSave.join(QLatin1Char('\n')));
            EXPECT_EQ(objectsIn(strJob), 2) << readFile(strJob).constData();
            continue;
        }
        // Asked where, and why: the job chosen is named with what a save would leave out (the
        // station's job is in no job).
        const QStringList lstAsked{QStringLiteral("file dialog Save Job")};
        if (oRow.bByName) {
            EXPECT_EQ(lstSave, lstAsked);
        } else {
            ASSERT_EQ(lstSave.size(), 2) << qPrintable(lstSave.join(QLatin1Char('\n')));
            EXPECT_TRUE(lstSave[0].startsWith(QStringLiteral("Save Job|Job %1 was read in part").arg(strJob))) << qPrintable(lstSave[0]);
            for (const QString& strSaid : oRow.lstSaid)
                EXPECT_TRUE(lstSave[0].contains(strSaid)) << qPrintable(lstSave[0]);
            EXPECT_EQ(lstSave[1], lstAsked.first());
        }
        EXPECT_EQ(digest(strJob), baJob) << "written over unasked";

        // The file the operator chooses is the job from then on.
        QFile::remove(strOwn);
        EXPECT_EQ(choose("Save Job", strOwn).mid(oRow.bByName ? 0 : 1), lstAsked);
        EXPECT_EQ(objectsIn(strOwn), oRow.nObjects + 1);
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6017160,500310,6017160"));
        EXPECT_EQ(choose("Save Job"), QStringList());
        EXPECT_EQ(objectsIn(strOwn), oRow.nObjects + 2);
        EXPECT_EQ(digest(strJob), baJob);

        // Chosen, and its replacing confirmed, the job's own file is written; the program's file
        // opens whole.
        EXPECT_EQ(choose("Save Job As..", strJob, true),
                  QStringList({QStringLiteral("file dialog Save Job"),
                               QStringLiteral("Save Job|%1 already exists.\nDo you want to replace it?").arg(oRow.szFile)}));
        EXPECT_EQ(objectsIn(strJob), oRow.nObjects + 2) << readFile(strJob).constData();
        EXPECT_EQ(choose("Open Job", strJob), QStringList{QStringLiteral("file dialog Open Job")});
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6017240,500310,6017240"));
        EXPECT_EQ(choose("Save Job"), QStringList());
        EXPECT_EQ(objectsIn(strJob), oRow.nObjects + 3) << readFile(strJob).constData();
    }
}

// Save Job over a job read in part says why it asks (the job's file, and what a save would leave
// out, as Open Job named it) and offers the job's own file: its folder, its name, under a filter
// that lists it. Saved as offered, and its replacing confirmed, the file is written in its own
// form and opens whole; Save Job then writes it unasked.
TEST_F(PlanJobsTest, SaveJobOverAJobReadInPartSaysWhyAndOffersItsFile)
{
    ASSERT_NO_FATAL_FAILURE(zone(31));
    const QByteArray baRoute(R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)"
                             R"("features":[{"type":"Feature","properties":{"name":"route A"},"geometry":{"type":"MultiLineString",)"
                             R"("coordinates":[[[500000,6017000],[500600,6017000]],[[500000,6017050],[500600,6017050]]]}}]})");
    const QByteArray baWaypoint(R"({"type":"FeatureCollection","features":[)"
                                R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[3.0,54.3],[3.01,54.3]]}},)"
                                R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[3.005,54.301]}}]})");
    const QString kRouteParts = QStringLiteral("Multi geometries (a plan holds each part as a line or polygon of its own):\n"
                                               "feature 1: a MultiLineString, its 2 parts taken as 2 separate lines; a save "
                                               "writes them as 2 LineString features");
    struct Row {
        const char* szWhat;
        const char* szFile;
        QByteArray baContent;
        const char* szBeside;   // the projection beside a plan text; null: none
        QString strWhy;         // the box's lines after its first
        const char* szFilter;   // the dialog's filter
        const char* szWritten;  // how the saved file begins
    };
    const Row rows[] = {
        {"a MultiLineString of two parts", "route-a.geojson", baRoute, nullptr, kRouteParts, "GeoJSON(*.geojson)", "{"},
        {"a waypoint, converted from longitude and latitude", "route.json", baWaypoint, nullptr,
         QStringLiteral("It is in another projection: its coordinates were converted from longitude and latitude (WGS 84) to the "
                        "plan's projection +proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m.\n"
                        "Left out (a plan holds lines and polygons):\nfeature 2: a Point is no line or polygon"),
         "GeoJSON(*.json)", "{"},
        {"a plan text of zone 32", "zone32.asciiplan", "ASCIIPLAN 1\nLINE 1\nP 100000 6030000\nP 100600 6030000\nEND\n",
         "+proj=utm +zone=32 +north +approx +ellps=WGS84 +units=m\n",
         QStringLiteral("It is in another projection: its coordinates were converted from +proj=utm +zone=32 +north +approx "
                        "+ellps=WGS84 +units=m to the plan's projection +proj=utm +zone=31 +north +approx +ellps=WGS84 +units=m."),
         "Jobs (*.asciiplan)", "ASCIIPLAN 1\n"},
        {"GeoJSON under a plan text's name", "route.asciiplan", baRoute, nullptr,
         QStringLiteral("It is GeoJSON, which a save under its name writes as plan text.\n") + kRouteParts,
         "Jobs (*.asciiplan)", "ASCIIPLAN 1\n"},
    };
    for (const Row& oRow : rows) {
        SCOPED_TRACE(oRow.szWhat);
        clearPlan();
        viewer()->getPlanningInterf()->jobRequest(26, QString());
        const QString strJob = m_strFolder + QLatin1Char('/') + QLatin1String(oRow.szFile);
        ASSERT_TRUE(writeFile(strJob, oRow.baContent));
        const QString strBeside = m_strFolder + QLatin1Char('/') + QFileInfo(strJob).completeBaseName() + QStringLiteral(".projection");
        QFile::remove(strBeside);
        ASSERT_TRUE(!oRow.szBeside || writeFile(strBeside, oRow.szBeside));
        const QStringList lstOpen = choose("Open Job", strJob);
        ASSERT_EQ(lstOpen.size(), 2) << qPrintable(lstOpen.join(QLatin1Char('\n')));
        EXPECT_EQ(lstOpen[1], QStringLiteral("Open Job|Job %1 opened.\n").arg(strJob) + oRow.strWhy);
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6017080,500310,6017080"));
        const QStringList lstPlan = plan();

        // Saved as the dialog offers it, the replacing confirmed.
        const QList<ModalResponder::Seen> lstSeen = answered("Save Job", QString(), [](ModalResponder& oResponder) {
            oResponder.acceptOfferedFile();
            oResponder.chooseOnce();
            oResponder.answerYes();
        });
        ASSERT_EQ(lstSeen.size(), 3);
        EXPECT_EQ(lstSeen[0].strTitle, QStringLiteral("Save Job"));
        EXPECT_EQ(lstSeen[0].strText, QStringLiteral("Job %1 was read in part: a save writes only the plan, so saved over, the file "
                                                     "would lose what follows.\n\n%2\n\nChoose the file to save the job in; the "
                                                     "job's own file is offered.")
                                          .arg(strJob, oRow.strWhy));
        EXPECT_EQ(lstSeen[1].strTitle, QStringLiteral("Save Job"));
        EXPECT_EQ(lstSeen[1].strFolder, QFileInfo(strJob).absolutePath());
        EXPECT_EQ(lstSeen[1].strName, QLatin1String(oRow.szFile));
        EXPECT_EQ(lstSeen[1].strNameFilter, QLatin1String(oRow.szFilter));
        EXPECT_EQ(lstSeen[2].strText, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(oRow.szFile));
        EXPECT_TRUE(readFile(strJob).startsWith(oRow.szWritten)) << readFile(strJob).constData();

        // The plan's own file now: it opens whole, the same plan, and Save Job writes it unasked.
        clearPlan();
        EXPECT_EQ(choose("Open Job", strJob), QStringList{QStringLiteral("file dialog Open Job")});
        EXPECT_EQ(plan(), lstPlan);
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6017160,500310,6017160"));
        EXPECT_EQ(choose("Save Job"), QStringList());
        EXPECT_EQ(plan().size(), lstPlan.size() + 1);
        EXPECT_EQ(readFile(strJob).count("LINE ") + readFile(strJob).count("\"LineString\""), lstPlan.size() + 1);
    }
}

// A file Save Job As could not write is not the job: the next Save Job writes the job the plan
// came from, or asks for a plan in no job. A file in a folder not made yet is written and is the job.
TEST_F(PlanJobsTest, AFileSaveJobAsCouldNotWriteIsNotTheJob)
{
    ASSERT_TRUE(writeFile(m_strFolder + QStringLiteral("/a-file"), "not a folder\n"));
    struct Row {
        const char* szWhat;
        QString strTarget;
        bool bWritten;
    };
    const Row rows[] = {
        {"plan text in a folder that is a file", m_strFolder + QStringLiteral("/a-file/job.asciiplan"), false},
        {"GeoJSON in a folder that is a file", m_strFolder + QStringLiteral("/a-file/job.json"), false},
        {"in a folder where nothing can be made", QStringLiteral("/proc/corv-plan-job.asciiplan"), false},
        {"in a folder not made yet", m_strFolder + QStringLiteral("/new/folder/job.asciiplan"), true},
    };
    const QString strJob = m_strFolder + QStringLiteral("/shift.asciiplan");
    for (const bool bInAJob : {true, false}) {
        for (const Row& oRow : rows) {
            SCOPED_TRACE(std::string(oRow.szWhat) + (bInAJob ? ", the plan from a job" : ", a plan in no job"));
            clearPlan();
            viewer()->getPlanningInterf()->jobRequest(26, QString());
            planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700020,500310,6700020"));
            if (bInAJob) {
                QFile::remove(strJob);
                EXPECT_EQ(choose("Save Job As..", strJob), QStringList{QStringLiteral("file dialog Save Job")});
                ASSERT_TRUE(QFileInfo::exists(strJob));
            }
            QDir(m_strFolder + QStringLiteral("/new")).removeRecursively();

            const QStringList lstSaveAs = choose("Save Job As..", oRow.strTarget);
            EXPECT_EQ(QFileInfo::exists(oRow.strTarget), oRow.bWritten);
            ASSERT_EQ(lstSaveAs.size(), oRow.bWritten ? 1 : 2) << qPrintable(lstSaveAs.join(QLatin1Char('\n')));
            EXPECT_EQ(lstSaveAs[0], QStringLiteral("file dialog Save Job"));
            EXPECT_TRUE(oRow.bWritten || lstSaveAs[1].startsWith(QStringLiteral("Save Job|Cannot write %1").arg(oRow.strTarget)))
                << qPrintable(lstSaveAs.join(QLatin1Char('\n')));

            planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700080,500310,6700080"));
            const QStringList lstSave = choose("Save Job");
            if (oRow.bWritten || bInAJob) {
                EXPECT_TRUE(lstSave.isEmpty()) << qPrintable(lstSave.join(QLatin1Char('\n')));
                EXPECT_EQ(readFile(oRow.bWritten ? oRow.strTarget : strJob).count("LINE "), 2);
            } else {
                EXPECT_EQ(lstSave, QStringList{QStringLiteral("file dialog Save Job")});
            }
        }
    }
}

// Open Job asks over the changes the operator made to the plan: a job's plan that a new survey
// zone converted is still the job's, as is a plan the job it equals was opened over; a plan
// changed before or after the conversion is asked about.
TEST_F(PlanJobsTest, OpenJobAsksOnlyOverChangesTheOperatorMade)
{
    const QString strOther = m_strFolder + QStringLiteral("/other.asciiplan");
    ASSERT_TRUE(writeFile(strOther, "ASCIIPLAN 1\nLINE 1\nP 500000 6700000\nP 500500 6700500\nEND\n"));
    const QString strJob = m_strFolder + QStringLiteral("/shift.asciiplan");
    const QString strAsked = QStringLiteral("Open Job|The plan of %1 holds changes that are in no job file. Open another job in its place?");
    const auto addLine = [](int nNorth) {
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,%1,500310,%1").arg(nNorth));
    };
    struct Row {
        const char* szWhat;
        const char* szChange; // when a line is added: "before" or "after" the new zone; null: none
        bool bSavedByTheLibrary; // the job written behind the program's back: the plan in no job
        QString strAsked;        // at Open Job of another job; empty: nothing
    };
    const Row rows[] = {
        {"the job's plan converted", nullptr, false, QString()},
        {"a plan changed, then converted", "before", false, strAsked.arg(QStringLiteral("3 lines"))},
        {"the job's plan converted, then changed", "after", false, strAsked.arg(QStringLiteral("3 lines"))},
        {"the plan in no job, its job opened converted over it", nullptr, true, QString()},
    };
    for (const Row& oRow : rows) {
        SCOPED_TRACE(oRow.szWhat);
        ASSERT_NO_FATAL_FAILURE(zone(31));
        clearPlan();
        viewer()->getPlanningInterf()->jobRequest(26, QString());
        addLine(6700020);
        addLine(6700080);
        QFile::remove(strJob);
        if (oRow.bSavedByTheLibrary)
            planningLib().Planning_request(kJobs + QStringLiteral("___saveas__,JOBNAME=") + strJob);
        else
            EXPECT_EQ(choose("Save Job As..", strJob), QStringList{QStringLiteral("file dialog Save Job")});
        ASSERT_TRUE(QFileInfo::exists(strJob));
        if (oRow.szChange && QLatin1String(oRow.szChange) == QLatin1String("before"))
            addLine(6700140);
        ASSERT_NO_FATAL_FAILURE(zone(32));
        if (oRow.szChange && QLatin1String(oRow.szChange) == QLatin1String("after"))
            addLine(6030140);
        if (oRow.bSavedByTheLibrary) {
            // Asked, as the program cannot know the plan is the job's; opened, it is.
            const QStringList lstOpen = choose("Open Job", strJob, true);
            ASSERT_EQ(lstOpen.size(), 3) << qPrintable(lstOpen.join(QLatin1Char('\n')));
            EXPECT_EQ(lstOpen[0], strAsked.arg(QStringLiteral("2 lines")));
            EXPECT_TRUE(lstOpen[2].contains(QLatin1String("It is in another projection"))) << qPrintable(lstOpen[2]);
        }
        const QStringList lstOpen = choose("Open Job", strOther, true);
        QStringList lstExpected = oRow.strAsked.isEmpty() ? QStringList() : QStringList{oRow.strAsked};
        lstExpected << QStringLiteral("file dialog Open Job");
        EXPECT_EQ(lstOpen, lstExpected);
        EXPECT_EQ(plan(), QStringList{QStringLiteral("0 500000.0 6700000.0 500500.0 6700500.0")});
    }
}

// A job's file dialog cancelled (Escape): Open Job (also after its question was answered Yes),
// Save Job of a plan with no job file yet, and Save Job As. The plan stays and nothing is written
// into the data folder (no working plan, no projection beside it).
TEST_F(PlanJobsTest, AJobDialogCancelledWritesNothing)
{
    // Every file below the data folder with its bytes' digest.
    const auto folderContents = [] {
        QStringList lstFiles;
        QDirIterator it(dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString strPath = it.next();
            lstFiles << QDir(dataFolder()).relativeFilePath(strPath) + QLatin1Char(' ') + QString::fromLatin1(digest(strPath).toHex());
        }
        lstFiles.sort();
        return lstFiles;
    };
    struct Row {
        const char* szEntry;
        const char* szDialog;
        bool bChanged; // a line in no job: Open Job asks first, answered Yes
    };
    for (const Row& oRow : {Row{"Open Job", "Open Job", false}, Row{"Open Job", "Open Job", true}, Row{"Save Job", "Save Job", false},
                            Row{"Save Job", "Save Job", true}, Row{"Save Job As..", "Save Job", false},
                            Row{"Save Job As..", "Save Job", true}}) {
        SCOPED_TRACE(std::string(oRow.szEntry) + (oRow.bChanged ? ", a plan with a line in no job" : ", an empty plan"));
        clearPlan();
        viewer()->getPlanningInterf()->jobRequest(26, QString());
        if (oRow.bChanged)
            planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700020,500310,6700020"));
        const QStringList lstPlan = plan();
        for (const char* szName : {"_current.asciiplan", "_current.projection"})
            ASSERT_TRUE(!QFile::exists(dataFolder() + QStringLiteral("/plans/") + QLatin1String(szName))
                        || QFile::remove(dataFolder() + QStringLiteral("/plans/") + QLatin1String(szName)));
        const QStringList lstBefore = folderContents();

        QStringList lstExpected;
        if (oRow.bChanged && QLatin1String(oRow.szEntry) == QLatin1String("Open Job"))
            lstExpected << QStringLiteral("Open Job|The plan of 1 line holds changes that are in no job file. Open another job in its place?");
        lstExpected << QStringLiteral("file dialog ") + QLatin1String(oRow.szDialog);
        EXPECT_EQ(choose(oRow.szEntry, QString(), true), lstExpected);
        EXPECT_EQ(plan(), lstPlan);
        EXPECT_EQ(folderContents(), lstBefore);
    }
}

// Move line waits on line 1 when Clear Job or Open Job replaces the plan: the status line reads the
// edit's end beside what the command said. Clear Job's report and the word stand in one line; Open
// Job's note on another tool's route comes in its box, and the word stands after it.
TEST_F(PlanJobsTest, AnEditClearJobOrOpenJobEndsIsSaidBesideTheirOwnText)
{
    ASSERT_NO_FATAL_FAILURE(zone(31));
    viewer()->getPlanningInterf()->jobRequest(26, QString());
    const QString strJobB = m_strFolder + QStringLiteral("/jobB.asciiplan");
    ASSERT_TRUE(writeFile(strJobB, "ASCIIPLAN 1\nLINE 1\nP 500000 6017000\nP 500600 6017000\nEND\n"));
    const QString strRoute = m_strFolder + QStringLiteral("/route.geojson");
    ASSERT_TRUE(writeFile(strRoute, R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}},)"
                                    R"("features":[{"type":"Feature","properties":{"name":"Line 1"},)"
                                    R"("geometry":{"type":"LineString","coordinates":[[500000,6017000],[500600,6017000]]}},)"
                                    R"({"type":"Feature","properties":{"name":"WP1"},"geometry":{"type":"Point","coordinates":[500300,6017100]}}]})"));
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(s_poUnderTest->server()->controlPath()));
    const auto back = qScopeGuard([] { viewer()->togglePlanMode(false, -1); });
    // Line 1 picked in planning, as the server reports a click on it, and Move line chosen.
    const auto moveLineWaits = [&] {
        viewer()->togglePlanMode(true, -1);
        const int nViewer = oControl.state().value(QStringLiteral("viewers")).toArray().first().toObject().value(QStringLiteral("id")).toInt();
        const QJsonObject oAt{{QStringLiteral("levels"), QJsonArray() << QJsonArray{orlex_standin::field(0, QStringLiteral("double"), 500300.0),
                                                                                    orlex_standin::field(1, QStringLiteral("double"), 6017000.0),
                                                                                    orlex_standin::field(2, QStringLiteral("double"), 0.0)}}};
        ASSERT_TRUE(oControl.send(orlex_standin::coreType("ObjectPickedMessage"),
                                  orlex_standin::body(QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("int32"), nViewer)},
                                                                 QJsonArray{orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QStringLiteral("1")}),
                                                                            orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{oAt})}})));
        ASSERT_TRUE(corvtest::waitUntil([] { return planningLib().isSelected(1); }, 10000));
        viewer()->planningMenuAction(29);
    };
    QStatusBar* poStatus = s_poUnderTest->window()->statusBar();

    EXPECT_EQ(choose("Open Job", strJobB), QStringList{QStringLiteral("file dialog Open Job")});
    ASSERT_EQ(plan().size(), 1);
    ASSERT_NO_FATAL_FAILURE(moveLineWaits());
    EXPECT_EQ(choose("Clear Job", QString(), true),
              QStringList{QStringLiteral("Clear Job|Clear the plan of 1 line? The working plan is saved empty at once.")});
    EXPECT_EQ(poStatus->currentMessage(), QStringLiteral("Job jobB.asciiplan cleared: 1 line removed. Move line was ended: the plan was cleared."));

    EXPECT_EQ(choose("Open Job", strJobB), QStringList{QStringLiteral("file dialog Open Job")});
    ASSERT_NO_FATAL_FAILURE(moveLineWaits());
    const QStringList lstOpen = choose("Open Job", strRoute);
    ASSERT_EQ(lstOpen.size(), 2) << qPrintable(lstOpen.join(QLatin1Char('\n')));
    EXPECT_TRUE(lstOpen[1].startsWith(QStringLiteral("Open Job|Job %1 opened.").arg(strRoute)) && lstOpen[1].contains(QLatin1String("Left out")))
        << qPrintable(lstOpen[1]);
    EXPECT_EQ(poStatus->currentMessage(), QStringLiteral("Move line was ended: the plan was replaced."));
    EXPECT_EQ(planningLib().getNumSelected(1), 0);
}
