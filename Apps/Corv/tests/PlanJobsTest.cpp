// Tools > Planning's Open Job and Save Job in the main window with the viewer-server stand-in: a
// job file the planning library refuses never becomes the job Save Job writes, and a job saved as
// plan text is opened under another projection where it was planned on the earth.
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
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <proj.h>

#include <array>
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
    // strFile (cancelled when empty), boxes with OK; what was shown, the file dialogs as
    // "file dialog <title>".
    QStringList choose(const char* szEntry, const QString& strFile = QString())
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
        QStringList lstShown;
        if (!poFound)
            return lstShown;
        ModalResponder oResponder(strFile);
        oResponder.chooseOnce();
        poFound->trigger();
        // The library's notes come in boxes that do not wait.
        corvtest::waitUntil([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000);
        for (const ModalResponder::Seen& oSeen : oResponder.seen())
            lstShown << (oSeen.strFolder.isNull() ? oSeen.strTitle + QLatin1Char('|') + oSeen.strText
                                                  : QStringLiteral("file dialog ") + oSeen.strTitle);
        return lstShown;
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
