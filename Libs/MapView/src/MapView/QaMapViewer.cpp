/*
 * Builds the map viewer's one page, a nested 2-D map window inside a stacked widget, and wires it
 * to the outside. Most of the window's signals are re-emitted as the viewer's own, and a few of
 * the viewer's signals are passed into the window. Every msgToFile line, whether the viewer's own
 * or relayed from the window, is also written to the map view's logger, with a type taken from the
 * line's level word. Selection, mode and status requests reach the window only when it exists.
 */
#include "MapView/QaMapViewer.h"

#include "QtAppFramework/QtLogger.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLayout>
#include <QStackedWidget>

namespace {

// The logger's message type of a trace line: by its level word.
unsigned lineType(const QString& strLine)
{
    // ERROR is tested before WARNING, so a line with both words gets 4; a line with neither, such
    // as one with " - OK : ", gets 1.
    if (strLine.contains(QLatin1String(" - ERROR ")))
        return 4;
    if (strLine.contains(QLatin1String(" - WARNING ")))
        return 2;
    return 1;
}

} // namespace

CQaMapViewer::CQaMapViewer(int nFirst, int nNestedId, CQtLogger** ppoLogger, int nMapViewId, QWidget* parent)
    : QWidget(parent), m_nFirst(nFirst), m_nNestedId(nNestedId), m_ppoLogger(ppoLogger), m_nMapViewId(nMapViewId)
{
    // The map windows' trace lines go to the map view's logger as well as to the QA log.
    connect(this, &CQaMapViewer::msgToFile, this, [this](const QString& strLine) {
        // Both the address and the logger it points to are checked on each line, so lines sent
        // before a logger is set are skipped here.
        if (m_ppoLogger && *m_ppoLogger)
            (*m_ppoLogger)->log(strLine, lineType(strLine));
    });
    // Built after the logging connection, so the two lines emitted while building already reach
    // the logger, and before the connections below, which need m_poMapView2D to be set.
    constrMainWidget();
    CQaMapView2D* poWin = m_poMapView2D;
    // Connections from this to poWin forward the viewer's signals into the window; connections
    // from poWin re-emit the window's signals under the viewer's names.
    connect(this, &CQaMapViewer::gridChanged, poWin, &CQaMapView2D::gridChanged);
    connect(poWin, &CQaMapView2D::viewChanged, this, &CQaMapViewer::onViewChanged2D);
    connect(poWin, &CQaMapView2D::lineToggledSig, this, &CQaMapViewer::lineToggledSig);
    connect(poWin, &CQaMapView2D::regionToFile, this, &CQaMapViewer::regionToFile);
    connect(poWin, &CQaMapView2D::fileToRegion, this, &CQaMapViewer::fileToRegion);
    connect(poWin, &CQaMapView2D::hereIsTheRubberband, this, &CQaMapViewer::hereIsTheRubberband);
    connect(this, &CQaMapViewer::rubberBandRequested, poWin, &CQaMapView2D::rubberBandRequested);
    // The window's log lines come out as the viewer's msgToFile, so they also pass through the
    // logger connection above.
    connect(poWin, &CQaMapView2D::msgToFile, this, &CQaMapViewer::msgToFile);
    connect(poWin, &CQaMapView2D::hereIsTvgplRubberband, this, &CQaMapViewer::hereIsTvgplRubberband);
    connect(poWin, &CQaMapView2D::corridorLine, this, &CQaMapViewer::corridorLine);
    connect(poWin, &CQaMapView2D::openAllFile, this, &CQaMapViewer::openAllFile);
    connect(poWin, &CQaMapView2D::openAllFileWithTimeSeries, this, &CQaMapViewer::openAllFileWithTimeSeries);
    connect(poWin, &CQaMapView2D::zoomTimeSeries, this, &CQaMapViewer::zoomTimeSeries);
    connect(this, &CQaMapViewer::timeSeriesActive, poWin, &CQaMapView2D::timeSeriesActive);
    // The window's enablePingDisplays1 surfaces under the name enablePingDisplays.
    connect(poWin, &CQaMapView2D::enablePingDisplays1, this, &CQaMapViewer::enablePingDisplays);
    connect(this, &CQaMapViewer::processingFinished, poWin, &CQaMapView2D::processingFinished);
    connect(poWin, &CQaMapView2D::changeColormap, this, &CQaMapViewer::changeColormap);
    connect(poWin, &CQaMapView2D::safetyCorrEnabled, this, &CQaMapViewer::safetyCorrEnabled);
    connect(poWin, &CQaMapView2D::startCalib, this, &CQaMapViewer::startCalib);
    connect(poWin, &CQaMapView2D::calibTriggered, this, &CQaMapViewer::calibTriggered);
    connect(poWin, &CQaMapView2D::measureDistance, this, &CQaMapViewer::measureDistance);
    connect(this, &CQaMapViewer::onNewProjection, poWin, &CQaMapView2D::onNewProjection);
    connect(this, &CQaMapViewer::doReloadSelectionSig, poWin, &CQaMapView2D::receiveReloadSig);
    connect(this, &CQaMapViewer::toggleLine, poWin, &CQaMapView2D::toggleLine);
    connect(poWin, &CQaMapView2D::sigSetStatusText, this, &CQaMapViewer::sigSetStatusText);
}

void CQaMapViewer::constrMainWidget()
{
    auto* poLayout = new QHBoxLayout(this);
    poLayout->setContentsMargins(0, 0, 0, 0);
    m_poStack = new QStackedWidget(this);
    m_poStack->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addWidget below gives it the stack as parent, so the stack owns
    // it.
    m_poMapView2D = new CQaMapView2D(m_nNestedId, m_ppoLogger, m_nMapViewId);
    // The nested window's own layout margins are zeroed too, when it has a layout, so the map
    // fills the page edge to edge.
    if (QLayout* poInner = m_poMapView2D->layout())
        poInner->setContentsMargins(0, 0, 0, 0);
    m_poStack->addWidget(m_poMapView2D);
    m_poMapView2D->log1(tr("CQaMapView2D constructed..."), 1);
    emit msgToFile(QStringLiteral("CQaMapViewer::constrMainWidget - OK : CQaMapView2D constructed"));
    emit msgToFile(QStringLiteral("CQaMapViewer::constrMainWidget - OK : CQaMapView3D constructed"));
    poLayout->addWidget(m_poStack);
}

void CQaMapViewer::updateStatus(QString strStatus, int nCurr, int nMax, bool bOn2D, bool)
{
    // Only the 2-D flag is looked at; the last argument is ignored.
    if (bOn2D && m_poMapView2D)
        m_poMapView2D->updateStatus(strStatus, nCurr, nMax);
}

// Always reports true and changes nothing.
bool CQaMapViewer::noAction()
{
    return true;
}

void CQaMapViewer::setProcessingMode(Qa::EProcMode eProcMode)
{
    emit msgToFile(QStringLiteral("CQaMapViewer::setProcessingMode - Init"));
    // Without a window the request is only logged as a warning, and the mode stays unset.
    if (!m_poMapView2D) {
        emit msgToFile(QStringLiteral("CQaMapViewer::setProcessingMode - WARNING : Couldn't set processing mode in "
                                      "2D mapView, m_poMapView2D not defined"));
        return;
    }
    emit msgToFile(QStringLiteral("CQaMapViewer::setProcessingMode - OK : Set processing mode in 2D mapView"));
    m_poMapView2D->setProcessingMode(eProcMode);
}

void CQaMapViewer::onActionSelectAll()
{
    if (m_poMapView2D)
        m_poMapView2D->onActionSelectAll();
}

void CQaMapViewer::onActionSelectApply()
{
    if (m_poMapView2D)
        m_poMapView2D->onActionSelectApply();
}

void CQaMapViewer::onActionSelectClear()
{
    if (m_poMapView2D)
        m_poMapView2D->onActionSelectClear();
}

void CQaMapViewer::onViewChanged2D(QRect area, QRect)
{
    // Only traces the area, whose output looks like "CQaMapViewer::onViewChanged2D 0 0 800 600";
    // the viewport is ignored.
    qDebug().noquote() << QStringLiteral("CQaMapViewer::onViewChanged2D %1 %2 %3 %4")
                              .arg(area.left())
                              .arg(area.top())
                              .arg(area.width())
                              .arg(area.height());
}

void CQaMapViewer::receiveReloadSelectionSig_fromMainW()
{
    emit doReloadSelectionSig();
}

void CQaMapViewer::toggleViews(bool bOn)
{
    // True is sent as 1 and false as 0.
    emit viewChanged(bOn ? 1 : 0);
}

void CQaMapViewer::handleMapViewerTabChanged(int)
{
    // Every tab index activates the 2-D window.
    if (m_poMapView2D)
        m_poMapView2D->activate();
}
