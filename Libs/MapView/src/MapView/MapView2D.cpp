/*
 * Connects the map pane to the viewer controller, which it obtains by name from
 * COrlexViewer::instance. The constructor builds the actions, then the tool bar, then hides the QA
 * selection items. The controller's window is only embedded at the first show. The setters forward
 * to the controller in two ways. Most look the controller up again on every call. The graticule
 * setters use m_poViewer, which embedViewer fills, so they do nothing before the pane has been
 * shown once.
 */
#include "MapView/MapView2D.h"

#include "OrlexViewer/OrlexViewer.h"
#include "platform/debug_output.h"

#include <QAction>
#include <QDebug>
#include <QFrame>
#include <QKeySequence>
#include <QResizeEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Every controller lookup in this file uses this one name.
const char* const s_szViewerName = "dremm";

// May return null; every caller checks the result before use.
COrlexViewer* viewer()
{
    return COrlexViewer::instance(QLatin1String(s_szViewerName));
}

} // namespace

CMapView2D::CMapView2D(int nViewId, QWidget* parent) : CMapViewPane(parent), m_nViewId(nViewId)
{
    // The order matters. createToolBars puts the actions created here on the bar. The separators
    // that hideQaSelectionActions hides only exist once the tool bar has been built.
    createActions();
    createToolBars();
    hideQaSelectionActions();
}

void CMapView2D::showEvent(QShowEvent* poEvent)
{
    CMapViewPane::showEvent(poEvent);
    // The viewer's window goes into the frame once the view sits in its shown window: a native
    // window made while the view is still parentless stays a top-level window of its own.
    if (m_bEmbedPending) {
        // The flag is cleared before embedding, so later shows never embed again. A controller
        // that was null at the first show is not looked up again here.
        m_bEmbedPending = false;
        embedViewer();
        if (m_poViewer)
            connect(m_poViewer, &COrlexViewer::measureDistance, this, &CMapView2D::measureDistance);
    }
}

CMapView2D::~CMapView2D()
{
    platform::outputDebugString(QStringLiteral("CMapView2D::~CMapView2D"));
    // Runs on every pane destruction, whatever the view id, and names no instance.
    COrlexViewer::destroyInstance();
}

void CMapView2D::embedViewer()
{
    qDebug() << "before orlex";
    m_poViewer = viewer();
    qDebug() << "after orlex";
    if (!m_poViewer)
        return;
    // The layout with zero margins lets the viewer window fill the whole frame. Both the frame and
    // the layout go to the controller, which places its window inside.
    auto* poLayout = new QVBoxLayout(frame());
    poLayout->setContentsMargins(0, 0, 0, 0);
    m_poViewer->setViewerParent(frame(), poLayout);
    // The controller's startCalib, selectedPolygon and key signals are routed to this pane.
    // startCalib is forwarded signal to signal with the same arguments.
    connect(m_poViewer, &COrlexViewer::startCalib, this, &CMapView2D::startCalib);
    connect(m_poViewer, &COrlexViewer::selectedPolygon, this, &CMapView2D::getPointsFromGrid);
    connect(m_poViewer, &COrlexViewer::viewerKeyPressed, this, &CMapView2D::onViewerKeyPressed);
    // The controller's notes (a position saved, a grid loaded) go to the status line.
    connect(m_poViewer, &COrlexViewer::sigSetStatusText, this, QOverload<QString, int>::of(&CMapView2D::sigSetStatusText));
}

void CMapView2D::onViewerKeyPressed(const QKeySequence& oKey)
{
    // The shortcuts of the tool bar's actions, as they work while the main window has the focus.
    for (QAction* poAction : toolBar()->actions()) {
        // Disabled and hidden actions are passed over. If two actions share a key, the first in
        // tool-bar order is triggered and the search stops there.
        if (poAction->isEnabled() && poAction->isVisible() && poAction->shortcuts().contains(oKey)) {
            poAction->trigger();
            return;
        }
    }
}

// Deliberately empty: key presses are not passed to CMapViewPane, so they do not propagate
// further.
void CMapView2D::keyPressEvent(QKeyEvent*)
{
}

void CMapView2D::resizeEvent(QResizeEvent* poEvent)
{
    CMapViewPane::resizeEvent(poEvent);
    // Uses the new size carried by the event, or the current widget size when no event is given.
    if (COrlexViewer* poViewer = viewer())
        poViewer->sizeChanged(poEvent ? poEvent->size() : size());
}

void CMapView2D::toggleFollowShip(bool bFollow)
{
    // setChecked emits toggled only when the state actually changes; onActionFollowShip then
    // records the state and tells the controller.
    if (m_poActionFollowShip)
        m_poActionFollowShip->setChecked(bFollow);
}

void CMapView2D::onActionFollowShip(bool isChecked)
{
    // m_bFollowShip is updated even when no controller exists, so isFollowingShip reflects the
    // action state.
    m_bFollowShip = isChecked;
    if (COrlexViewer* poViewer = viewer())
        poViewer->moveToVessel(m_bFollowShip, isChecked ? 1 : 2);
}

void CMapView2D::onGridChanged()
{
}

void CMapView2D::onNewProjection(QString strProjFile)
{
    qDebug().noquote() << QStringLiteral("CMapView2D::onNewProjection ") + strProjFile;
    if (COrlexViewer* poViewer = viewer())
        poViewer->updateProj(strProjFile);
}

void CMapView2D::setGraticuleColor(const QColor& oColour)
{
    // The graticule setters go through m_poViewer, so calls made before the first show are
    // dropped.
    if (m_poViewer)
        m_poViewer->setGraticuleColor(oColour);
}

void CMapView2D::setGraticuleVisibility(bool isVisible)
{
    if (m_poViewer)
        m_poViewer->setGraticuleVisibility(isVisible);
}

void CMapView2D::setGraticuleFormat(int nFormat)
{
    if (m_poViewer)
        m_poViewer->setGraticuleFormat(nFormat);
}

void CMapView2D::set2DBackgroundColor(QColor oColour)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->set2DBackgroundColor(oColour);
}

void CMapView2D::setS57MapVisibility(bool isVisible)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setS57MapVisibility(isVisible);
}

void CMapView2D::setDepthTailVisibility(bool isVisible)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setDepthTailVisibility(isVisible ? 2 : 0, !isVisible);
}

void CMapView2D::setDepthTailPntSize(int nSize)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setDepthTailPntSize(nSize);
}

void CMapView2D::setDepthTailCount(int nCount)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setDepthTailCount(nCount);
}

void CMapView2D::setCogVectorVisLen(bool isVisible, int nLen, int nOp)
{
    // Any nonzero nOp becomes true; per the declaration, 0 selects visibility and 1 selects
    // length.
    if (COrlexViewer* poViewer = viewer())
        poViewer->setCogVectorVisLen(isVisible, nLen, nOp != 0);
}

void CMapView2D::setCogVectorColor(QColor oColour)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setCogVectorColor(oColour);
}

void CMapView2D::setShipColor(QColor oColour)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setShipColor(oColour);
}

void CMapView2D::setShowTrack(bool bShow)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setShowTrack(bShow);
}

void CMapView2D::setRealtimeTrackColor(QColor oColour)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setRealtimeTrackColor(oColour);
}

void CMapView2D::setLoggingLabelVisibility(bool isVisible)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setLoggingLabelVisibility(isVisible);
}

void CMapView2D::setLightDirection(int nDir)
{
    // Logged before the controller check, so the request appears in the log even when no
    // controller exists.
    qDebug().noquote() << QStringLiteral("Setting light dir to %1").arg(nDir);
    if (COrlexViewer* poViewer = viewer())
        poViewer->setLightDirection(nDir);
}

void CMapView2D::setPlanVisibility(bool bVisible)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setPlanVisibility(bVisible);
}

void CMapView2D::setPlanColor(int nType, QColor oColour)
{
    if (COrlexViewer* poViewer = viewer())
        poViewer->setPlanColor(nType, oColour);
}
