// Planning in the 3-D view: the planning interface, the planning menu's commands, dragging a plan
// line, moving and deleting one vertex, storing edited and new plan objects, the runtime link's
// plan calls and line highlights.
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/ControllerLinks.h"

#include "OrlexViewer/EditObjDlg.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewerMenus.h"
#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/ParallelsDlg.h"
#include "OrlexViewer/PlanningInterf.h"
#include "OrlexViewer/Prompter.h"

#include "Common/CorvPaths.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"
#include "QtAppFramework/TypedNumbers.h"
#include "SurveyUtils/SurveyData.h"
#include "platform/paths.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

namespace O = ::Tavrin::Dremm::Orlex;
using orlex_viewer_detail::viewerLogger;

namespace {

constexpr int kSaveWaitMs = 1000;
constexpr std::uint64_t kNoPoint = ~std::uint64_t(0);

// How long the status line says what Clear Job removed.
constexpr int kClearedStatusMs = 10000;

// "3 lines and 1 polygon": what the plan holds; empty when nothing.
QString planContents(const CPlanningLib& lib)
{
    int nLines = 0;
    int nPolygons = 0;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n) {
        const int nClass = lib.isPlanObject(static_cast<std::uint64_t>(n));
        nLines += nClass == 0 ? 1 : 0;
        nPolygons += nClass == 5 ? 1 : 0;
    }
    QStringList parts;
    if (nLines > 0)
        parts << (nLines == 1 ? COrlexViewer::tr("1 line") : COrlexViewer::tr("%1 lines").arg(nLines));
    if (nPolygons > 0)
        parts << (nPolygons == 1 ? COrlexViewer::tr("1 polygon") : COrlexViewer::tr("%1 polygons").arg(nPolygons));
    return parts.join(COrlexViewer::tr(" and "));
}

// Asked before the plan is destroyed or replaced: true only for Yes. No is the answer of Enter
// and Escape.
bool planMayGo(const QString& strTitle, const QString& strText)
{
    return CPrompter::current().question(nullptr, strTitle, strText, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// The float index of vertex marker nMarker in line nLine's (east, north) list of nFloats values;
// -1 when the marker is not one of that line's vertices.
int markerFloatIndex(std::uint64_t nMarker, int nLine, std::size_t nFloats)
{
    if (nLine < plan_ids::kFirstNumber || nFloats < 4)
        return -1;
    const std::uint64_t nNumber = static_cast<std::uint64_t>(nLine);
    if (nMarker == plan_ids::kFirstVertexBase + nNumber || nMarker == plan_ids::kAltFirstVertexBase + nNumber)
        return 0;
    if (nMarker == plan_ids::kLastVertexBase + nNumber)
        return static_cast<int>(nFloats) - 2;
    const std::uint64_t nInnerBase = plan_ids::kInnerVertexBase + 1000u * nNumber;
    if (nMarker < nInnerBase || nMarker >= nInnerBase + 1000u)
        return -1;
    const std::uint64_t nIndex = 2u * (nMarker - nInnerBase + 1u);
    return nIndex + 2u <= nFloats ? static_cast<int>(nIndex) : -1;
}

// The marker of vertex nIndex of line nLine of nCount vertices: first, inner, last.
std::uint64_t vertexMarker(int nLine, std::size_t nIndex, std::size_t nCount)
{
    const std::uint64_t nNumber = static_cast<std::uint64_t>(nLine);
    if (nIndex == 0)
        return plan_ids::kFirstVertexBase + nNumber;
    if (nIndex + 1 == nCount)
        return plan_ids::kLastVertexBase + nNumber;
    return plan_ids::kInnerVertexBase + 1000u * nNumber + (nIndex - 1);
}

// The line drawing of the first nVertices pairs; throws when the list holds fewer.
O::UpdateLineMessage lineDrawing(std::uint64_t nId, const std::vector<float>& points, std::size_t nVertices)
{
    if (nVertices * 2 > points.size())
        throw std::out_of_range("vertex count beyond the point list");
    O::UpdateLineMessage message;
    message.Id = nId;
    for (std::size_t i = 0; i < nVertices; ++i) {
        message.LineData.Positions.push_back(points[2 * i]);
        message.LineData.Positions.push_back(points[2 * i + 1]);
        message.LineData.Positions.push_back(0.0f);
        message.LineData.Indices.push_back(static_cast<std::int32_t>(i));
    }
    message.LineData.Indices.push_back(-1);
    return message;
}

// Whether the line edits of the menu (Edit line, Reverse line, parallels, Move line, Move point,
// Delete point) may act on line nLine: the active line is not edited.
bool planLineEditable(const CPlanningLib& lib, std::uint64_t nLine)
{
    const int nActive = lib.m_nActiveLine;
    return !(nActive >= 0 && static_cast<std::uint64_t>(nActive) == nLine);
}

// A line's (east, north) points with a point repeated in turn taken once: the vertices it shows.
std::vector<std::pair<float, float>> distinctInTurn(const std::vector<float>& points)
{
    std::vector<std::pair<float, float>> distinct;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        if (distinct.empty() || distinct.back() != std::make_pair(points[i], points[i + 1]))
            distinct.emplace_back(points[i], points[i + 1]);
    return distinct;
}

// Whether a line's (east, north) list closes on itself as the library's parallels take it: with
// a point repeated in turn taken once, at least four points, the last on the first.
bool closedLine(const std::vector<float>& points)
{
    const std::vector<std::pair<float, float>> distinct = distinctInTurn(points);
    return distinct.size() >= 4 && distinct.front() == distinct.back();
}

// The float indices, ascending, of the vertex at float index k: every copy of it in turn (a joint
// or a file may hold a point twice) and, where it closes a closed line, the copies at the line's
// other end too. Empty when k is no vertex.
std::vector<int> vertexCopies(const std::vector<float>& points, int k)
{
    const int nFloats = static_cast<int>(points.size());
    if (k < 0 || k % 2 != 0 || k + 2 > nFloats)
        return {};
    auto same = [&points](int a, int b) {
        return points[static_cast<std::size_t>(a)] == points[static_cast<std::size_t>(b)]
               && points[static_cast<std::size_t>(a) + 1] == points[static_cast<std::size_t>(b) + 1];
    };
    std::vector<int> copies;
    auto addRun = [&](int i) {
        int nFrom = i;
        while (nFrom >= 2 && same(nFrom - 2, i))
            nFrom -= 2;
        int nTo = i;
        while (nTo + 4 <= nFloats && same(nTo + 2, i))
            nTo += 2;
        for (int j = nFrom; j <= nTo; j += 2)
            if (std::find(copies.begin(), copies.end(), j) == copies.end())
                copies.push_back(j);
    };
    addRun(k);
    const int nLast = nFloats - 2;
    const bool bAtAnEnd = std::find(copies.begin(), copies.end(), 0) != copies.end()
                          || std::find(copies.begin(), copies.end(), nLast) != copies.end();
    if (bAtAnEnd && closedLine(points)) {
        addRun(0);
        addRun(nLast);
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// A plan object as a dialog was opened on it.
struct ObjectShown
{
    std::uint64_t nId = 0;
    int nClass = -1;
    std::vector<float> points;
    QString strRuntime;
};

ObjectShown objectShown(const CPlanningLib& lib, std::uint64_t nId)
{
    ObjectShown shown;
    shown.nId = nId;
    shown.nClass = lib.isPlanObject(nId);
    lib.getPoints(nId, shown.points, shown.strRuntime);
    return shown;
}

// The plan objects a dialog acts on as it opened, and the plan they were in.
struct DialogObjects
{
    std::uint64_t nPlan = 0;
    int nActiveLine = -1;
    std::vector<ObjectShown> shown;
};

enum class ObjectChange { None, PlanReplaced, PlanCleared, Deleted, Points, Runtime, Activated };

// What became of the objects a dialog acts on while it was open, and of which of them: a plan
// replaced or cleared, an object deleted or changed, a line made the active line (which is not
// edited). Another object added, changed or activated, and the active line ended, change none of
// them.
std::pair<ObjectChange, const ObjectShown*> changeWhileOpen(const CPlanningLib& lib, const DialogObjects& objects,
                                                            std::uint64_t nPlanNow)
{
    if (nPlanNow != objects.nPlan)
        return {planContents(lib).isEmpty() ? ObjectChange::PlanCleared : ObjectChange::PlanReplaced, nullptr};
    for (const ObjectShown& before : objects.shown) {
        const ObjectShown now = objectShown(lib, before.nId);
        if (now.nClass != before.nClass)
            return {ObjectChange::Deleted, &before};
        if (now.points != before.points)
            return {ObjectChange::Points, &before};
        if (now.strRuntime != before.strRuntime)
            return {ObjectChange::Runtime, &before};
    }
    for (const ObjectShown& before : objects.shown)
        if (before.nClass == 0 && lib.m_nActiveLine != objects.nActiveLine && static_cast<std::uint64_t>(lib.m_nActiveLine) == before.nId)
            return {ObjectChange::Activated, &before};
    return {ObjectChange::None, nullptr};
}

// "line 3", "polygon 4".
QString shownName(const ObjectShown& shown)
{
    return shown.nClass == 5 ? COrlexViewer::tr("polygon %1").arg(shown.nId) : COrlexViewer::tr("line %1").arg(shown.nId);
}

} // namespace

namespace orlex_viewer_detail {

std::vector<std::uint64_t> selectedPlanObjects(const CPlanningLib& lib)
{
    std::vector<std::uint64_t> ids;
    for (int n = plan_ids::kFirstNumber; n <= plan_ids::kLastNumber; ++n)
        if (lib.isSelected(static_cast<std::uint64_t>(n)))
            ids.push_back(static_cast<std::uint64_t>(n));
    return ids;
}

std::vector<std::uint64_t> selectOnly(CPlanningLib& lib, std::uint64_t nId)
{
    std::vector<std::uint64_t> others;
    for (std::uint64_t n : selectedPlanObjects(lib)) {
        if (n == nId)
            continue;
        lib.selectPlanObject(n);
        others.push_back(n);
    }
    if (lib.isPlanObject(nId) >= 0 && !lib.isSelected(nId))
        lib.selectPlanObject(nId);
    return others;
}

void selectAgain(CPlanningLib& lib, const std::vector<std::uint64_t>& ids)
{
    for (std::uint64_t n : ids)
        if (lib.isPlanObject(n) >= 0 && !lib.isSelected(n))
            lib.selectPlanObject(n);
}

} // namespace orlex_viewer_detail

using orlex_viewer_detail::selectAgain;
using orlex_viewer_detail::selectOnly;
using orlex_viewer_detail::selectedPlanObjects;

// The default parameter file lives in this static library's resources.
static void initPlanningResources()
{
    Q_INIT_RESOURCE(planning);
}

// ---------------------------------------------------------------------------------------------
// The planning interface

void COrlexViewer::initPlanning(bool bMode)
{
    if (m_pPlanning)
        return;
    const QString strParams = platform::toNativePath(programDataPath() + QStringLiteral("planparams.ini"));
    if (!QFileInfo::exists(strParams)) {
        initPlanningResources();
        QDir().mkpath(QFileInfo(strParams).absolutePath());
        if (QFile::copy(QStringLiteral(":/planparams.ini"), strParams))
            QFile::setPermissions(strParams, QFileDevice::WriteUser | QFileDevice::ReadUser);
    }
    m_pPlanning = new CPlanningInterf(bMode ? 1 : 0);
    connect(m_pPlanning, &CPlanningInterf::sigPlanToVessel, this, &COrlexViewer::sigPlanToVessel);
    connect(m_pPlanning, &CPlanningInterf::sigPlanToMain, this, &COrlexViewer::slotPlanToMain);
    if (const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib()) {
        pLib->m_poProjection = CProjection::instance();
        pLib->setColor(0, m_highlightColor);
        pLib->setDispatcher(getDispatcher());
        // A line activated (by the station, by any road) may be the line of a pending edit, which
        // then ends; looked at once the library's request is done.
        connect(pLib.get(), &CPlanningLib::sigNotifyGUI, this, [this] { endPlanEditNoLongerOffered(); },
                Qt::QueuedConnection);
    }
}

void COrlexViewer::slotPlanToMain(QString strText)
{
    emit sigPlanToMain(strText);
}

// ---------------------------------------------------------------------------------------------
// Planning menu commands

void COrlexViewer::planningMenuAction(int nAction)
{
    if (!m_pPlanning)
        initPlanning(false);
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    if (!pLib)
        return;

    // The active line is not edited.
    const bool bGuarded = nAction == 3 || nAction == 5 || nAction == 9 || nAction == 12 || nAction == 29
                          || nAction == 30 || nAction == 31;
    if (bGuarded && !planLineEditable(*pLib, m_nSelectedLineId))
        return;

    auto reset = [this, &pLib] {
        m_nSelectedLineCount = 0;
        m_nSelectedPolygonCount = 0;
        pLib->resetSelections();
        m_nSelectedObjectId = 0;
    };
    auto publish = [this] { m_pPlanning->publishPlan(false, true); };
    auto share = [this] { m_pPlanning->schedulePlanShare(); };

    switch (nAction) {
    case 3: {
        const std::uint64_t nLine = m_nSelectedLineId;
        std::vector<float> points;
        QString strRuntime;
        pLib->getPoints(nLine, points, strRuntime);
        CEditObjDlg dialog(static_cast<int>(points.size() / 2));
        dialog.setPoints(points, false);
        if (!strRuntime.isEmpty())
            dialog.setRuntimeParams(strRuntime);
        const DialogObjects objects{planGeneration(), pLib->m_nActiveLine, {objectShown(*pLib, nLine)}};
        const bool bAccepted = CPrompter::current().execDialog(dialog) == QDialog::Accepted;
        // The runtime link's plan jobs and the station's line changes run in the dialog's loop: a
        // plan replaced meanwhile may have another line, or none, under that id, even one of the
        // same shape. Only the line shown is edited; the station's activation of another line, or
        // its end of the active line, leaves it as it was.
        const ObjectChange eChange = changeWhileOpen(*pLib, objects, planGeneration()).first;
        if (bAccepted && eChange != ObjectChange::None) {
            const ObjectShown& shown = objects.shown.front();
            const QString strWhat = shown.nClass == 5 ? tr("Polygon %1").arg(shown.nId) : tr("Line %1").arg(shown.nId);
            QString strWhy;
            switch (eChange) {
            case ObjectChange::PlanReplaced: strWhy = tr("the plan was replaced"); break;
            case ObjectChange::PlanCleared: strWhy = tr("the plan was cleared"); break;
            case ObjectChange::Deleted: strWhy = tr("it was deleted"); break;
            case ObjectChange::Points: strWhy = tr("its points were changed"); break;
            case ObjectChange::Runtime: strWhy = tr("its runtime parameters were changed"); break;
            default: strWhy = tr("it became the active line"); break;
            }
            LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("Edit object: ") << strWhat.toStdString() << LOG4CPLUS_TEXT(" changed while the dialog was open (")
                                                                        << strWhy.toStdString() << LOG4CPLUS_TEXT("); the edit is dropped"));
            emit sigSetStatusText(tr("%1 changed while it was edited: %2. The edit was not applied.").arg(strWhat, strWhy), 5000);
        } else if (bAccepted) {
            const QStringList& coordinates = dialog.coordinateList();
            const int nCount = coordinates.size() / 2;
            if (nCount >= 2) {
                QString strRequest = QStringLiteral("__editpoly__,");
                for (int j = 1; j <= nCount; ++j)
                    strRequest += QStringLiteral("x_row%1=%2&y_row%1=%3&")
                                      .arg(j)
                                      .arg(coordinates[2 * j - 1], coordinates[2 * j - 2]);
                const QString strParams = dialog.getRuntimeParams();
                if (!strParams.isEmpty()) {
                    qDebug().noquote() << strParams;
                    strRequest += QStringLiteral(",RT:") + strParams;
                }
                // The library edits its one selected object.
                selectOnly(*pLib, nLine);
                m_pPlanning->sendPlanningCommand(strRequest, 0);
            }
        }
        publish();
        reset();
        share();
        break;
    }
    case 5: {
        const bool bReset = m_pPlanning->lineCommand(5, 0);
        publish();
        if (bReset)
            reset();
        share();
        break;
    }
    case 6:
        m_pPlanning->activateLine(static_cast<int>(m_nSelectedObjectId), true);
        break;
    case 7:
        m_pPlanning->activateLine(-1, true);
        break;
    case 9:
    case 12: {
        // The dialog refuses values that make no line and stays open with them.
        CParallelsDlg dialog;
        if (nAction == 12)
            dialog.setFillPolygon();
        // The request acts on the library's selection: one changed while the dialog was open (a
        // plan replaced by the runtime link) is not what the operator chose, nor are objects of it
        // changed meanwhile.
        const std::vector<std::uint64_t> chosen = selectedPlanObjects(*pLib);
        const auto shownNow = [this, &pLib, &chosen] {
            DialogObjects objects{planGeneration(), pLib->m_nActiveLine, {}};
            for (const std::uint64_t n : chosen)
                objects.shown.push_back(objectShown(*pLib, n));
            return objects;
        };
        DialogObjects objects = shownNow();
        // The library's refusal shows the dialog again with what was typed, the field at fault
        // marked; the selection stays.
        const std::map<QString, QLineEdit*> fieldOf{{QStringLiteral("__parallels_meters_starboard__"), dialog.distStbd},
                                                    {QStringLiteral("__parallels_meters_port__"), dialog.distPort},
                                                    {QStringLiteral("__no_parallels_starboard__"), dialog.linesStbd},
                                                    {QStringLiteral("__no_parallels_port__"), dialog.linesPort},
                                                    {QStringLiteral("__fill_polygon_meters_starboard__"), dialog.distStbd},
                                                    {QStringLiteral("__fill_polygon_meters_port__"), dialog.distPort}};
        while (CPrompter::current().execDialog(dialog) == QDialog::Accepted) {
            const auto [eChange, pChanged] = changeWhileOpen(*pLib, objects, planGeneration());
            if (eChange != ObjectChange::None || selectedPlanObjects(*pLib) != chosen) {
                QString strWhy;
                const QString strWhat = pChanged ? shownName(*pChanged) : QString();
                switch (eChange) {
                case ObjectChange::PlanReplaced: strWhy = tr("the plan was replaced"); break;
                case ObjectChange::PlanCleared: strWhy = tr("the plan was cleared"); break;
                case ObjectChange::Deleted: strWhy = tr("%1 was deleted").arg(strWhat); break;
                case ObjectChange::Points:
                case ObjectChange::Runtime: strWhy = tr("%1 was changed").arg(strWhat); break;
                case ObjectChange::Activated: strWhy = tr("%1 became the active line").arg(strWhat); break;
                default: strWhy = tr("the selection changed"); break;
                }
                LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("Make Parallels: the objects selected changed while the dialog was open (")
                                                   << strWhy.toStdString() << LOG4CPLUS_TEXT("); nothing is made"));
                emit sigSetStatusText(tr("The objects selected changed while the dialog was open: %1. Nothing was made.").arg(strWhy), 5000);
                break;
            }
            const QString strReverse = dialog.cmbReverse->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            // The library reads the point form; the dialog took a distance with the desktop's mark too.
            const QString strStbd = pointDecimalText(dialog.distStbd->text());
            const QString strPort = pointDecimalText(dialog.distPort->text());
            QString strRequest;
            if (nAction == 9)
                strRequest = QStringLiteral("__makeParallels__,__parallels_meters_starboard__=%1&__parallels_meters_port__=%2&")
                                 .arg(strStbd, strPort)
                             + QStringLiteral("__no_parallels_starboard__=%1&__no_parallels_port__=%2&__reverse__=%3")
                                   .arg(dialog.linesStbd->text(), dialog.linesPort->text(), strReverse);
            else
                strRequest = QStringLiteral("__createFilledPolygon__,__fill_polygon_meters_starboard__=%1&__fill_polygon_meters_port__=%2&__reverse__=%3")
                                 .arg(strStbd, strPort, strReverse);
            QString strRefused;
            QList<QLineEdit*> faults;
            const QMetaObject::Connection refusals =
                connect(pLib.get(), &CPlanningLib::sigRefused, this, [&](const QString& strText, const QStringList& lstFields) {
                    strRefused = strText;
                    for (const QString& strField : lstFields)
                        if (const auto it = fieldOf.find(strField); it != fieldOf.end() && !faults.contains(it->second))
                            faults << it->second;
                });
            m_pPlanning->sendPlanningCommand(strRequest, 0);
            disconnect(refusals);
            if (strRefused.isEmpty()) {
                publish();
                reset();
                share();
                break;
            }
            dialog.showRefusal(strRefused, faults);
            // The refused request changed nothing.
            objects = shownNow();
        }
        break;
    }
    case 20: {
        // Another job replaces the plan (the working plan is saved over): changes that no job
        // file holds are asked about first.
        const QString strPlan = planContents(*pLib);
        if (!strPlan.isEmpty() && m_pPlanning->planChangedSinceJob()
            && !planMayGo(tr("Open Job"),
                          tr("The plan of %1 holds changes that are in no job file. Open another job in its place?").arg(strPlan)))
            break;
        const std::uint64_t nPlan = planGeneration();
        m_pPlanning->jobRequest(nAction, QString());
        // Cancelled or refused: the plan is the one before, nothing to end or save.
        if (planGeneration() == nPlan)
            break;
        endGesturesOfReplacedPlan(tr("the plan was replaced"));
        publish();
        break;
    }
    case 22:
    case 23: {
        const std::uint64_t nSaves = m_pPlanning->jobSaves();
        m_pPlanning->jobRequest(nAction, QString());
        // Cancelled or refused: nothing was saved, and nothing else is.
        if (m_pPlanning->jobSaves() != nSaves)
            publish();
        break;
    }
    case 26: {
        // Clearing destroys the plan (the working plan is saved empty at once): asked first.
        const QString strPlan = planContents(*pLib);
        const QString strJob = QFileInfo(m_pPlanning->currentJobFile()).fileName();
        if (!strPlan.isEmpty()
            && !planMayGo(tr("Clear Job"), tr("Clear the plan of %1? The working plan is saved empty at once.").arg(strPlan)))
            break;
        // What goes is what the plan holds now (a station's plan may have come meanwhile).
        const QString strCleared = planContents(*pLib);
        m_pPlanning->jobRequest(26, QString());
        publish();
        m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_HIDE_PLAN"));
        const QString strWhat = strCleared.isEmpty() ? tr("the plan held nothing") : tr("%1 removed").arg(strCleared);
        // An edit that waited on the plan ends: its word and the report are said in one line,
        // where neither covers the other.
        endGesturesOfReplacedPlan(tr("the plan was cleared"),
                                  strJob.isEmpty() ? tr("Job cleared: %1.").arg(strWhat) : tr("Job %1 cleared: %2.").arg(strJob, strWhat),
                                  kClearedStatusMs);
        break;
    }
    case 27: {
        QString strPath;
        if (m_pDataManager)
            if (COrlexGrid* pGrid = m_pDataManager->getActiveSurvey())
                strPath = pGrid->getPath();
        auto finish = [this, strPath] {
            if (!m_pPlanning)
                return;
            m_pPlanning->setSharePlan(true);
            if (!strPath.isEmpty()) {
                QString strFolder = strPath;
                strFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
                while (strFolder.endsWith(QLatin1Char('/')))
                    strFolder.chop(1);
                m_pPlanning->m_strShareFolder = strFolder.left(std::max(0, strFolder.lastIndexOf(QLatin1Char('/'))));
            } else {
                m_pPlanning->m_strShareFolder = QString::fromStdString(CSurveyData().getGridDataRoot());
            }
            m_pPlanning->publishPlan(false, false);
        };
        if (strPath.isEmpty()) {
            finish();
            break;
        }
        m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_OPEN_GRID,%1").arg(strPath));
        if (const auto& postProjectionFiles = CControllerLinks::current().postProjectionFiles)
            postProjectionFiles();
        // The stations get a second to open the grid; the GUI thread is not held meanwhile.
        QTimer::singleShot(kSaveWaitMs, this, finish);
        break;
    }
    case 28:
        m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_CLOSE_GRID"));
        m_pPlanning->sendToCorv(QStringLiteral("$PQQEL,CVN_HIDE_PLAN"));
        break;
    case 29:
    case 30:
    case 31:
        // The edit takes the next click: a new line or polygon asked for ends (and a half-drawn
        // one is dropped), so that the view picks again instead of drawing.
        if (m_bPlanMode && (m_nNewObjectKind == 0 || m_nNewObjectKind == 1))
            togglePlanMode(true, -1);
        if (nAction == 29)
            onMoveLine();
        else if (nAction == 30)
            onMovePoint();
        else
            onDeletePoint();
        break;
    case 32:
        m_pPlanning->jobRequest(24, QString());
        QTimer::singleShot(kSaveWaitMs, this, [this] {
            emit sigPlanToVessel(programDataPath() + QStringLiteral("/plans/_default.asciiplan"));
        });
        break;
    case 33:
        m_pPlanning->exportPlan();
        break;
    case 1:
    case 2: {
        m_nNewObjectKind = nAction == 1 ? 0 : 1;
        O::SetInteractionModeMessage message;
        message.ViewerId = viewerId();
        message.Confirmation = 1;
        message.InteractionMode = 3;
        send(message);
        toggleCalibMode(false);
        togglePlanMode(true, m_nNewObjectKind);
        break;
    }
    default: {
        m_nNewObjectKind = -1;
        bool bReset = false;
        if (nAction == 17 && pLib->isSelected(m_nSelectedLineId))
            deletePlanObject(m_nSelectedLineId);
        else
            bReset = m_pPlanning->lineCommand(nAction, 0);
        publish();
        toggleCalibMode(false);
        togglePlanMode(true, m_nNewObjectKind);
        if (nAction == 18)
            m_nSelectedPolygonCount = 0;
        else if (nAction == 17)
            m_nSelectedLineCount = 0;
        else if (nAction == 13 || nAction == 14) {
            m_nSelectedLineCount = 0;
            m_nSelectedPolygonCount = 0;
        }
        if (bReset)
            reset();
        share();
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Line move

void COrlexViewer::moveLine(double dX, double dY)
{
    if (!m_pPlanning)
        return;
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    if (!pLib)
        return;
    LineMoveBuffer& b = m_lineMove;
    switch (m_nEditState) {
    case 0:
        // The first pointer report: the drag starts here (the line was loaded with the move).
        b.dLastX = dX;
        b.dLastY = dY;
        m_nEditState = 1;
        break;
    case 1:
        for (std::size_t i = 0; i + 1 < b.working.size(); i += 2) {
            b.working[i] += static_cast<float>(dX - b.dLastX);
            b.working[i + 1] += static_cast<float>(dY - b.dLastY);
        }
        b.dLastX = dX;
        b.dLastY = dY;
        try {
            send(lineDrawing(m_nSelectedObjectId, b.working, b.working.size() / 2));
        } catch (const std::exception& e) {
            LOG4CPLUS_FATAL(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::moveLine(): Exception ") << e.what());
        }
        break;
    case 2:
        // A line that did not move stays as it is in the plan.
        if (b.working != b.initial) {
            deletePlanObject(m_nSelectedLineId);
            m_nSelectedLineCount = 0;
            sendEditedLine(b.working, m_nSelectedLineId);
            m_pPlanning->publishPlan(false, true);
            m_pPlanning->schedulePlanShare();
        }
        b.working.clear();
        b.initial.clear();
        m_bMoveLinePending = false;
        break;
    default:
        // Drawn back on its plan; a plan that replaced it was drawn by the library.
        try {
            if (m_nEditPlan == planGeneration())
                send(lineDrawing(m_nSelectedObjectId, b.initial, b.initial.size() / 2));
        } catch (const std::exception& e) {
            LOG4CPLUS_FATAL(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::moveLine(): Exception: ") << e.what());
        }
        b.working.clear();
        b.initial.clear();
        m_bMoveLinePending = false;
        setNotifyMouseMove(false);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Point move

void COrlexViewer::movePoint(double dX, double dY)
{
    if (!m_pPlanning)
        return;
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    if (!pLib)
        return;
    PointMoveBuffer& b = m_pointMove;
    switch (m_nEditState) {
    case -1: {
        b.working.clear();
        b.nLine = static_cast<int>(m_nSelectedLineId);
        b.copies.clear();
        QString strRuntime;
        pLib->getPoints(m_nSelectedLineId, b.working, strRuntime);
        b.initial = b.working;
        m_nEditState = 0;
        m_nSelectedPointId = 0;
        break;
    }
    case 0:
        if (b.nLine == -1)
            break;
        b.dLastX = dX;
        b.dLastY = dY;
        m_nEditState = 1;
        if (m_nSelectedPointId != kNoPoint) {
            b.nIndex = markerFloatIndex(m_nSelectedPointId, b.nLine, b.working.size());
            LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Move point at index ") << b.nIndex);
            // The drag starts at the vertex itself, so every move counts, the first too: the
            // vertex goes where the pointer is (before, the first move's distance was lost).
            const int k = b.nIndex;
            if (k >= 0 && static_cast<std::size_t>(k) + 2 <= b.working.size()) {
                b.dLastX = b.working[static_cast<std::size_t>(k)];
                b.dLastY = b.working[static_cast<std::size_t>(k) + 1];
                b.bFirstMoveSeen = true;
            }
            // Every copy of the vertex moves with it: a point held twice in turn, both ends of a
            // closed line.
            b.copies = vertexCopies(b.working, k);
        }
        break;
    case 1: {
        const int k = b.nIndex;
        if (k < 0 || static_cast<std::size_t>(k) + 2 > b.working.size()) {
            LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("Point selected outside of vector bounds"));
            b.bFirstMoveSeen = false;
            cancelMovePoint(static_cast<int>(b.initial.size() / 2), b.initial, b.working);
            break;
        }
        if (!b.bFirstMoveSeen) {
            b.bFirstMoveSeen = true;
        } else {
            b.working[static_cast<std::size_t>(k)] += static_cast<float>(dX - b.dLastX);
            b.working[static_cast<std::size_t>(k) + 1] += static_cast<float>(dY - b.dLastY);
        }
        for (const int nCopy : b.copies) {
            if (static_cast<std::size_t>(nCopy) + 2 > b.working.size())
                continue;
            b.working[static_cast<std::size_t>(nCopy)] = b.working[static_cast<std::size_t>(k)];
            b.working[static_cast<std::size_t>(nCopy) + 1] = b.working[static_cast<std::size_t>(k) + 1];
        }
        b.dLastX = dX;
        b.dLastY = dY;
        try {
            send(lineDrawing(m_nSelectedLineId, b.working, b.working.size() / 2));
        } catch (const std::exception& e) {
            LOG4CPLUS_FATAL(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::movePoint(): Exception ") << e.what());
        }
        break;
    }
    case 2:
        b.bFirstMoveSeen = false;
        m_nSelectedPointId = 0;
        deletePlanObject(static_cast<std::uint64_t>(b.nLine));
        m_nSelectedLineCount = 0;
        m_nSelectedLineId = 0;
        m_bMovePointPending = false;
        sendEditedLine(b.working, 0);
        b.working.clear();
        m_pPlanning->publishPlan(false, true);
        m_pPlanning->schedulePlanShare();
        break;
    default:
        b.bFirstMoveSeen = false;
        cancelMovePoint(static_cast<int>(b.initial.size() / 2), b.initial, b.working);
        break;
    }
}

void COrlexViewer::cancelMovePoint(int nVertexCount, std::vector<float>& initial, std::vector<float>& working)
{
    // A vertex being dragged had the pointer reported.
    if (m_nSelectedPointId != 0)
        setNotifyMouseMove(false);
    m_nSelectedPointId = 0;
    m_bMovePointPending = false;
    try {
        if (m_nEditPlan == planGeneration())
            send(lineDrawing(m_nSelectedLineId, initial, static_cast<std::size_t>(std::max(nVertexCount, 0))));
    } catch (const std::exception& e) {
        LOG4CPLUS_FATAL(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer::cancelMovePoint(): Exception: ") << e.what());
    }
    m_nSelectedLineId = 0;
    initial.clear();
    working.clear();
}

std::uint64_t COrlexViewer::editLineVertexAt(int nLine, const std::vector<float>& points, const PositionData& oPos,
                                             std::uint64_t nPicked) const
{
    const std::size_t nCount = points.size() / 2;
    if (nLine < plan_ids::kFirstNumber || nCount < 2 || nCount > static_cast<std::size_t>(plan_ids::kMaxVertices))
        return 0;
    // The box the server met the marker in: half the pick box each way round the click.
    auto boxSetting = [this](const char* szKey) {
        const auto it = m_viewerSettings.find(szKey);
        bool bOk = false;
        const double dPixels = it == m_viewerSettings.end() ? 0 : QString::fromStdString(it->second).toDouble(&bOk);
        return std::max(1.0, (bOk && dPixels > 0 ? dPixels : 10.0) / 2);
    };
    const double dPerPixel = viewMetresPerPixel();
    double dX = oPos.X;
    double dY = oPos.Y;
    double dReachX = boxSetting("scene.rayPick.size.x") * dPerPixel;
    double dReachY = boxSetting("scene.rayPick.size.y") * dPerPixel;
    if (!(dPerPixel > 0)) {
        // No scale yet: the vertex at the marker's own place, one the lines share.
        const std::shared_ptr<CPlanningLib> pLib = m_pPlanning ? m_pPlanning->getPlanningLib() : nullptr;
        const std::uint64_t nOther = orlex_menus::pickedPlanNumber(nPicked);
        std::vector<float> other;
        QString strRuntime;
        const int k = pLib && pLib->getPoints(nOther, other, strRuntime)
                          ? markerFloatIndex(nPicked, static_cast<int>(nOther), other.size())
                          : -1;
        if (k < 0)
            return 0;
        dX = other[static_cast<std::size_t>(k)];
        dY = other[static_cast<std::size_t>(k) + 1];
        dReachX = dReachY = 0;
    }
    std::uint64_t nFound = 0;
    double dBest = 0;
    for (std::size_t i = 0; i < nCount; ++i) {
        const double dDx = std::fabs(points[2 * i] - dX);
        const double dDy = std::fabs(points[2 * i + 1] - dY);
        if (dDx > dReachX || dDy > dReachY)
            continue;
        const double d = std::hypot(dDx, dDy);
        if (nFound == 0 || d < dBest) {
            nFound = vertexMarker(nLine, i, nCount);
            dBest = d;
        }
    }
    return nFound;
}

// ---------------------------------------------------------------------------------------------
// Point delete

void COrlexViewer::deletePoint(double, double)
{
    if (!m_pPlanning)
        return;
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    if (!pLib)
        return;
    PointDeleteBuffer& b = m_pointDelete;
    auto store = [this, &b] {
        deletePlanObject(static_cast<std::uint64_t>(b.nLine));
        m_nSelectedLineCount = 0;
        m_nSelectedLineId = 0;
        m_bDeletePointPending = false;
        sendEditedLine(b.working, 0);
        b.working.clear();
        m_pPlanning->publishPlan(false, true);
        m_pPlanning->schedulePlanShare();
    };
    switch (m_nEditState) {
    case -1: {
        b.working.clear();
        b.nLine = static_cast<int>(m_nSelectedLineId);
        std::vector<float> points;
        QString strRuntime;
        pLib->getPoints(m_nSelectedLineId, points, strRuntime);
        // A point held twice in turn is one vertex: it goes whole.
        if (distinctInTurn(points).size() > 2) {
            b.working = points;
            m_nEditState = 0;
            m_nSelectedPointId = 0;
        } else {
            m_bDeletePointPending = false;
            LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Cannot delete point from line with less than 3 points"));
            CPrompter::current().information(nullptr, QStringLiteral("Planning"),
                                             QStringLiteral("Cannot delete point from line with less than 3 points"));
        }
        break;
    }
    case 0: {
        if (b.nLine == -1)
            break;
        m_nEditState = 1;
        // Only a vertex of the line ends the request; a pick elsewhere leaves it pending.
        const int k = markerFloatIndex(m_nSelectedPointId, b.nLine, b.working.size());
        if (k < 0)
            break;
        LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Delete point at index ") << k);
        // The vertex goes with every copy of it in turn. The vertex that closes a closed line goes
        // from both ends, and the line closes at its next vertex.
        const std::vector<int> copies = vertexCopies(b.working, k);
        const bool bClosing = closedLine(b.working) && !copies.empty() && copies.front() == 0;
        std::vector<float> after;
        if (bClosing || k <= 999) {
            for (std::size_t i = 0; i + 1 < b.working.size(); i += 2)
                if (!std::binary_search(copies.begin(), copies.end(), static_cast<int>(i)))
                    after.insert(after.end(), {b.working[i], b.working[i + 1]});
            if (bClosing && after.size() >= 2)
                after.insert(after.end(), {after[0], after[1]});
        } else {
            after = b.working;
        }
        // A closed line stays closed, whichever of its vertices goes: one that would keep fewer
        // than three points is not made.
        if (closedLine(b.working) && !closedLine(after)) {
            m_nSelectedPointId = 0;
            sayWord(tr("%1 was refused: a closed line keeps at least three points.").arg(cancelPlanEdit()));
            break;
        }
        b.working = std::move(after);
        m_nEditState = 2;
        m_nSelectedPointId = 0;
        store();
        break;
    }
    case 2:
        m_nSelectedPointId = 0;
        store();
        break;
    default:
        m_nSelectedPointId = 0;
        m_bDeletePointPending = false;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Starting an edit

void COrlexViewer::onMoveLine()
{
    LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Move line"));
    if (!m_pPlanning || !m_pPlanning->getPlanningLib())
        return;
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    if (pLib->getNumSelected(1) != 1) {
        LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Move line: multiplie lines selected"));
        return;
    }
    // The line is loaded as the move starts, so a move ended before the pointer moved puts back
    // and keeps the line it had.
    LineMoveBuffer& b = m_lineMove;
    QString strRuntime;
    b.working.clear();
    pLib->getPoints(m_nSelectedLineId, b.working, strRuntime);
    if (b.working.size() < 4) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("Move line: line ") << m_nSelectedLineId << LOG4CPLUS_TEXT(" has no points"));
        b.working.clear();
        return;
    }
    b.initial = b.working;
    b.nLine = m_nSelectedLineId;
    setNotifyMouseMove(!m_bMoveLinePending);
    m_bMoveLinePending = true;
    m_nEditState = 0;
    m_nEditPlan = planGeneration();
}

void COrlexViewer::onMovePoint()
{
    LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Move point"));
    m_bMovePointPending = true;
    m_nEditState = -1;
    m_nEditPlan = planGeneration();
    movePoint(0, 0);
}

void COrlexViewer::onDeletePoint()
{
    LOG4CPLUS_DEBUG(viewerLogger(), LOG4CPLUS_TEXT("Delete point"));
    m_bDeletePointPending = true;
    m_nEditState = -1;
    m_nEditPlan = planGeneration();
    deletePoint(0, 0);
}

// ---------------------------------------------------------------------------------------------
// Storing lines and new objects

void COrlexViewer::sendEditedLine(std::vector<float>& points, std::uint64_t nId)
{
    if (!m_pPlanning || !m_pPlanning->getPlanningLib())
        return;
    std::vector<float> triples;
    triples.reserve(points.size() / 2 * 3);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        triples.push_back(points[i]);
        triples.push_back(points[i + 1]);
        triples.push_back(0.0f);
    }
    m_pPlanning->notePlanChange();
    m_pPlanning->getPlanningLib()->newDremmLine(triples, nId);
}

void COrlexViewer::deletePlanObject(std::uint64_t nId)
{
    if (!m_pPlanning || !m_pPlanning->getPlanningLib())
        return;
    CPlanningLib& lib = *m_pPlanning->getPlanningLib();
    // The library deletes its whole selection.
    const std::vector<std::uint64_t> others = selectOnly(lib, nId);
    if (lib.isSelected(nId))
        m_pPlanning->lineCommand(17, 0);
    selectAgain(lib, others);
}

void COrlexViewer::sendNewPlanObject(bool bActivate)
{
    if (!m_pPlanning)
        initPlanning(false);
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    std::vector<float> triples;
    for (const PositionData& p : m_planPoints) {
        triples.push_back(static_cast<float>(p.X));
        triples.push_back(static_cast<float>(p.Y));
        triples.push_back(0.0f);
    }
    // The library numbers new objects itself, within the plan-number range (id 0).
    if (pLib && (m_nNewObjectKind == 0 || m_nNewObjectKind == 1))
        m_pPlanning->notePlanChange();
    if (pLib && m_nNewObjectKind == 0) {
        pLib->newDremmLine(triples, 0);
        m_pPlanning->publishPlan(false, true);
    } else if (pLib && m_nNewObjectKind == 1) {
        pLib->newDremmPolygon(triples, 0);
        m_pPlanning->publishPlan(false, true);
    }
    if (bActivate)
        m_pPlanning->lineCommand(6, 0);
    m_pPlanning->schedulePlanShare();
    m_planPoints.clear();
}

// ---------------------------------------------------------------------------------------------
// The runtime link's plan calls

std::uint64_t COrlexViewer::editedPlanLine() const
{
    if (m_bMoveLinePending)
        return m_lineMove.nLine;
    const int nLine = m_bMovePointPending ? m_pointMove.nLine : m_bDeletePointPending ? m_pointDelete.nLine : -1;
    return nLine > 0 ? static_cast<std::uint64_t>(nLine) : 0;
}

bool COrlexViewer::endPlanEditNoLongerOffered()
{
    const std::uint64_t nLine = editedPlanLine();
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning ? m_pPlanning->getPlanningLib() : nullptr;
    // An edit of a plan replaced ends with that plan (endGesturesOfReplacedPlan).
    if (nLine == 0 || !pLib || m_nEditPlan != planGeneration())
        return false;
    // The menu offers the edit only on a line of the plan that is not the active line.
    QString strWhy;
    if (pLib->isPlanObject(nLine) != 0)
        strWhy = tr("the line is no longer in the plan");
    else if (!planLineEditable(*pLib, nLine))
        strWhy = tr("the line became the active line");
    if (strWhy.isEmpty())
        return false;
    const QString strEdit = cancelPlanEdit();
    sayWord(tr("%1 was ended: %2.").arg(strEdit, strWhy));
    return true;
}

QString COrlexViewer::activatePlanLine(int nLineId)
{
    if (!m_pPlanning || !m_pPlanning->getPlanningLib())
        return tr("there is no planning library");
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning->getPlanningLib();
    const auto done = [&pLib, nLineId] { return nLineId == -1 ? pLib->m_nActiveLine < 0 : pLib->m_nActiveLine == nLineId; };
    // A main station repeats its active line: the line already active (or none, for none) changes
    // nothing, and the operator's selection and an open menu or dialog stand.
    if (done())
        return QString();
    // The library activates the line it holds selected. The operator's selection is given back
    // once it has: the station's line is not selected by the station's doing, so the menus and a
    // Delete line or Delete lines chosen later act on the operator's objects alone.
    const std::vector<std::uint64_t> chosen = selectedPlanObjects(*pLib);
    pLib->resetSelections();
    if (nLineId != -1) {
        pLib->selectPlanObject(static_cast<std::uint64_t>(nLineId));
        m_pPlanning->lineCommand(6, 0);
    } else {
        m_pPlanning->lineCommand(7, 0);
    }
    for (const std::uint64_t n : selectedPlanObjects(*pLib))
        if (std::find(chosen.begin(), chosen.end(), n) == chosen.end())
            pLib->selectPlanObject(n);
    selectAgain(*pLib, chosen);
    // The library refuses an activation it cannot make (no such line) in its log alone.
    if (done())
        return QString();
    if (nLineId == -1)
        return tr("the planning library kept line %1 active").arg(pLib->m_nActiveLine);
    return pLib->isPlanObject(static_cast<std::uint64_t>(nLineId)) == 0 ? tr("the planning library did not activate line %1").arg(nLineId)
                                                                         : tr("the plan holds no line %1").arg(nLineId);
}

QString COrlexViewer::openPlanJob(QString strJobName)
{
    if (!m_pPlanning)
        initPlanning(false);
    if (strJobName.isEmpty()) {
        const QString strWhy = m_pPlanning->jobRequest(26, strJobName);
        endGesturesOfReplacedPlan(tr("the plan was cleared"));
        return strWhy;
    }
    m_pPlanning->jobRequest(26, QString());
    const QString strWhy = m_pPlanning->jobRequest(21, strJobName);
    endGesturesOfReplacedPlan(tr("the plan was replaced"));
    return strWhy;
}

void COrlexViewer::setLineHighlight(std::uint64_t nId, bool bHighlight, const QColor& oColor, int nWidth)
{
    const QColor& oUsed = bHighlight ? m_highlightColor : oColor;
    O::UpdateMaterialMessage message;
    message.Id = nId;
    message.Material.Override = false;
    message.Material.OverrideColor = true;
    message.Material.OverrideAlpha = true;
    message.Material.Material.DiffuseColor.R = static_cast<float>(oUsed.redF());
    message.Material.Material.DiffuseColor.G = static_cast<float>(oUsed.greenF());
    message.Material.Material.DiffuseColor.B = static_cast<float>(oUsed.blueF());
    message.Material.Material.DiffuseColor.A = 1.0f;
    message.Material.Material.LineWidth.set(static_cast<float>(bHighlight ? nWidth + 2 : nWidth));
    send(message);
}

void COrlexViewer::selectTvgplObjects(QString)
{
}

void COrlexViewer::setSelectTvgplPolygon(bool)
{
}
