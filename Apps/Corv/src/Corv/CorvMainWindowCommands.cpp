// Commands of the main window: colour maps, layouts with the settings, GeoTIFF overlays, surveys
// removed from the database, full screen, the options dialog and the preferences pane.
#include "CorvMainWindow.h"
#include "CorvMainWindowPrivate.h"

#include "Common/GuiIni.h"
#include "PropertiesApplication.h"
#include "PropertiesLogging.h"
#include "PropertiesMapViewer.h"
#include "PropertiesSurvey.h"

#include "MapView/ColorMappingPane.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "QtAppFramework/AppDockWidget.h"
#include "QtAppFramework/GeneralStore.h"
#include "QtAppFramework/LayoutFile.h"
#include "QtAppFramework/OptionsDialog.h"
#include "QtAppFramework/SettingsManager.h"
#include "TqelRuntime/RemSurvDlg.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <QAction>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

#include <iterator>

using corvwindow::dialogFolder;
using corvwindow::runtimeGroup;
using corvwindow::viewer;

namespace {

// Layout files carry this extension; a chosen name without it gets it appended before saving.
const char* const s_szLayoutExtension = ".cvn";
// Request code passed to the runtime's sendRequestToUlmaexec when surveys are removed from the
// database.
constexpr int RemoveSurveysRequest = 480;

// The colour maps of the grid, by the index the map viewer sends.
const char* const s_aGridColourMaps[] = {"Depth", "Reflect", "Depth Diff", "CellPoints", "StdDeviation.Zt"};

} // namespace

// ---- Colour maps ----------------------------------------------------------------------------

void CMainWindow::openColorMap(QString strGroup, QString strName, bool bOpenDialog)
{
    // Where the colour map cannot be opened, the operator is told why.
    auto refuse = [&](const QString& strWhy) {
        // Every refusal goes to the log with the group and name; only callers that asked for the
        // dialog also get a prompt.
        QString strText = tr("Colour Setup %1 / %2: %3").arg(strGroup, strName, strWhy);
        logMsg(strText, 4);
        if (bOpenDialog)
            CPrompter::current().information(this, tr("Colour Setup"), strWhy);
    };
    // The survey model is reached through the colour mapping pane's tree view; a missing pane,
    // view or model counts the same as no survey open.
    QTreeView* poView = m_poColorMappingPane ? m_poColorMappingPane->surveyItemsView() : nullptr;
    QAbstractItemModel* poModel = poView ? poView->model() : nullptr;
    if (!poModel || poModel->rowCount() == 0) {
        refuse(tr("No survey is open."));
        return;
    }
    const Qt::MatchFlags eFlags = Qt::MatchFixedString | Qt::MatchRecursive;
    // Finds every item at any depth whose display text equals strGroup, compared
    // case-insensitively since MatchCaseSensitive is not set; a hit count of -1 asks for all hits.
    const QModelIndexList lstGroups = poModel->match(poModel->index(0, 0), Qt::DisplayRole, strGroup, -1, eFlags);
    // Two surveys open each have their own group: the command does not know which one is meant.
    if (lstGroups.size() > 1) {
        // The number shown is the model's top-level row count, not the number of matching groups.
        refuse(tr("%1 surveys are open; the colours are set up for one survey at a time. Unload the others "
                  "(File > Unload Terrain Model) first.")
                   .arg(poModel->rowCount()));
        return;
    }
    // With no group found, bFound stays false and the "no colour map" refusal below covers that
    // case too.
    bool bFound = false;
    if (lstGroups.size() == 1) {
        const QModelIndex oGroup = lstGroups.first();
        // The search starts at the group and also runs through the rows after it, so a hit is kept
        // only when it sits directly under the group or one level below; the first such hit
        // becomes the view's current index.
        for (const QModelIndex& oItem : poModel->match(oGroup, Qt::DisplayRole, strName, -1, eFlags)) {
            if (oItem.parent() == oGroup || oItem.parent().parent() == oGroup) {
                poView->setCurrentIndex(oItem);
                bFound = true;
                break;
            }
        }
    }
    if (!bFound) {
        refuse(tr("The survey has no %1 colour map %2 (yet: attribute maps come once the survey has loaded).")
                   .arg(strGroup, strName));
        return;
    }
    // The viewer opens the map at the current index set above; mode 1 goes with the dialog, 0
    // applies the map without it.
    if (COrlexViewer* poViewer = viewer())
        poViewer->openColorMap(poView->currentIndex(), bOpenDialog ? 1 : 0);
}

// For callers without the flag this always behaves as the dialog variant, so refusals are also
// prompted.
void CMainWindow::openColorMap(QString strGroup, QString strName)
{
    openColorMap(strGroup, strName, true);
}

// The Dialog commands pass true: the colour setup dialog opens, and a refusal is shown to the
// operator as well as logged.
void CMainWindow::colorMapGridDepthDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Depth"), true); }
void CMainWindow::colorMapGridReflectDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Reflect"), true); }
void CMainWindow::colorMapGridDepthDiffDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Depth Diff"), true); }
void CMainWindow::colorMapGridCellPointsDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("CellPoints"), true); }
void CMainWindow::colorMapGridStdDeviationDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("StdDeviation.Zt"), true); }
// "Distance plane" has no entry in s_aGridColourMaps, so onColorChanged never selects it.
void CMainWindow::colorMapGridDistanceDialog() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Distance plane"), true); }
void CMainWindow::colorMapTextStaticDialog() { openColorMap(QStringLiteral("Text"), QStringLiteral("Static"), true); }
void CMainWindow::colorMapTextDepthDialog() { openColorMap(QStringLiteral("Text"), QStringLiteral("Depth"), true); }
void CMainWindow::colorMapProcessDepthDialog() { openColorMap(QStringLiteral("Process Points"), QStringLiteral("Depth"), true); }
void CMainWindow::colorMapContourDepthDialog() { openColorMap(QStringLiteral("Contour Lines"), QStringLiteral("Depth"), true); }
// These commands pass false: the map is only selected and applied, and a refusal reaches the log
// alone.
void CMainWindow::setColorMapGridDepth() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Depth"), false); }
void CMainWindow::setColorMapGridReflect() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Reflect"), false); }
void CMainWindow::colorMapGridDepthDiff() { openColorMap(QStringLiteral("Grid"), QStringLiteral("Depth Diff"), false); }
void CMainWindow::setColorMapGridCellPoints() { openColorMap(QStringLiteral("Grid"), QStringLiteral("CellPoints"), false); }
void CMainWindow::setColorMapGridStdDeviation() { openColorMap(QStringLiteral("Grid"), QStringLiteral("StdDeviation.Zt"), false); }

// nIndex counts into s_aGridColourMaps, e.g. 2 selects "Depth Diff"; indexes out of range, -1
// included, are logged and otherwise ignored.
void CMainWindow::onColorChanged(int nIndex)
{
    qDebug().noquote() << QStringLiteral("Colormap index changed to %1").arg(nIndex);
    if (nIndex >= 0 && nIndex < static_cast<int>(std::size(s_aGridColourMaps)))
        openColorMap(QStringLiteral("Grid"), QLatin1String(s_aGridColourMaps[nIndex]), false);
}

void CMainWindow::openColorMapsMenu()
{
    // Nothing happens when the action is missing or has no menu attached.
    if (m_poActionColourMaps && m_poActionColourMaps->menu())
        m_poActionColourMaps->menu()->show();
}

// ---- Layouts and settings -------------------------------------------------------------------

void CMainWindow::onActionLayoutSave()
{
    // The extension is added only when it appears nowhere in the name; contains, not endsWith, so
    // "a.cvn.bak" is left as it is.
    const auto named = [](QString strChosen) {
        if (!strChosen.contains(QLatin1String(s_szLayoutExtension)))
            strChosen += QLatin1String(s_szLayoutExtension);
        return strChosen;
    };
    // The layout store completes the name once more: the operator is asked about the file it writes.
    QString strFile = CPrompter::current().saveFileNameFor(
        this, tr("Save Preferences"), m_strDataFolder, QStringLiteral("*.cvn"), [&named](const QString& strChosen) {
            // For "survey" the callback yields "survey.cvn" before completeName adds anything
            // further.
            return CLayoutFile::completeName(named(strChosen), QLatin1String(s_szLayoutExtension));
        });
    if (!strFile.isEmpty()) {
        // The prompter returns the operator's raw choice, so the extension is added here in the
        // same way the callback did.
        strFile = named(strFile);
        QString strError = storeLayout(strFile);
        // storeLayout returns a null string on success; any other string is the error text shown
        // to the operator.
        if (!strError.isNull()) {
            logMsg(strError, 4);
            CPrompter::current().warning(this, tr("Save Preferences"), strError, QMessageBox::Ok);
        }
        // Only the bare file name, without its folder, is remembered under "CorvLayoutFile".
        m_strLayoutFile = QFileInfo(strFile).fileName();
        GuiIni::setValue(runtimeGroup(), QStringLiteral("CorvLayoutFile"), m_strLayoutFile);
    }
    // The settings are saved on every call, also when the operator cancelled the file dialog.
    onActionSettingsSave();
}

void CMainWindow::onActionLayoutLoad()
{
    // Unlike saving, loading uses the plain Qt open dialog rather than the prompter.
    const QString strFile = QFileDialog::getOpenFileName(this, tr("Load Preferences"), m_strDataFolder, QStringLiteral("*.cvn"));
    if (!strFile.isEmpty()) {
        QString strError = restoreLayout(strFile);
        // The layout name is remembered only when the restore succeeded.
        if (strError.isNull()) {
            GuiIni::setValue(runtimeGroup(), QStringLiteral("CorvLayoutFile"), QFileInfo(strFile).fileName());
        } else {
            logMsg(strError, 4);
            CPrompter::current().warning(this, tr("Load Preferences"), strError, QMessageBox::Ok);
        }
    }
    // The settings are loaded and applied on every call, whether a layout was chosen or not.
    onActionSettingsLoad();
}

void CMainWindow::onActionSettingsSave()
{
    // Without a settings manager nothing is saved.
    if (CSettingsManager* poManager = CSettingsManager::instance())
        poManager->save(m_poGeneralStore.get());
}

void CMainWindow::onActionSettingsLoad()
{
    if (CSettingsManager* poManager = CSettingsManager::instance()) {
        poManager->load(m_poGeneralStore.get());
        // After loading from the general store, every setting is applied at once.
        poManager->applyAll(true);
    }
}

// ---- GeoTIFF overlays -----------------------------------------------------------------------

void CMainWindow::onActionLoadTiff()
{
    // The dialog starts in the folder remembered under "TIFFPath".
    const QString strFile = QFileDialog::getOpenFileName(this, tr("Open GeoTIFF"), dialogFolder(QStringLiteral("TIFFPath")),
                                                         tr("Geotiff (*.tif *.tiff)"));
    if (strFile.isEmpty())
        return;
    if (COrlexViewer* poViewer = viewer())
        poViewer->addTIFF(strFile, true);
    // The folder is remembered even when no viewer was there to take the image.
    GuiIni::setValue(runtimeGroup(), QStringLiteral("TIFFPath"), QFileInfo(strFile).absolutePath());
}

void CMainWindow::onActionUnloadTiff()
{
    COrlexViewer* poViewer = viewer();
    if (!poViewer)
        return;
    QStringList lstPaths;
    // The loaded images' paths come from the viewer's data manager; with none loaded, no dialog
    // opens.
    poViewer->getDataManager()->getTiffPaths(lstPaths);
    if (lstPaths.isEmpty())
        return;
    // Unloading is the operator's choice: no image is offered as chosen.
    const QString strPath =
        CPrompter::current().chooseItem(this, QStringLiteral("Select file to unload"), QStringLiteral("Images"), lstPaths);
    // Looked up again after the dialog's loop; an image unloaded meanwhile is not found.
    poViewer = viewer();
    // An empty choice means the operator cancelled.
    if (strPath.isEmpty() || !poViewer)
        return;
    // The image is removed by the path exactly as it was listed.
    poViewer->removeTIFF(strPath);
    qDebug().noquote() << QStringLiteral("Remove ") + strPath;
}

// ---- Surveys in the database ----------------------------------------------------------------

void CMainWindow::onActionRemSurv()
{
    qDebug() << "Delete survey action";
    // The dialog runs modally; the surveys picked in it are read from m_lstSurveys once it is
    // accepted.
    CRemSurvDlg oDialog;
    if (oDialog.exec() != QDialog::Accepted)
        return;
    qDebug() << "Delete surveys";
    if (oDialog.m_lstSurveys.isEmpty() || !m_poRuntime)
        return;
    CUlmaRuntime* poRuntime = m_poRuntime;
    // All names travel as one ';'-separated string, e.g. "A;B" for two surveys.
    const QString strNames = oDialog.m_lstSurveys.join(QLatin1Char(';'));
    // The request is queued to the runtime object's event loop, so this slot returns before it is
    // sent; the lambda captures the pointer and names by value.
    QMetaObject::invokeMethod(
        poRuntime, [poRuntime, strNames] { poRuntime->sendRequestToUlmaexec(RemoveSurveysRequest, strNames, false); },
        Qt::QueuedConnection);
}

// ---- Window ---------------------------------------------------------------------------------

void CMainWindow::onActionShowFullScreen()
{
    // Works only when triggered by a QAction; a direct call has no such sender and does nothing.
    auto* poAction = qobject_cast<QAction*>(sender());
    if (!poAction)
        return;
    // Icon and tool tip describe the next click: the exit icon with "Restore" while full screen,
    // the enter icon with "Maximized" otherwise.
    if (isFullScreen()) {
        setFullScreen(false);
        poAction->setIcon(QIcon(QStringLiteral(":/images/ic_fullscreen_white_24dp_2x.png")));
        poAction->setToolTip(tr("Maximized"));
    } else {
        setFullScreen(true);
        poAction->setIcon(QIcon(QStringLiteral(":/images/ic_fullscreen_exit_white_24dp_2x.png")));
        poAction->setToolTip(tr("Restore"));
    }
}

void CMainWindow::setFullScreen(bool bFullScreen)
{
    // Asking for the current state does nothing, so a second full-screen request cannot overwrite
    // m_bMaximizedBeforeFullScreen.
    if (bFullScreen == isFullScreen())
        return;
    // Full screen drops the maximised state; leaving it gives that state back, not the normal
    // geometry.
    if (bFullScreen) {
        m_bMaximizedBeforeFullScreen = isMaximized();
        showFullScreen();
    } else if (m_bMaximizedBeforeFullScreen) {
        showMaximized();
    } else {
        showNormal();
    }
}

void CMainWindow::onActionOpenOptionsDialog()
{
    // The dialog is built once and kept; later calls reuse the same instance and its pages.
    if (!m_poOptionsDialog) {
        m_poOptionsDialog = new COptionsDialog(this);
        // Four pages are added, each node handed to the dialog, and activate runs only after all
        // of them are in.
        m_poOptionsDialog->addNode(new CPropertiesApplication(tr("Application"), nullptr));
        m_poOptionsDialog->addNode(new CPropertiesMapViewer(tr("Map Viewer"), nullptr));
        m_poOptionsDialog->addNode(new CPropertiesSurvey(tr("Survey"), nullptr));
        m_poOptionsDialog->addNode(new CPropertiesLogging(tr("Logging"), nullptr));
        m_poOptionsDialog->activate();
        // String-based connect: the slot must stay declared as a slot with the signature
        // onOptionsFinished(int).
        connect(m_poOptionsDialog, SIGNAL(finished(int)), this, SLOT(onOptionsFinished(int)));
    }
    // init runs before every show, also for the reused dialog.
    m_poOptionsDialog->init();
    m_poOptionsDialog->show();
}

void CMainWindow::onOptionsFinished(int)
{
    // The pointer is dropped only when the dialog deletes itself on close; otherwise it stays for
    // reuse.
    if (m_poOptionsDialog && m_poOptionsDialog->testAttribute(Qt::WA_DeleteOnClose))
        m_poOptionsDialog = nullptr;
}

void CMainWindow::onPreferencesFinished(int)
{
    // Same rule as for the options dialog: the pointer is cleared only if the dialog deletes
    // itself on close.
    if (m_poPreferencesDialog && m_poPreferencesDialog->testAttribute(Qt::WA_DeleteOnClose))
        m_poPreferencesDialog = nullptr;
}

void CMainWindow::onActionPrefToggle()
{
    // Shows the dock when it is hidden and hides it when it is visible; without a dock nothing
    // happens.
    if (m_poControlDock)
        m_poControlDock->setVisible(m_poControlDock->isHidden());
}
