// The main window's file and colour-map commands with the viewer-server stand-in: GeoTIFF images
// imported and unloaded from the File menu, the colour-map commands on the colour-mapping tree, preferences saved
// and loaded with the window's layout, and surveys removed from the sounder runtime's database.
// One window for the suite; the tests run in the order written.
#include "CorvMainWindow.h"
#include "GeoTiffFixture.h"
#include "ModalResponder.h"
#include "PlanText.h"
#include "WindowWithViewer.h"

#include "Common/CorvPaths.h"
#include "Common/GuiIni.h"
#include "MapView/ColorMappingPane.h"
#include "MapView/QaSurveyManager.h"
#include "MapView/SettingsSurvey.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "PlanningLib.h"
#include "QtAppFramework/GeneralStore.h"
#include "QtAppFramework/SettingsManager.h"
#include "TqelRuntime/RemSurvDlg.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"
#include "test_scratch.h"
#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUdpSocket>

static void initCorvResources()
{
    Q_INIT_RESOURCE(corv);
}

namespace {

using corvtest::WindowWithViewer;

QString dataFolder()
{
    return platform::toNativePath(programDataPath());
}

QString runtimeKey(const char* szKey)
{
    return GuiIni::value(QLatin1String(GuiIni::GroupRuntime), QLatin1String(szKey), QStringLiteral("<unset>")).toString();
}

// Puts gui.ini's runtime keys back as they were (unset where they were unset) when it goes.
class RuntimeKeysKept {
public:
    explicit RuntimeKeysKept(std::initializer_list<const char*> lstKeys)
    {
        QSettings oIni(GuiIni::localPath(), QSettings::IniFormat);
        oIni.beginGroup(QLatin1String(GuiIni::GroupRuntime));
        for (const char* szKey : lstKeys)
            m_lstKept.append({QLatin1String(szKey), oIni.value(QLatin1String(szKey))});
    }
    ~RuntimeKeysKept()
    {
        QSettings oIni(GuiIni::localPath(), QSettings::IniFormat);
        oIni.beginGroup(QLatin1String(GuiIni::GroupRuntime));
        for (const auto& [strKey, oValue] : m_lstKept) {
            if (oValue.isValid())
                oIni.setValue(strKey, oValue);
            else
                oIni.remove(strKey);
        }
    }

private:
    QList<QPair<QString, QVariant>> m_lstKept;
};

// Accepts the GeoTIFF position dialog and answers every question with answer (No unless set).
class AcceptingPrompter : public CPrompter {
public:
    QMessageBox::StandardButton question(QWidget*, const QString& strTitle, const QString& strText,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        asked << strTitle;
        questions << strText;
        return answer;
    }
    int execDialog(QDialog& oDialog) override
    {
        asked << oDialog.windowTitle();
        return QDialog::Accepted;
    }
    QStringList asked;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::No;
};

class FileCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initCorvResources();
        ASSERT_TRUE(WindowWithViewer::prepareProcess());
        // The storage folder of the configuration: where the first GeoTIFF dialog starts.
        QDir().mkpath(platform::toNativePath(QStringLiteral("C:/qeldata/storage")));
        QDir().mkpath(platform::winRoot() + QStringLiteral("/c/temp"));
        QDir().mkpath(dataFolder());
        QFile oTokens(dataFolder() + QStringLiteral("/QelTokens.json"));
        ASSERT_TRUE(oTokens.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oTokens.write(QJsonDocument(QJsonObject{{"version", "1"}, {"lastsave", "20240101_120000"},
                                                {"tokens", QJsonArray{QJsonObject{{"Name", "STORAGE_DIR"}, {"Descr", ""}, {"Type", 3},
                                                                                  {"Value", "C:/qeldata/storage"}}}}})
                          .toJson());
        oTokens.close();
        s_pPrevious = CPrompter::install(&s_prompter);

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

    // Every case starts without the surveys of another (an image of another projection would be
    // asked about) and without its images.
    void SetUp() override
    {
        ASSERT_TRUE(s_poUnderTest && s_poUnderTest->window());
        CQaSurveyManager::instance()->closeAllSurveys();
        for (const QString& strImage : tiffPaths())
            viewer()->removeTIFF(strImage);
        // No plan from an earlier test: a survey of another zone would convert it, with a box.
        clearPlan();
    }

    CMainWindow& window() { return *s_poUnderTest->window(); }

    // Chooses an entry of the window's File menu, as the operator does.
    void chooseFile(const char* szEntry)
    {
        QAction* poFound = nullptr;
        for (QAction* poMenu : window().menuBar()->actions())
            if (poMenu->menu() && poMenu->text().remove(QLatin1Char('&')) == QLatin1String("File"))
                for (QAction* poEntry : poMenu->menu()->actions())
                    if (poEntry->text() == QLatin1String(szEntry))
                        poFound = poEntry;
        ASSERT_NE(poFound, nullptr) << szEntry;
        ASSERT_TRUE(poFound->isEnabled()) << szEntry;
        poFound->trigger();
    }
    static COrlexViewer* viewer() { return COrlexViewer::instance(QStringLiteral("dremm")); }

    QStringList tiffPaths()
    {
        QStringList lstPaths;
        viewer()->getDataManager()->getTiffPaths(lstPaths);
        return lstPaths;
    }

    static CPlanningLib& planningLib() { return *viewer()->getPlanningInterf()->getPlanningLib(); }
    // The plan of a line and a polygon, saved as the working plan.
    static void clearPlan()
    {
        planningLib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___clearJob__"));
        viewer()->getPlanningInterf()->publishPlan(false, true);
    }
    static void makePlan()
    {
        clearPlan();
        CPlanningLib& oLib = planningLib();
        oLib.newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500010,6700020,500310,6700020"));
        oLib.newPolygonArrived(QStringLiteral("$TVGPL_NEW_POLYGON,499900,6699900,500400,6699900,500400,6700300"));
        viewer()->getPlanningInterf()->publishPlan(false, true);
    }
    static QStringList plan() { return corvtest::planObjects(planningLib()); }
    // An entry of Tools > Planning.
    QAction* planningEntry(const char* szEntry)
    {
        for (QAction* poMenu : window().menuBar()->actions())
            if (poMenu->menu() && poMenu->text().remove(QLatin1Char('&')) == QLatin1String("Tools"))
                for (QAction* poEntry : poMenu->menu()->actions())
                    if (poEntry->menu() && poEntry->text() == QLatin1String("Planning"))
                        for (QAction* poJob : poEntry->menu()->actions())
                            if (poJob->text() == QLatin1String(szEntry))
                                return poJob;
        return nullptr;
    }
    // A job file of one line, other than makePlan's, written by the library; the plan it holds.
    static QStringList writeOtherJob(const QString& strPath)
    {
        clearPlan();
        planningLib().newLineArrived(QStringLiteral("$TVGPL_NEW_LINE,500000,6700000,500500,6700500"));
        const QStringList lstPlan = plan();
        QFile::remove(strPath);
        planningLib().Planning_request(QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning___saveas__,JOBNAME=") + strPath);
        clearPlan();
        return QFileInfo::exists(strPath) ? lstPlan : QStringList();
    }
    static QByteArray workingPlan()
    {
        QFile oFile(dataFolder() + QStringLiteral("/plans/_current.asciiplan"));
        return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
    }

    // A survey folder with the data folder's projection, or with the projection text given,
    // opened and awaited.
    static bool openSurvey(const QString& strName, const QByteArray& baProjection = QByteArray())
    {
        const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/") + strName);
        QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
        const QString strProjection = strFolder + QStringLiteral("/qel_projv6.txt");
        // The folder may be left from an earlier case, with the projection in use then.
        QFile::remove(strProjection);
        if (baProjection.isEmpty()) {
            QFile::copy(dataFolder() + QStringLiteral("/qel_projv6.txt"), strProjection);
        } else {
            QFile oFile(strProjection);
            if (!oFile.open(QIODevice::WriteOnly) || oFile.write(baProjection) != baProjection.size())
                return false;
        }
        QSignalSpy oCompleted(CQaSurveyManager::instance(), &CQaSurveyManager::signalSurveyOpenCompleted);
        return CQaSurveyManager::instance()->surveyLoadGrid(strFolder, false)
               && corvtest::waitUntil([&] { return !oCompleted.isEmpty(); }, 10000);
    }

    static WindowWithViewer* s_poUnderTest;
    static AcceptingPrompter s_prompter;
    static CPrompter* s_pPrevious;
};

WindowWithViewer* FileCommandsTest::s_poUnderTest = nullptr;
AcceptingPrompter FileCommandsTest::s_prompter;
CPrompter* FileCommandsTest::s_pPrevious = nullptr;

// Import GeoTIFF starts in the configured storage folder until an image was opened, then in the
// folder of the last one; a cancelled dialog changes nothing. Unload offers the loaded images and
// removes the one chosen; with none loaded it asks nothing.
TEST_F(FileCommandsTest, GeoTiffImagesImportedFromTheLastFolderAndUnloaded)
{
    ASSERT_EQ(runtimeKey("TIFFPath"), QStringLiteral("<unset>"));
    const QString strImages = corvtest::scratchDir() + QStringLiteral("/images");
    QDir().mkpath(strImages);
    const QString strTiff = strImages + QStringLiteral("/utm32.tif");
    ASSERT_TRUE(geotifftest::writeGeoTiff(strTiff.toStdString(), geotifftest::projected(geotifftest::kProjectedCs, 32632)));
    const QString strStorage = QDir(platform::toNativePath(QStringLiteral("C:/qeldata/storage"))).absolutePath();

    {
        ModalResponder oResponder;
        chooseFile("Unload GeoTIFF images...");
        chooseFile("Import GeoTIFF image");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strText, QStringLiteral("Geotiff (*.tif *.tiff)"));
        EXPECT_EQ(oResponder.seen().first().strFolder, strStorage);
        EXPECT_EQ(runtimeKey("TIFFPath"), QStringLiteral("<unset>"));
        EXPECT_TRUE(tiffPaths().isEmpty());
    }
    {
        ModalResponder oResponder(strTiff);
        chooseFile("Import GeoTIFF image");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strFolder, strStorage);
        EXPECT_EQ(tiffPaths(), QStringList{strTiff});
        EXPECT_EQ(runtimeKey("TIFFPath"), strImages);
    }
    {
        ModalResponder oResponder;
        chooseFile("Import GeoTIFF image");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strFolder, strImages);
    }

    // Unload: cancelled, the image stays; chosen, it goes.
    {
        ModalResponder oResponder;
        chooseFile("Unload GeoTIFF images...");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strTitle, QStringLiteral("Select file to unload"));
        EXPECT_EQ(oResponder.seen().first().strText, QStringLiteral("Images"));
        EXPECT_EQ(tiffPaths(), QStringList{strTiff});
    }
    {
        ModalResponder oResponder(strTiff);
        chooseFile("Unload GeoTIFF images...");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_TRUE(tiffPaths().isEmpty());
    }
}

// The colour-map commands pick their item by group and name in the colour-mapping tree, with or
// without the colour dialog; without exactly one survey open they do nothing.
TEST_F(FileCommandsTest, ColourMapCommandsOpenTheirItemOfTheOneSurvey)
{
    CColorMappingPane* poPane = nullptr;
    for (QWidget* poWidget : QApplication::allWidgets())
        if (auto* poFound = qobject_cast<CColorMappingPane*>(poWidget))
            poPane = poFound;
    ASSERT_NE(poPane, nullptr);
    QTreeView* poTree = poPane->surveyItemsView();
    ASSERT_NE(poTree, nullptr);
    // The current item's path below its survey.
    const auto current = [&] {
        QStringList lstPath;
        for (QModelIndex oIndex = poTree->currentIndex(); oIndex.isValid() && oIndex.parent().isValid(); oIndex = oIndex.parent())
            lstPath.prepend(oIndex.data().toString());
        return lstPath.join(QLatin1Char('/'));
    };
    // Rejects the colour dialog.
    const auto respond = [](ModalResponder& oResponder) { oResponder.answerOtherDialogs([](QDialog& oDialog) { oDialog.reject(); }); };

    using Slot = void (CMainWindow::*)();
    struct Case {
        const char* szSlot;
        Slot slot;
        const char* szPath;
        bool bDialog;             // the colour dialog opens (and is cancelled)
        const char* szProperty;   // the map applied: the property of the terrain made anew
    };
    const Case aCases[] = {
        {"colorMapGridDepthDialog", &CMainWindow::colorMapGridDepthDialog, "Grid/Depth", true, nullptr},
        {"colorMapGridReflectDialog", &CMainWindow::colorMapGridReflectDialog, "Grid/Scalar Value/Reflect", true, nullptr},
        {"colorMapGridDepthDiffDialog", &CMainWindow::colorMapGridDepthDiffDialog, "Grid/Scalar Value/Depth Diff", true, nullptr},
        {"colorMapGridCellPointsDialog", &CMainWindow::colorMapGridCellPointsDialog, "Grid/Scalar Value/CellPoints", true, nullptr},
        {"colorMapGridStdDeviationDialog", &CMainWindow::colorMapGridStdDeviationDialog, "Grid/Scalar Value/StdDeviation.Zt", true,
         nullptr},
        {"colorMapGridDistanceDialog", &CMainWindow::colorMapGridDistanceDialog, "Grid/Scalar Value/Distance plane", true, nullptr},
        // Colour maps are kept for the grid only: these items are chosen, no dialog opens.
        {"colorMapTextStaticDialog", &CMainWindow::colorMapTextStaticDialog, "Text/Static", false, nullptr},
        {"colorMapTextDepthDialog", &CMainWindow::colorMapTextDepthDialog, "Text/Depth", false, nullptr},
        {"colorMapProcessDepthDialog", &CMainWindow::colorMapProcessDepthDialog, "Process Points/Depth", false, nullptr},
        {"colorMapContourDepthDialog", &CMainWindow::colorMapContourDepthDialog, "Contour Lines/Depth", false, nullptr},
        // Without the dialog the map is applied; each of these changes the terrain's property.
        {"setColorMapGridReflect", &CMainWindow::setColorMapGridReflect, "Grid/Scalar Value/Reflect", false, "reflection"},
        {"colorMapGridDepthDiff", &CMainWindow::colorMapGridDepthDiff, "Grid/Scalar Value/Depth Diff", false, "maxDepthDiff"},
        {"setColorMapGridCellPoints", &CMainWindow::setColorMapGridCellPoints, "Grid/Scalar Value/CellPoints", false, "pointsInCell"},
        {"setColorMapGridStdDeviation", &CMainWindow::setColorMapGridStdDeviation, "Grid/Scalar Value/StdDeviation.Zt", false,
         "standardDeviation"},
        {"setColorMapGridDepth", &CMainWindow::setColorMapGridDepth, "Grid/Depth", false, "Height"},
    };

    // What the viewer server received while a command ran, once all of it has arrived.
    orlex_standin::StandinControl oControl;
    ASSERT_TRUE(oControl.connectTo(s_poUnderTest->server()->controlPath()));
    const QString strMaps = orlex_standin::quennetType("SetColorMapRangeMessage");
    const QString strTerrains = orlex_standin::quennetType("CreateGridEngineTerrainMessage");
    const auto markNow = [&] { return corvtest::viewerMark(oControl); };
    const auto allArrived = [&](qint64 nFrom) {
        ::Tavrin::Dremm::Orlex::UpdatePropertiesMessage oBarrier;
        viewer()->getDispatcher()->sendMessage(oBarrier);
        return oControl.waitFor(QStringLiteral("in"), orlex_standin::coreType("UpdatePropertiesMessage"), nFrom, 5000).has_value();
    };
    const auto checkApplied = [&](qint64 nFrom, const char* szProperty) {
        ASSERT_TRUE(allArrived(nFrom));
        EXPECT_EQ(oControl.entries(QStringLiteral("in"), strMaps, nFrom).isEmpty(), szProperty == nullptr);
        // The terrain made anew names the property it is coloured by.
        QStringList lstTerrains;
        for (const QJsonValue& vEntry : oControl.entries(QStringLiteral("in"), strTerrains, nFrom))
            lstTerrains << QString::fromUtf8(QJsonDocument(vEntry.toObject()).toJson(QJsonDocument::Compact));
        EXPECT_EQ(lstTerrains.size(), szProperty ? 1 : 0);
        if (szProperty && !lstTerrains.isEmpty()) {
            EXPECT_TRUE(lstTerrains.first().contains(QLatin1String("\"") + QLatin1String(szProperty) + QLatin1String("\"")))
                << szProperty;
        }
    };

    const auto titles = [](const ModalResponder& oResponder) {
        QStringList lstTitles;
        for (const ModalResponder::Seen& oSeen : oResponder.seen())
            lstTitles << oSeen.strTitle;
        return lstTitles;
    };

    // No survey: no item and no dialog; the dialog commands say why in a box.
    {
        ModalResponder oResponder;
        respond(oResponder);
        QStringList lstBoxes;
        for (const Case& oCase : aCases) {
            (window().*oCase.slot)();
            if (QByteArray(oCase.szSlot).endsWith("Dialog"))
                lstBoxes << QStringLiteral("Colour Setup");
        }
        EXPECT_EQ(titles(oResponder), lstBoxes);
        EXPECT_FALSE(poTree->currentIndex().isValid());
    }

    ASSERT_TRUE(openSurvey(QStringLiteral("Colours")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poTree->model() && poTree->model()->rowCount() == 1; }));
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szSlot);
        poTree->setCurrentIndex(QModelIndex());
        ModalResponder oResponder;
        respond(oResponder);
        const qint64 nFrom = markNow();
        (window().*oCase.slot)();
        EXPECT_EQ(current(), QLatin1String(oCase.szPath));
        checkApplied(nFrom, oCase.szProperty);
        QStringList lstDialogs;
        for (const ModalResponder::Seen& oSeen : oResponder.seen())
            lstDialogs << oSeen.strTitle;
        const QString strLayer = QString::fromLatin1(oCase.szPath).replace(QLatin1Char('/'), QStringLiteral(" / "));
        EXPECT_EQ(lstDialogs, oCase.bDialog ? QStringList{QStringLiteral("Colour Setup - Colours: ") + strLayer} : QStringList());
    }

    // The map viewer's colour index: the grid's maps without the dialog; other indexes nothing.
    const struct {
        int nIndex;
        const char* szPath;
        const char* szProperty;
    } aByIndex[] = {{1, "Grid/Scalar Value/Reflect", "reflection"},
                    {2, "Grid/Scalar Value/Depth Diff", "maxDepthDiff"},
                    {3, "Grid/Scalar Value/CellPoints", "pointsInCell"},
                    {4, "Grid/Scalar Value/StdDeviation.Zt", "standardDeviation"},
                    {0, "Grid/Depth", "Height"},
                    {5, "", nullptr},
                    {-1, "", nullptr}};
    for (const auto& oCase : aByIndex) {
        SCOPED_TRACE(oCase.nIndex);
        poTree->setCurrentIndex(QModelIndex());
        ModalResponder oResponder;
        respond(oResponder);
        const qint64 nFrom = markNow();
        window().onColorChanged(oCase.nIndex);
        EXPECT_EQ(current(), QLatin1String(oCase.szPath));
        EXPECT_TRUE(oResponder.seen().isEmpty());
        checkApplied(nFrom, oCase.szProperty);
    }

    // The group's text is matched in any case.
    QAbstractItemModel* poModel = poTree->model();
    const QModelIndex oGroup = poModel->index(0, 0, poModel->index(0, 0));
    ASSERT_EQ(oGroup.data().toString(), QStringLiteral("Grid"));
    poModel->setData(oGroup, QStringLiteral("GRID"));
    poTree->setCurrentIndex(QModelIndex());
    window().setColorMapGridReflect();
    EXPECT_EQ(current(), QStringLiteral("GRID/Scalar Value/Reflect"));
    poModel->setData(oGroup, QStringLiteral("Grid"));

    // Two surveys: two "Grid" groups, and the command does not guess.
    ASSERT_TRUE(openSurvey(QStringLiteral("Colours2")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poTree->model() && poTree->model()->rowCount() == 2; }));
    poTree->setCurrentIndex(QModelIndex());
    {
        ModalResponder oResponder;
        respond(oResponder);
        window().colorMapGridDepthDialog();
        window().setColorMapGridReflect();
        EXPECT_EQ(titles(oResponder), QStringList{QStringLiteral("Colour Setup")});
        EXPECT_FALSE(poTree->currentIndex().isValid());
    }
}

// Save Preferences writes the window's layout (".cvn" added unless the name holds it), names it
// in gui.ini and keeps it as the layout the window stores when it closes; Load Preferences applies
// a layout from anywhere and names it in gui.ini. Both save or reload the settings, cancelled too.
TEST_F(FileCommandsTest, PreferencesKeepTheLayoutAndTheSettings)
{
    CSettingsManager* poSettings = CSettingsManager::instance();
    const auto storedWidth = [] {
        CGeneralStore oStore;
        QVariant vValue;
        oStore.beginGroup(QStringLiteral("Survey"));
        oStore.read(QStringLiteral("TrackLineWidth"), vValue);
        oStore.endGroup();
        return vValue.toInt();
    };
    const auto currentWidth = [&] {
        QVariant vValue;
        poSettings->getValue(Survey, CSettingsSurvey::TrackLineWidth, vValue, false);
        return vValue.toInt();
    };
    const QString strBefore = runtimeKey("CorvLayoutFile");
    const QString strLayoutBefore = window().layoutFilePath();

    // Cancelled: only the settings are saved.
    poSettings->setValue(Survey, CSettingsSurvey::TrackLineWidth, 7, false);
    {
        ModalResponder oResponder;
        chooseFile("Save Preferences...");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strFolder, QDir(dataFolder()).absolutePath());
        EXPECT_EQ(oResponder.seen().first().strText, QStringLiteral("*.cvn"));
    }
    EXPECT_EQ(storedWidth(), 7);
    EXPECT_EQ(runtimeKey("CorvLayoutFile"), strBefore);
    EXPECT_EQ(window().layoutFilePath(), strLayoutBefore);

    // The name kept in gui.ini and the file written, which the window restores at its next start
    // and stores at its close: the layout operations complete a name not ending in ".cvn".
    struct Case {
        const char* szTyped;
        const char* szNamed;
        const char* szWritten;
    };
    const Case aCases[] = {{"survey1", "survey1.cvn", "survey1.cvn"},
                           {"old.cvn.bak", "old.cvn.bak", "old.cvn.bak.cvn"},
                           {"survey2.cvn", "survey2.cvn", "survey2.cvn"}};
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szTyped);
        const QString strWritten = QDir(dataFolder()).filePath(QLatin1String(oCase.szWritten));
        QFile::remove(strWritten);
        poSettings->setValue(Survey, CSettingsSurvey::TrackLineWidth, 3, false);
        ModalResponder oResponder(QDir(dataFolder()).filePath(QLatin1String(oCase.szTyped)));
        chooseFile("Save Preferences...");
        EXPECT_TRUE(QFileInfo(strWritten).size() > 0);
        EXPECT_EQ(runtimeKey("CorvLayoutFile"), QLatin1String(oCase.szNamed));
        EXPECT_EQ(window().layoutFilePath(), QDir(dataFolder()).absolutePath() + QLatin1Char('/') + QLatin1String(oCase.szWritten));
        EXPECT_EQ(storedWidth(), 3);
    }
    const QString strSavedPath = window().layoutFilePath();

    // A layout from another folder with a pane hidden: loading it hides the pane again.
    QDockWidget* poDock = nullptr;
    for (QDockWidget* poCandidate : window().findChildren<QDockWidget*>())
        if (poCandidate->isVisible() && !poCandidate->objectName().isEmpty())
            poDock = poCandidate;
    ASSERT_NE(poDock, nullptr);
    poDock->hide();
    const QString strOther = corvtest::scratchDir() + QStringLiteral("/layouts");
    QDir().mkpath(strOther);
    ASSERT_TRUE(window().storeLayout(strOther + QStringLiteral("/night.cvn")).isNull());
    poDock->show();
    ASSERT_TRUE(corvtest::waitUntil([&] { return poDock->isVisible(); }));
    poSettings->setValue(Survey, CSettingsSurvey::TrackLineWidth, 9, false);
    {
        ModalResponder oResponder(strOther + QStringLiteral("/night.cvn"));
        chooseFile("Load Preferences...");
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strFolder, QDir(dataFolder()).absolutePath());
    }
    EXPECT_TRUE(corvtest::waitUntil([&] { return !poDock->isVisible(); }));
    EXPECT_EQ(runtimeKey("CorvLayoutFile"), QStringLiteral("night.cvn"));
    EXPECT_EQ(window().layoutFilePath(), strSavedPath) << "a loaded layout is not the one stored at the close";
    EXPECT_EQ(currentWidth(), 3) << "the stored settings are loaded";
    poDock->show();

    // A file that is no layout: named nowhere; cancelled: the settings are reloaded all the same.
    const QString strDamaged = strOther + QStringLiteral("/damaged.cvn");
    QFile oDamaged(strDamaged);
    ASSERT_TRUE(oDamaged.open(QIODevice::WriteOnly));
    oDamaged.write("not a layout");
    oDamaged.close();
    {
        ModalResponder oResponder(strDamaged);
        chooseFile("Load Preferences...");
    }
    EXPECT_EQ(runtimeKey("CorvLayoutFile"), QStringLiteral("night.cvn"));
    poSettings->setValue(Survey, CSettingsSurvey::TrackLineWidth, 9, false);
    {
        ModalResponder oResponder;
        chooseFile("Load Preferences...");
        ASSERT_EQ(oResponder.seen().size(), 1);
    }
    EXPECT_EQ(currentWidth(), 3);
    EXPECT_EQ(runtimeKey("CorvLayoutFile"), QStringLiteral("night.cvn"));
}

// Save Preferences over a layout that exists asks first, about the file the layout is written to,
// however the name was typed; declined, the file and the name kept in gui.ini stay as they were
// and the dialog comes back. A name typed without ".cvn" replaced night.cvn unasked.
TEST_F(FileCommandsTest, SavePreferencesAsksBeforeItReplacesALayout)
{
    struct Case {
        const char* szTyped;
        const char* szWritten; // the file that exists
    };
    const Case aCases[] = {{"night", "night.cvn"},
                           {"night.cvn", "night.cvn"},
                           {"old.cvn.bak", "old.cvn.bak.cvn"},
                           {"Dusk.CVN", "Dusk.CVN.cvn"}};
    const QByteArray baOld("an earlier layout\n");
    for (const Case& oCase : aCases) {
        for (const QMessageBox::StandardButton eAnswer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(std::string(oCase.szTyped) + (eAnswer == QMessageBox::Yes ? ", replaced" : ", kept"));
            const QString strWritten = QDir(dataFolder()).filePath(QLatin1String(oCase.szWritten));
            QFile oExisting(strWritten);
            ASSERT_TRUE(oExisting.open(QIODevice::WriteOnly | QIODevice::Truncate));
            oExisting.write(baOld);
            oExisting.close();
            const QString strNamedBefore = runtimeKey("CorvLayoutFile");
            s_prompter.questions.clear();
            s_prompter.answer = eAnswer;
            {
                ModalResponder oResponder(QDir(dataFolder()).filePath(QLatin1String(oCase.szTyped)));
                oResponder.chooseOnce();
                chooseFile("Save Preferences...");
                // Declined: the dialog again, cancelled here.
                EXPECT_EQ(oResponder.seen().size(), eAnswer == QMessageBox::Yes ? 1 : 2);
            }
            s_prompter.answer = QMessageBox::No;
            ASSERT_EQ(s_prompter.questions.size(), 1);
            EXPECT_EQ(s_prompter.questions.first(),
                      QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QLatin1String(oCase.szWritten)));
            QFile oNow(strWritten);
            ASSERT_TRUE(oNow.open(QIODevice::ReadOnly));
            if (eAnswer == QMessageBox::Yes) {
                EXPECT_NE(oNow.readAll(), baOld);
                EXPECT_EQ(window().layoutFilePath(), strWritten);
            } else {
                EXPECT_EQ(oNow.readAll(), baOld);
                EXPECT_EQ(runtimeKey("CorvLayoutFile"), strNamedBefore);
            }
        }
    }

    // A new name: nothing to ask.
    QFile::remove(QDir(dataFolder()).filePath(QStringLiteral("dawn.cvn")));
    s_prompter.questions.clear();
    {
        ModalResponder oResponder(QDir(dataFolder()).filePath(QStringLiteral("dawn")));
        oResponder.chooseOnce();
        chooseFile("Save Preferences...");
    }
    EXPECT_TRUE(s_prompter.questions.isEmpty());
    EXPECT_TRUE(QFileInfo(QDir(dataFolder()).filePath(QStringLiteral("dawn.cvn"))).size() > 0);
}

// Enter, the keypad's Enter and Escape pressed at every question that would replace a file or
// unload what is open keep it: the window's three save dialogs over a file that exists, a
// GeoTIFF of another projection over an open survey, and Clear Job over a plan (the plan and the
// working plan as they were). The replace question answered Yes to Enter before, and
// Save Job As over an existing plan lost its lines with one key; Clear Job asked nothing.
TEST_F(FileCommandsTest, EnterAndEscapeAtAQuestionThatReplacesOrUnloadsKeepIt)
{
    const QString strFiles = corvtest::scratchDir() + QStringLiteral("/kept");
    QDir().mkpath(strFiles);
    // The image's folder and the plan folder are remembered: the other cases find them as they were.
    const RuntimeKeysKept oKept({"PlanDir", "TIFFPath"});
    GuiIni::setValue(QLatin1String(GuiIni::GroupRuntime), QStringLiteral("PlanDir"), strFiles);
    const QString strTiff = strFiles + QStringLiteral("/utm32.tif");
    ASSERT_TRUE(geotifftest::writeGeoTiff(strTiff.toStdString(), geotifftest::projected(geotifftest::kProjectedCs, 32632)));
    const QByteArray baOld("kept as it was\n");
    const auto existing = [&](const QString& strPath) {
        QFile oFile(strPath);
        return oFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && oFile.write(baOld) == baOld.size();
    };
    const auto unchanged = [&](const QString& strPath) {
        QFile oFile(strPath);
        return oFile.open(QIODevice::ReadOnly) && oFile.readAll() == baOld;
    };
    const auto action = [&](const QStringList& lstPath) -> QAction* {
        QList<QAction*> lstIn = window().menuBar()->actions();
        QAction* poFound = nullptr;
        for (const QString& strText : lstPath) {
            poFound = nullptr;
            for (QAction* poAction : lstIn)
                if (poAction->text().remove(QLatin1Char('&')) == strText)
                    poFound = poAction;
            if (!poFound)
                return nullptr;
            lstIn = poFound->menu() ? poFound->menu()->actions() : QList<QAction*>();
        }
        return poFound;
    };
    QAction* poSaveJobAs = action({QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Save Job As..")});
    QPushButton* poSavePalette = nullptr;
    for (QWidget* poWidget : QApplication::allWidgets())
        if (auto* poButton = qobject_cast<QPushButton*>(poWidget);
            poButton && poButton->text() == QLatin1String("Save...") && poButton->window()->inherits("ColorMapDialog"))
            poSavePalette = poButton;
    ASSERT_TRUE(poSaveJobAs);
    ASSERT_TRUE(poSavePalette);

    struct Row {
        const char* szName;
        QString strChosen;              // the file chosen in the dialog
        const char* szTitle;            // the question's title
        std::function<void()> fnAsk;    // the command that asks
        std::function<bool()> fnKept;   // what it would replace or unload is as it was
    };
    const QString strLayout = QDir(dataFolder()).filePath(QStringLiteral("kept.cvn"));
    const QString strPlan = strFiles + QStringLiteral("/kept.asciiplan");
    const QString strPalette = QDir(dataFolder()).filePath(QStringLiteral("kept.pal"));
    const QString strOtherJob = strFiles + QStringLiteral("/other.asciiplan");
    ASSERT_FALSE(writeOtherJob(strOtherJob).isEmpty());
    QStringList lstPlan;
    QByteArray baWorkingPlan;
    const std::vector<Row> lstRows = {
        {"Save Preferences over a layout", strLayout, "Save Preferences", [&] { chooseFile("Save Preferences..."); },
         [&] { return unchanged(strLayout); }},
        {"Save Job As over a plan", strPlan, "Save Job", [&] { poSaveJobAs->trigger(); }, [&] { return unchanged(strPlan); }},
        {"the colour dialog's Save over a palette", strPalette, "Palette file", [&] { poSavePalette->click(); },
         [&] { return unchanged(strPalette); }},
        {"a GeoTIFF that unloads the open survey", strTiff, "GeoTiff projection", [&] { chooseFile("Import GeoTIFF image"); },
         [&] { return CQaSurveyManager::instance()->getSurveyList().size() == 1 && tiffPaths().isEmpty(); }},
        {"Clear Job over a plan", QString(), "Clear Job",
         [&] {
             makePlan();
             lstPlan = plan();
             baWorkingPlan = workingPlan();
             action({QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Clear Job")})->trigger();
         },
         [&] { return lstPlan.size() == 2 && plan() == lstPlan && workingPlan() == baWorkingPlan; }},
        // A plan changed since its job: were the question passed, the dialog would open the other job.
        {"Open Job over a changed plan", strOtherJob, "Open Job",
         [&] {
             makePlan();
             lstPlan = plan();
             baWorkingPlan = workingPlan();
             action({QStringLiteral("Tools"), QStringLiteral("Planning"), QStringLiteral("Open Job")})->trigger();
         },
         [&] { return lstPlan.size() == 2 && plan() == lstPlan && workingPlan() == baWorkingPlan; }},
    };
    // The program's own boxes, pressed at as the operator does.
    CPrompter::install(nullptr);
    for (const Row& oRow : lstRows) {
        for (const int nKey : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            SCOPED_TRACE(std::string(oRow.szName) + ", key " + QKeySequence(nKey).toString().toStdString());
            for (const QString& strPath : {strLayout, strPlan, strPalette})
                ASSERT_TRUE(existing(strPath));
            CQaSurveyManager::instance()->closeAllSurveys();
            // UTM 31, whatever projection an earlier case left in use: the image (UTM 32) differs.
            ASSERT_TRUE(openSurvey(QStringLiteral("KeptOpen"),
                                   "<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=31 +north +approx +units=cm +ellps=WGS84\n"));
            {
                ModalResponder oResponder(oRow.strChosen);
                oResponder.chooseOnce();
                oResponder.pressAtBoxes(nKey);
                // The GeoTIFF's position dialog, after a Yes, is accepted: the question alone keeps the survey.
                oResponder.answerOtherDialogs([](QDialog& oDialog) { oDialog.accept(); });
                oRow.fnAsk();
                QStringList lstBoxes;
                for (const ModalResponder::Seen& oSeen : oResponder.seen())
                    if (oSeen.strFolder.isNull())
                        lstBoxes << oSeen.strTitle;
                EXPECT_TRUE(lstBoxes.contains(QLatin1String(oRow.szTitle))) << qPrintable(lstBoxes.join(QLatin1Char(',')));
            }
            EXPECT_TRUE(oRow.fnKept());
        }
    }
    CPrompter::install(&s_prompter);
    CQaSurveyManager::instance()->closeAllSurveys();
}

// Clear Job answered Yes clears the plan and saves the working plan empty; the status line says
// what went.
TEST_F(FileCommandsTest, ClearJobAnsweredYesSaysWhatItCleared)
{
    makePlan();
    ASSERT_EQ(plan().size(), 2);
    QAction* poClear = nullptr;
    for (QAction* poMenu : window().menuBar()->actions())
        if (poMenu->menu() && poMenu->text().remove(QLatin1Char('&')) == QLatin1String("Tools"))
            for (QAction* poEntry : poMenu->menu()->actions())
                if (poEntry->menu() && poEntry->text() == QLatin1String("Planning"))
                    for (QAction* poJob : poEntry->menu()->actions())
                        if (poJob->text() == QLatin1String("Clear Job"))
                            poClear = poJob;
    ASSERT_NE(poClear, nullptr);
    CPrompter::install(nullptr);
    QStringList lstAsked;
    {
        ModalResponder oResponder;
        oResponder.pressAtBoxes(Qt::Key_Y);
        poClear->trigger();
        for (const ModalResponder::Seen& oSeen : oResponder.seen())
            lstAsked << oSeen.strTitle + QLatin1Char('|') + oSeen.strText;
    }
    CPrompter::install(&s_prompter);
    EXPECT_EQ(lstAsked, QStringList{QStringLiteral("Clear Job|Clear the plan of 1 line and 1 polygon? The working plan is saved empty at once.")});
    EXPECT_TRUE(plan().isEmpty());
    EXPECT_EQ(workingPlan(), QByteArray("ASCIIPLAN 1\n"));
    const QString strSaid = window().statusBar()->currentMessage();
    EXPECT_TRUE(strSaid.startsWith(QLatin1String("Job ")) && strSaid.endsWith(QLatin1String(" cleared: 1 line and 1 polygon removed.")))
        << qPrintable(strSaid);
}

// Open Job asks before it replaces a plan that holds changes no job file holds, and Yes opens the
// job; a plan as a job left it (saved, or opened) is replaced without a question.
TEST_F(FileCommandsTest, OpenJobAsksOnlyOverChangesThatNoJobHolds)
{
    const QString strFiles = corvtest::scratchDir() + QStringLiteral("/open");
    QDir().mkpath(strFiles);
    const RuntimeKeysKept oKept({"PlanDir"});
    const QString strOther = strFiles + QStringLiteral("/other.asciiplan");
    const QString strSaved = strFiles + QStringLiteral("/saved.asciiplan");
    const QStringList lstOther = writeOtherJob(strOther);
    ASSERT_EQ(lstOther.size(), 1);
    QAction* poOpen = planningEntry("Open Job");
    QAction* poSaveAs = planningEntry("Save Job As..");
    ASSERT_TRUE(poOpen && poSaveAs);
    // The boxes the command showed (not its file dialogs); each is answered Yes.
    const auto run = [](QAction* poEntry, const QString& strFile) {
        ModalResponder oResponder(strFile);
        oResponder.chooseOnce();
        oResponder.pressAtBoxes(Qt::Key_Y);
        poEntry->trigger();
        QStringList lstBoxes;
        for (const ModalResponder::Seen& oSeen : oResponder.seen())
            if (oSeen.strFolder.isNull())
                lstBoxes << oSeen.strTitle + QLatin1Char('|') + oSeen.strText;
        return lstBoxes;
    };
    struct Row {
        const char* szWhat;
        std::function<void()> fnBefore; // the plan before Open Job
        QStringList lstAsked;
    };
    const std::vector<Row> lstRows = {
        {"a changed plan, answered Yes", [] { makePlan(); },
         {QStringLiteral("Open Job|The plan of 1 line and 1 polygon holds changes that are in no job file. Open another job in its place?")}},
        {"the plan saved as a job",
         [&] {
             makePlan();
             QFile::remove(strSaved);
             EXPECT_EQ(run(poSaveAs, strSaved), QStringList());
             ASSERT_TRUE(QFileInfo::exists(strSaved));
         },
         {}},
        {"the plan as a job opened it",
         [&] {
             EXPECT_EQ(run(poOpen, strSaved), QStringList());
             ASSERT_EQ(plan().size(), 2);
         },
         {}},
    };
    CPrompter::install(nullptr);
    for (const Row& oRow : lstRows) {
        SCOPED_TRACE(oRow.szWhat);
        clearPlan();
        oRow.fnBefore();
        EXPECT_EQ(run(poOpen, strOther), oRow.lstAsked);
        EXPECT_EQ(plan(), lstOther);
        EXPECT_TRUE(workingPlan().contains("500500")) << workingPlan().constData();
    }
    CPrompter::install(&s_prompter);
}

// The unload list offers no image as chosen: Enter there unloads nothing (OK waits for a choice),
// nor does Escape; an image chosen and OK, or a double click on one, unloads that one.
TEST_F(FileCommandsTest, TheUnloadListUnloadsOnlyAnImageTheOperatorChose)
{
    const RuntimeKeysKept oKept({"TIFFPath"});
    const QString strImages = corvtest::scratchDir() + QStringLiteral("/unload");
    QDir().mkpath(strImages);
    const auto load = [&](const QString& strTiff) {
        ModalResponder oResponder(strTiff);
        chooseFile("Import GeoTIFF image");
        ASSERT_TRUE(tiffPaths().contains(strTiff)) << qPrintable(strTiff);
    };
    for (const char* szName : {"first.tif", "second.tif"}) {
        const QString strTiff = strImages + QLatin1Char('/') + QLatin1String(szName);
        ASSERT_TRUE(geotifftest::writeGeoTiff(strTiff.toStdString(), geotifftest::projected(geotifftest::kProjectedCs, 32632)));
        ASSERT_NO_FATAL_FAILURE(load(strTiff));
    }

    // What the operator does at the list, where the dialog has the focus.
    using Act = std::function<void(QInputDialog&, QListView&, QPushButton& oOk)>;
    const auto press = [](int nKey) {
        return [nKey](QInputDialog& oDialog, QListView&, QPushButton&) {
            QTest::keyClick(oDialog.focusWidget() ? oDialog.focusWidget() : &oDialog, static_cast<Qt::Key>(nKey));
        };
    };
    const auto rowAt = [](QListView& oList, int nRow) { return oList.visualRect(oList.model()->index(nRow, 0)).center(); };
    struct Case {
        const char* szWhat;
        Act act;
        bool bStaysOpen; // the dialog is still open after it (and is then cancelled)
        int nUnloaded;   // the row of the image unloaded; -1: none
    };
    const Case aCases[] = {
        {"Return", press(Qt::Key_Return), true, -1},
        {"Enter", press(Qt::Key_Enter), true, -1},
        {"Escape", press(Qt::Key_Escape), false, -1},
        {"OK alone", [](QInputDialog&, QListView&, QPushButton& oOk) { QTest::mouseClick(&oOk, Qt::LeftButton); }, true, -1},
        {"the second image and OK",
         [&](QInputDialog&, QListView& oList, QPushButton& oOk) {
             QTest::mouseClick(oList.viewport(), Qt::LeftButton, Qt::NoModifier, rowAt(oList, 1));
             QTest::mouseClick(&oOk, Qt::LeftButton);
         },
         false, 1},
        {"the second image and Return",
         [&](QInputDialog& oDialog, QListView& oList, QPushButton&) {
             QTest::mouseClick(oList.viewport(), Qt::LeftButton, Qt::NoModifier, rowAt(oList, 1));
             QTest::keyClick(oDialog.focusWidget() ? oDialog.focusWidget() : &oDialog, Qt::Key_Return);
         },
         false, 1},
        {"a double click on the first image",
         [&](QInputDialog&, QListView& oList, QPushButton&) {
             QTest::mouseClick(oList.viewport(), Qt::LeftButton, Qt::NoModifier, rowAt(oList, 0));
             QTest::mouseDClick(oList.viewport(), Qt::LeftButton, Qt::NoModifier, rowAt(oList, 0));
         },
         false, 0},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szWhat);
        const QStringList lstBefore = tiffPaths();
        ASSERT_EQ(lstBefore.size(), 2);
        bool bActed = false;
        bool bPreselected = true;
        bool bOkEnabled = true;
        bool bStayedOpen = false;
        QStringList lstOffered;
        QTimer oTimer;
        oTimer.setInterval(10);
        QObject::connect(&oTimer, &QTimer::timeout, [&] {
            auto* poDialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            auto* poList = poDialog ? poDialog->findChild<QListView*>() : nullptr;
            auto* poButtons = poDialog ? poDialog->findChild<QDialogButtonBox*>() : nullptr;
            if (!poList || !poButtons)
                return;
            if (bActed) {
                bStayedOpen = true;
                poDialog->reject();
                return;
            }
            bActed = true;
            for (int nRow = 0; nRow < poList->model()->rowCount(); ++nRow)
                lstOffered << poList->model()->index(nRow, 0).data().toString();
            bPreselected = poList->selectionModel()->hasSelection();
            bOkEnabled = poButtons->button(QDialogButtonBox::Ok)->isEnabled();
            oCase.act(*poDialog, *poList, *poButtons->button(QDialogButtonBox::Ok));
        });
        oTimer.start();
        chooseFile("Unload GeoTIFF images...");
        oTimer.stop();
        ASSERT_TRUE(bActed) << "the list did not come";
        EXPECT_EQ(lstOffered, lstBefore);
        EXPECT_FALSE(bPreselected);
        EXPECT_FALSE(bOkEnabled);
        EXPECT_EQ(bStayedOpen, oCase.bStaysOpen);
        QStringList lstLeft = lstBefore;
        if (oCase.nUnloaded >= 0)
            lstLeft.removeAt(oCase.nUnloaded);
        EXPECT_EQ(tiffPaths(), lstLeft);
        if (oCase.nUnloaded >= 0) {
            ASSERT_NO_FATAL_FAILURE(load(lstBefore.at(oCase.nUnloaded)));
        }
    }
}

// Remove Survey(s): the surveys chosen go to the sounder runtime in one request 480, their names
// joined by ";"; none chosen, or the dialog cancelled, sends nothing.
TEST_F(FileCommandsTest, SurveysChosenForRemovalGoToTheRuntimeInOneRequest)
{
    QUdpSocket oRuntime;
    ASSERT_TRUE(oRuntime.bind(QHostAddress(QHostAddress::LocalHost), 4002));
    CUlmaRuntime* poLink = CUlmaRuntime::instance(4);
    ASSERT_NE(poLink, nullptr);
    QMetaObject::invokeMethod(poLink, "requestCoverage", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("EM1")));
    ASSERT_TRUE(corvtest::waitUntil([&] { return poLink->activeSounder() == QLatin1String("EM1"); }));
    // The removal requests that reach the runtime: until the first, or within the time.
    const auto removals = [&](bool bUntilFirst, int nMs) {
        QList<QByteArray> lstSeen;
        corvtest::waitUntil(
            [&] {
                while (oRuntime.hasPendingDatagrams()) {
                    const QByteArray baData = oRuntime.receiveDatagram().data();
                    if (baData.contains(",480,"))
                        lstSeen << baData;
                }
                return bUntilFirst && !lstSeen.isEmpty();
            },
            nMs);
        return lstSeen;
    };

    struct Case {
        QStringList lstListed;
        QStringList lstChosen;
        QDialogButtonBox::StandardButton eButton;
        const char* szSent; // null: nothing
    };
    const Case aCases[] = {
        {{"S1", "S2", "S3"}, {"S1", "S2"}, QDialogButtonBox::Ok, ",480,EM1,S1;S2\n\r"},
        {{"North Bank"}, {"North Bank"}, QDialogButtonBox::Ok, ",480,EM1,North Bank\n\r"},
        {{"S1", "S2"}, {}, QDialogButtonBox::Ok, nullptr},
        {{"S1", "S2"}, {"S1"}, QDialogButtonBox::Cancel, nullptr},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.lstChosen.join(QLatin1Char(';')).toStdString());
        ModalResponder oResponder;
        oResponder.answerOtherDialogs([&](QDialog& oDialog) {
            auto* poDialog = qobject_cast<CRemSurvDlg*>(&oDialog);
            if (!poDialog) {
                oDialog.reject();
                return;
            }
            poDialog->surveyList()->clear();
            poDialog->surveyList()->addItems(oCase.lstListed);
            for (int nRow = 0; nRow < poDialog->surveyList()->count(); ++nRow)
                poDialog->surveyList()->item(nRow)->setSelected(oCase.lstChosen.contains(poDialog->surveyList()->item(nRow)->text()));
            poDialog->findChild<QDialogButtonBox*>()->button(oCase.eButton)->click();
        });
        window().onActionRemSurv();
        ASSERT_EQ(oResponder.seen().size(), 1);
        EXPECT_EQ(oResponder.seen().first().strTitle, QStringLiteral("Remove Surveys"));
        QList<QByteArray> lstSent = removals(oCase.szSent != nullptr, oCase.szSent ? 5000 : 500);
        lstSent << removals(false, 200);
        if (oCase.szSent) {
            ASSERT_EQ(lstSent.size(), 1);
            EXPECT_TRUE(lstSent.first().startsWith("$TVQEL,450,")) << lstSent.first().constData();
            EXPECT_TRUE(lstSent.first().endsWith(oCase.szSent)) << lstSent.first().constData();
        } else {
            EXPECT_TRUE(lstSent.isEmpty());
        }
    }
}

} // namespace
