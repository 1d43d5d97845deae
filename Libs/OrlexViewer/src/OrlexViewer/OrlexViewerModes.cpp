// Interaction modes of the 3-D view: pointer read-out switches, measuring, planning, user
// objects, point selection and position pick, the key and mouse bindings and the mode label.
#include "OrlexViewer/OrlexViewer.h"

#include "OrlexViewer/OrlexViewerPrivate.h"
#include "OrlexViewer/PlanningInterf.h"

#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"
#include "PlanningLib.h"
#include "Projection/Projection.h"

#include <QDebug>

#include <algorithm>

namespace O = ::Tavrin::Dremm::Orlex;
using Dremm::Orlex::QtClient::objectIdAllocator;
using orlex_viewer_detail::viewerLogger;

namespace {

// How long the status line says that an edit ended or a drawing was dropped.
constexpr int kDroppedDrawingStatusMs = 8000;

O::KeyboardAction keyAction(const char* pAction, int nKeyCode, int nModifiers)
{
    O::KeyboardAction action;
    action.Action = pAction;
    action.KeyCode = nKeyCode;
    action.Modifiers = nModifiers;
    return action;
}

O::MouseAction mouseAction(const char* pAction, int nButtons, int nMouseEvent, int nModifiers)
{
    O::MouseAction action;
    action.Action = pAction;
    action.Buttons = nButtons;
    action.MouseEvent = nMouseEvent;
    action.Modifiers = nModifiers;
    return action;
}

O::Color rgba(float fR, float fG, float fB, float fA)
{
    O::Color color;
    color.R = fR;
    color.G = fG;
    color.B = fB;
    color.A = fA;
    return color;
}

// The one mode label of the process.
struct ModeLabel
{
    std::uint64_t nId = 0;
    bool bVisible = false;
    O::LabelStyle style;
    O::LabelData data;
    O::OverlayPosition position;
};

ModeLabel& modeLabel()
{
    static ModeLabel s_label;
    return s_label;
}

QString modeText(int nMode)
{
    switch (nMode) {
    case 0:
        return QStringLiteral("Planning");
    case 1:
        return QStringLiteral("Calibrate");
    case 2:
        return QStringLiteral("Measuring");
    case 3:
        return QStringLiteral("Objects");
    case 4:
        return QStringLiteral("");
    default:
        return QString();
    }
}

// The label's style as it is sent: smaller text on a black background.
O::LabelStyle sentStyle(const O::LabelStyle& style)
{
    O::LabelStyle sent = style;
    sent.TextSize = 15.0;
    sent.BackgroundColor = rgba(0, 0, 0, 1);
    sent.EnableBackground = true;
    return sent;
}

} // namespace

void COrlexViewer::sendInteractionMode(int nMode)
{
    O::SetInteractionModeMessage message;
    message.ViewerId = viewerId();
    message.Confirmation = 1;
    message.InteractionMode = nMode;
    send(message);
    m_nInteractionMode = nMode;
}

void COrlexViewer::setNotifyMouseMove(bool bOn)
{
    // A mode that no longer needs the pointer leaves the reports to the read-outs switched on.
    bOn = bOn || m_bPositionUnderCursor || m_bDepthUnderCursor;
    m_viewerSettings["NotifyMouseMove"] = bOn ? "true" : "false";
    sendViewerSettings();
}

void COrlexViewer::sendCursor(const char* pCursor)
{
    O::SetCursorMessage cursor;
    cursor.ViewerId = viewerId();
    cursor.Confirmation = 1;
    cursor.Cursor = pCursor;
    send(cursor);
    m_strCursor = pCursor;
}

void COrlexViewer::dropGestures(bool bEndRegion, const QString& strWhy)
{
    // Whether a dropped gesture had the pointer reported.
    bool bFollowed = m_bZoomRectActive || m_bMeasuring;

    if (m_nZoomRectId != 0 || m_bZoomRectActive) {
        destroyOwnObject(m_nZoomRectId);
        m_bZoomRectActive = false;
        m_bZoomRectStarted = false;
        m_bZoomRectPressed = false;
    }
    // Point selection keeps its region while its button is checked.
    if (bEndRegion && m_bZoomToRegion && !(m_bPointSelection && !m_b3D)) {
        m_bZoomToRegion = false;
        sendCursor("Default");
    }

    bFollowed = bFollowed || m_bMoveLinePending || (m_bMovePointPending && m_nSelectedPointId != 0);
    if (const QString strEdit = cancelPlanEdit(); !strEdit.isEmpty()) {
        const QString strEnded = tr("%1 was ended, the line is as the plan has it.").arg(strEdit);
        sayWord(strWhy.isEmpty() ? strEnded : tr("%1: %2").arg(strWhy, strEnded));
    }

    // Requests that waited for the next pick on a user object, and a point or marker to place.
    m_bDeleteUserObjPending = false;
    m_bEditUserObjPending = false;
    if (m_nNewObjectKind == 2 || m_nNewObjectKind == 20)
        m_nNewObjectKind = -1;

    // An open measurement: its dragged label goes.
    if (m_bMeasuring) {
        destroyOwnObject(m_nMeasureLabelId);
        m_bMeasuring = false;
    }
    // The server's gesture under way is no longer awaited, nor the answer to a press made before.
    if (m_nGestureLineId != 0) {
        // A line or polygon half drawn is lost with its points: the operator hears of it.
        if (drawingNewObject())
            sayWord(tr("The %1 being drawn was dropped.").arg(drawnObjectName()));
        dropDrawingGesture();
    }
    m_bPressOfModeLeft = m_bPressUnanswered;
    if (bFollowed)
        setNotifyMouseMove(false);
}

QString COrlexViewer::cancelPlanEdit()
{
    QString strEdit;
    if (m_bMoveLinePending) {
        strEdit = tr("Move line");
        m_nEditState = 3;
        moveLine(0, 0);
    } else if (m_bMovePointPending) {
        strEdit = tr("Move point");
        m_nEditState = 3;
        movePoint(0, 0);
    } else if (m_bDeletePointPending) {
        strEdit = tr("Delete point");
        m_nEditState = 3;
        deletePoint(0, 0);
    }
    m_bMoveLinePending = false;
    m_bMovePointPending = false;
    m_bDeletePointPending = false;
    // The edit's line is left unselected: a later request on the selection (Delete lines) would
    // take it unseen.
    const std::shared_ptr<CPlanningLib> pLib = m_pPlanning ? m_pPlanning->getPlanningLib() : nullptr;
    if (strEdit.isEmpty() || !pLib)
        return strEdit;
    for (const std::uint64_t n : orlex_viewer_detail::selectedPlanObjects(*pLib)) {
        if (pLib->isPlanObject(n) != 0)
            continue;
        pLib->selectPlanObject(n);
        if (m_nSelectedObjectId == n)
            m_nSelectedObjectId = 0;
    }
    m_nSelectedLineCount = 0;
    m_nSelectedLineId = 0;
    return strEdit;
}

bool COrlexViewer::drawingNewObject() const
{
    return m_nGestureLineId != 0 && m_nInteractionMode == 3 && (m_bPlanMode || m_bUserMode)
           && (m_nNewObjectKind == 0 || m_nNewObjectKind == 1);
}

QString COrlexViewer::drawnObjectName() const
{
    return m_bPlanMode ? (m_nNewObjectKind == 0 ? tr("plan line") : tr("plan polygon"))
                       : (m_nNewObjectKind == 0 ? tr("line") : tr("polygon"));
}

void COrlexViewer::dropDrawingGesture()
{
    m_dropped = DroppedGesture{m_nGestureLineId, m_nGestureLineId == m_nMeasureObjectId, false};
    m_nGestureLineId = 0;
    resumeCameraAfterDrawing();
}

void COrlexViewer::noteGestureProjection()
{
    const CProjection* pProjection = CProjection::instance();
    m_strGestureSourceCrs = pProjection ? pProjection->sourceCrs() : std::string();
    m_strGestureTargetCrs = pProjection ? pProjection->targetCrs() : std::string();
}

void COrlexViewer::endGesturesOfOtherProjection(const QString& strPath, bool bOtherForPlan)
{
    // The edit's copy of the line and a plan line's points drawn so far are numbers of the plan's
    // projection, which the plan is converted from; a user object's points drawn so far, of the
    // view's projection when the drawing began. Stored, they would lie far from where they were
    // meant, so they end here: the operator starts them again on the converted plan.
    const bool bEdit = (m_bMoveLinePending || m_bMovePointPending || m_bDeletePointPending) && bOtherForPlan;
    const bool bDrawing = drawingNewObject()
                          && (m_bPlanMode ? bOtherForPlan
                                          : !projectionFileMatches(strPath.toStdString(), m_strGestureSourceCrs, m_strGestureTargetCrs));
    if (bEdit) {
        const QString strEdit = cancelPlanEdit();
        sayWord(tr("The projection changed: %1 was ended, the line is as the plan has it.").arg(strEdit));
    }
    if (bDrawing) {
        sayWord(tr("The projection changed: the %1 being drawn was dropped.").arg(drawnObjectName()));
        dropDrawingGesture();
        // The server drops its drawing with the mode; the next click begins a new one.
        const int nMode = m_nInteractionMode;
        sendInteractionMode(1);
        sendInteractionMode(nMode);
    }
}

std::uint64_t COrlexViewer::planGeneration() const
{
    return m_pPlanning ? m_pPlanning->planGeneration() : 0;
}

bool COrlexViewer::endGesturesOfReplacedPlan(const QString& strWhy, const QString& strReport, int nReportMs)
{
    // The edit's copy of the line and the points drawn so far are the old plan's: stored in the
    // new one they would write the old line over a line of that number, or add it.
    const std::uint64_t nPlan = planGeneration();
    const bool bEdit = (m_bMoveLinePending || m_bMovePointPending || m_bDeletePointPending) && m_nEditPlan != nPlan;
    const bool bDrawing = m_bPlanMode && drawingNewObject() && m_nGesturePlan != nPlan;
    QStringList words;
    if (bEdit) {
        // The library drew the new plan: the old line is not drawn back (cancelMovePoint, moveLine).
        const QString strEdit = cancelPlanEdit();
        words << tr("%1 was ended: %2.").arg(strEdit, strWhy);
    }
    if (bDrawing) {
        words << tr("The %1 being drawn was dropped: %2.").arg(drawnObjectName(), strWhy);
        dropDrawingGesture();
        // The drawing ends with its request: the view picks again in planning, as before the
        // request (the server drops its drawing with the mode), and no later click draws into the
        // new plan.
        togglePlanMode(true, -1);
    }
    if (words.isEmpty()) {
        if (!strReport.isEmpty())
            emit sigSetStatusText(strReport, nReportMs);
        return false;
    }
    if (!strReport.isEmpty())
        words.prepend(strReport);
    sayWord(words.join(QLatin1Char(' ')), std::max(nReportMs, kDroppedDrawingStatusMs));
    return true;
}

void COrlexViewer::sayWord(const QString& strText, int nMs)
{
    if (nMs <= 0)
        nMs = kDroppedDrawingStatusMs;
    if (m_heldWords) {
        m_heldWords->append(strText);
        return;
    }
    m_strStandingWord = strText;
    m_nStandingWordMs = nMs;
    m_oStandingWord.start();
    emit sigSetStatusText(strText, nMs);
}

void COrlexViewer::sayProgress(const QString& strText, int nMs)
{
    emit sigSetStatusText(strText, nMs);
    // A word still standing is said again after it, for the time it has left.
    const qint64 nLeftMs = m_strStandingWord.isEmpty() || !m_oStandingWord.isValid()
                               ? 0
                               : m_nStandingWordMs - m_oStandingWord.elapsed();
    if (nLeftMs > 0)
        emit sigSetStatusText(m_strStandingWord, static_cast<int>(nLeftMs));
}

void COrlexViewer::destroyOwnObject(std::uint64_t& nId)
{
    if (nId == 0)
        return;
    O::DestroyObjectMessage message;
    message.Id = nId;
    send(message);
    try {
        objectIdAllocator()->release(nId);
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(viewerLogger(), LOG4CPLUS_TEXT("COrlexViewer - WARNING id ")
                                           << nId << LOG4CPLUS_TEXT(" not released: ") << e.what());
    }
    nId = 0;
}

// ---------------------------------------------------------------------------------------------
// Read-out switches and modes

void COrlexViewer::enablePositionUnderCursor(bool bOn)
{
    m_bPositionUnderCursor = bOn;
    setNotifyMouseMove(m_bPositionUnderCursor || m_bDepthUnderCursor);
}

void COrlexViewer::enableDepthUnderCursor(bool bOn)
{
    m_bDepthUnderCursor = bOn;
    setNotifyMouseMove(m_bPositionUnderCursor || m_bDepthUnderCursor);
}

void COrlexViewer::toggleMeasDist(bool bOn)
{
    dropGestures();
    m_bMeasActive = bOn;
    qDebug() << "COrlexViewer::toggleMeasDist state is " << m_bMeasActive;
    if (!bOn) {
        // The measured lines are the server's own objects; the labels are ours.
        destroyMeasuredLines();
        destroyOwnObject(m_nMeasureResultLabelId);
        destroyOwnObject(m_nMeasureLabelId);
    }
    sendInteractionMode(bOn ? 2 : 1);
    updateModeLabel(bOn, 2);
}

void COrlexViewer::destroyMeasuredLines()
{
    if (m_nMeasureObjectId != 0 && std::find(m_measuredLineIds.begin(), m_measuredLineIds.end(), m_nMeasureObjectId) == m_measuredLineIds.end())
        m_measuredLineIds.push_back(m_nMeasureObjectId);
    m_nMeasureObjectId = 0;
    for (const std::uint64_t nId : m_measuredLineIds) {
        O::DestroyObjectMessage message;
        message.Id = nId;
        send(message);
    }
    m_measuredLineIds.clear();
}

void COrlexViewer::togglePlanMode(bool bOn, int nKind)
{
    dropGestures();
    m_nNewObjectKind = nKind;
    m_bPlanMode = bOn;
    if (bOn && !m_pPlanning)
        initPlanning(false);
    if (!bOn) {
        m_nSelectedLineCount = 0;
        m_nSelectedPolygonCount = 0;
        // The library's selection goes with the counts, or the next menu offers line entries.
        if (const std::shared_ptr<CPlanningLib> pLib = m_pPlanning ? m_pPlanning->getPlanningLib() : nullptr)
            pLib->resetSelections();
    }
    sendInteractionMode(bOn && nKind != -1 ? 3 : 1);
    updateModeLabel(bOn, 0);
}

void COrlexViewer::toggleUserMode(bool bOn, int nKind)
{
    dropGestures();
    initObjects();
    m_bUserMode = bOn;
    sendInteractionMode(bOn && nKind != -1 ? 3 : 1);
    updateModeLabel(bOn, 3);
}

QString COrlexViewer::heldMode() const
{
    if (m_bPlanMode)
        return modeText(0);
    if (m_bCalibMode)
        return modeText(1);
    if (m_bMeasActive)
        return modeText(2);
    if (m_bUserMode)
        return modeText(3);
    return QString();
}

void COrlexViewer::togglePositionSelect(bool bOn)
{
    sendInteractionMode(bOn ? 1 : 0);
    m_bPositionSelect = bOn;
}

void COrlexViewer::togglePointSelection(bool bOn)
{
    m_bPointSelection = bOn;
    // The region (and with it any other mode's gesture) starts or ends there.
    if (!m_b3D)
        toggleZoomToRegion(bOn);
    else
        dropGestures();
    if (bOn) {
        showLayer(QStringLiteral("SelectedPoints"));
    } else {
        hideLayer(QStringLiteral("SelectedPoints"));
        showLayer(QStringLiteral("Grids"));
        // The buffer is gone for good: the server lets go of it too.
        dropPendingPoints();
        destroyOwnObject(m_nPointBufferId);
        m_selectedPoints.clear();
        m_nSelectedValues = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing of new objects

void COrlexViewer::newTVGPLLine(bool)
{
    m_nNewObjectKind = 0;
    sendInteractionMode(2);
    if (m_nDrawLineId != 0 && !m_bCalibMode) {
        O::DestroyObjectMessage message;
        message.Id = m_nDrawLineId;
        send(message);
        m_nDrawLineId = 0;
    }
}

void COrlexViewer::newUserLine(bool)
{
    m_nNewObjectKind = 0;
    sendInteractionMode(3);
    if (m_nDrawLineId != 0) {
        O::DestroyObjectMessage message;
        message.Id = m_nDrawLineId;
        send(message);
        m_nDrawLineId = 0;
    }
}

void COrlexViewer::newUserPolygon(bool)
{
    m_nNewObjectKind = 1;
    sendInteractionMode(3);
    if (m_nDrawLineId != 0) {
        O::DestroyObjectMessage message;
        message.Id = m_nDrawLineId;
        send(message);
        m_nDrawLineId = 0;
    }
}

void COrlexViewer::newUserPoint(bool)
{
    m_nNewObjectKind = 2;
}

void COrlexViewer::newMarker(bool)
{
    m_nNewObjectKind = 20;
}

// ---------------------------------------------------------------------------------------------
// Bindings and the mode label

void COrlexViewer::setInteractionActions(bool b3D)
{
    O::SetInteractionActionsMessage message;
    message.ViewerId = viewerId();
    message.Confirmation = 1;
    message.InteractionMode = 1;

    std::vector<O::KeyboardAction> keys{keyAction("ZoomIn", 24, 2),     keyAction("ZoomOut", 26, 2),
                                        keyAction("PanLeft", 23, 1),    keyAction("PanRight", 25, 1),
                                        keyAction("PanUp", 24, 1),      keyAction("PanDown", 26, 1),
                                        keyAction("RotateLeft", 23, 2), keyAction("RotateRight", 25, 2)};
    if (b3D) {
        keys.push_back(keyAction("RotateLeft", 23, 0));
        keys.push_back(keyAction("RotateRight", 25, 0));
        keys.push_back(keyAction("RotateUp", 24, 0));
        keys.push_back(keyAction("RotateDown", 26, 0));
    }
    std::vector<O::MouseAction> mouse{mouseAction("Pan", 1, 2, 0)};
    if (b3D) {
        mouse.push_back(mouseAction("Zoom", 1, 2, 2));
        mouse.push_back(mouseAction("Zoom", 4, 2, 0));
    }
    mouse.push_back(mouseAction("WheelZoom", 0, 4, 0));
    if (b3D) {
        mouse.push_back(mouseAction("Rotate", 1, 2, 1));
        mouse.push_back(mouseAction("Rotate", 2, 2, 0));
    }
    message.MouseActions.set(std::move(mouse));
    message.KeyboardActions.set(std::move(keys));
    send(message);
}

void COrlexViewer::updateModeLabel(bool bOn, int nMode)
{
    const QString strText = modeText(nMode);
    ModeLabel& label = modeLabel();
    const double dY = m_pHostWindow ? m_pHostWindow->height() - 80 : -80;
    if (label.nId == 0) {
        label.nId = objectIdAllocator()->allocate();
        label.data.Text = strText.toStdString();
        label.style.TextColor = rgba(190.0f / 255.0f, 190.0f / 255.0f, 190.0f / 255.0f, 1.0f);
        label.style.OutlineColor = rgba(0, 0, 0, 1);
        label.style.AnchorPosition = 8;
        label.position.X = 0;
        label.position.Y = dY;
        // A mode switched off is not announced.
        label.bVisible = bOn;
        createModeLabel();
        return;
    }
    setObjectVisibility(label.nId, bOn);
    label.bVisible = bOn;
    if (!bOn)
        return;
    label.data.Text = strText.toStdString();
    placeModeLabel();
}

void COrlexViewer::createModeLabel()
{
    const ModeLabel& label = modeLabel();
    O::CreateOverlayLabelMessage message;
    message.Id = label.nId;
    message.Visible = label.bVisible;
    message.OverlayData = label.position;
    message.LabelStyle = sentStyle(label.style);
    message.LabelData = label.data;
    send(message);
}

bool COrlexViewer::releaseModeLabel()
{
    ModeLabel& label = modeLabel();
    if (label.nId == 0)
        return false;
    destroyOwnObject(label.nId);
    return true;
}

void COrlexViewer::remakeModeLabel()
{
    ModeLabel& label = modeLabel();
    if (label.nId != 0)
        return;
    label.nId = objectIdAllocator()->allocate();
    label.position.Y = m_pHostWindow ? m_pHostWindow->height() - 80 : -80;
    createModeLabel();
}

void COrlexViewer::placeModeLabel()
{
    ModeLabel& label = modeLabel();
    if (label.nId == 0)
        return;
    label.data.ShowAnchor = false;
    label.position.X = 0;
    label.position.Y = m_pHostWindow ? m_pHostWindow->height() - 80 : -80;
    O::UpdateOverlayLabelMessage message;
    message.Id = label.nId;
    message.OverlayData = label.position;
    message.LabelStyle = sentStyle(label.style);
    message.LabelData = label.data;
    send(message);
}

void COrlexViewer::sizeChanged(const QSize&)
{
    if (m_nLoggingLabelId != 0)
        setLoggingState(m_bLoggingOn);
}
