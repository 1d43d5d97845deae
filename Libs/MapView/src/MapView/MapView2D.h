// The content of the map pane: hands its frame to the 3-D view controller, which embeds the
// viewer server's window there, fills the pane's tool bar and turns its actions into controller
// operations.
#pragma once

#include "MapView/MapViewPane.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class COrlexViewer;
class QAction;
namespace Tavrin::Dremm::Orlex {
struct PositionData;
}
class QActionGroup;
class QKeySequence;
class QMenu;
class QToolButton;

// One ping of a water-column file.
struct CWcdPingRecord {
    int nFirst = 0;
    int nSecond = 0;
    float fValue = 0.0f;
    QByteArray baSampleRef; // 16 bytes
    int nThird = 0;
    float fFurther1 = 0.0f;
    float fFurther2 = 0.0f;
    QList<int> lstA, lstB, lstC;
};

// The per-key entries kept in m_mapWcd, each holding its ping records in lstPings.
struct CWcdFileEntry {
    QString strText;
    QList<int> lstValues;
    int nCount = 0;
    QList<CWcdPingRecord> lstPings;
};

// The split-line sentence for a position in degrees.
QString splitSurveyLineSentence(double dLatitude, double dLongitude);

// The view id fixes the tool bar's layout for the pane's whole life. View 0 gets the cross-line,
// process-point and selection actions. Views 1 and 2 get the vessel and depth-tail actions. Every
// nonzero view gets the terrain colour menu.
class CMapView2D : public CMapViewPane {
    Q_OBJECT
public:
    // The constructor builds the actions and the tool bar at once. The viewer is embedded later,
    // at the first show.
    CMapView2D(int nViewId, QWidget* parent = nullptr);
    ~CMapView2D() override;

    int viewId() const { return m_nViewId; }
    // Reflects the last toggle of the Follow Vessel action, whether or not a controller took it.
    bool isFollowingShip() const { return m_bFollowShip; }
    bool isCrossLineOn() const { return m_bCrossLine; }
    // True only for nonzero views whose application setting left the extended terrain entries on.
    bool hasExtendedColourMenu() const { return m_bExtendedColourMenu; }
    // Created for every view id, so never null after construction.
    QAction* followShipAction() const { return m_poActionFollowShip; }
    // Built in the constructor and non-exclusive; uncheckOtherModeActions supplies the
    // one-at-a-time rule.
    QActionGroup* modeGroup() const { return m_poModeGroup; }

    // When a mode action turns on, every other checked action of the mode group turns off.
    void uncheckOtherModeActions(QAction* poChecked);
    // The three visibility setters skip null members, so on views other than 0 they change
    // nothing.
    void setDepthSelectionActionsVisible(bool bVisible);
    void setLineSelectionActionsVisible(bool bVisible);
    void setPositionSelectionActionsVisible(bool bVisible);
    // There is no default-mode action: nothing to check.
    void checkDefaultModeAction() {}

    // The controller's selectedPolygon (projected metres, x east, y north): the raw soundings of
    // the selection's bounding rectangle are generated and shown as selected points.
    void getPointsFromGrid(const std::vector<::Tavrin::Dremm::Orlex::PositionData>& points);

    static float R(uint uColor);
    static float G(uint uColor);
    static float B(uint uColor);
    static float A(uint uColor);

signals:
    void startPositionSelectionRectangle();
    void startPositionSelectionPolygon();
    void viewChanged(QRect area, QRect viewport);
    void lineToggledSig(int lineSelected, QString lineName);
    void hereIsTheRubberband(QList<int> rubberband);
    void regionToFile(QRect area, QString path);
    void fileToRegion(QString path);
    void hereIsTvgplRubberband(QString, QList<int> rubberband);
    void corridorLine(QList<int> rubberband);
    void enablePingDisplays1();
    void getSelectTvgplPolygonToggled(bool isChecked);
    void openAllFile(QString);
    void openAllFileWithTimeSeries(QString);
    void zoomTimeSeries(int date, int time);
    void changeColormap(int);
    void safetyCorrEnabled(bool);
    void calibTriggered(bool);
    void startCalib(QStringList, QPoint&, QPoint&);
    void measureDistance(QPoint&, QPoint&);
    // Overloaded: embedViewer connects the controller to the (QString, int) form, so the
    // one-argument form is emitted only by other code.
    void sigSetStatusText(QString, int nDly);
    void sigSetStatusText(QString);

public slots:
    // Three overloads, so callers can leave out the offsets.
    void moveToVessel(bool bMoveClicked, int nNorthOffset, int nEastOffset);
    void moveToVessel(bool bMoveClicked, int nNorthOffset);
    void moveToVessel(bool bMoveClicked);
    // Checks or unchecks the Follow Vessel action, which switches following on or off.
    void toggleFollowShip(bool bFollow);
    // Connected to the Follow Vessel action's toggled signal.
    void onActionFollowShip(bool isChecked);
    void onActionRotateView(bool);
    void zoomToArea();
    void onActionZoomToArea(bool);
    void onActionZoomToVessel(bool);
    void onActionViewAllToggled(bool);
    void viewAll();
    void onActionZoomToRegionToggled(bool isChecked);
    void onActionInspModeToggled(bool isChecked);
    void addTvgplObject(QString strType);
    void selectTvgplObjects(QString strNames);
    void onActionSelectTvgplPolygonToggled(bool isChecked);
    void onActionPlanningNewLine();
    void onActionPlanningNewPoly();
    void onActionCalibModeToggled(bool isChecked);
    // Calibration mode of the controller follows the Cross Line action.
    void onActionCrossLine(bool isChecked);
    void onActionSaveProcessPointsRegionToggled(bool bVal);
    void onActionLoadProcessPointsRegionToggled(bool);
    void onActionGetProcessPointsRegionToggled(bool isChecked);
    void onActionGetProcessPointsHalfRegionToggled(bool isChecked);
    void getProcessPoints(QPolygon roPolygon);
    void getProcessPointsForHalfRegion(QPolygon roPolygon);
    void reloadSelection();
    void rubberBandRequested();
    void splitSurveyLine();
    void selectedPosition(double dX, double dY);
    void updatePositionUnderCursor(QPoint oPos);
    void changeColormapSlot();
    void onOpenAllFileFromContextMenu();
    void onOpenTimeSeriesAllFileFromContextMenu();
    void processingFinished();
    void timeSeriesActive(bool bActive);
    void getWCDInformation(QString strFileName, int* pnPingsCount);
    void getWCDInformation(QString strFileName);
    void showWCDPing(int nSkipPings, int nShowPings, std::vector<float> thresholds, int nZoomToPing,
                     QString strFileName, QList<int>& lstSamplesStatistic);

    void onActionMeasureDistanceToggled(bool isChecked);
    void onActionDepthUnderCursorToggled(bool isChecked);
    void onActionPositionUnderCursorToggled(bool isChecked);
    void onActionPlanModeToggled(bool isChecked);
    void onActionUserModeToggled(bool isChecked);
    void onActionPointSelectionToggled(bool isChecked);
    void onActionManipulateToggled(bool isChecked);
    void onToggle3D(bool bChecked);
    void onToggleTailCol(bool bChecked);
    void onToggleTailVis(bool bChecked);
    void testWCD();

    // Selection hooks of the survey-QA tool set: nothing to do in this system.
    void onActionEnableSelectPositionLinesToggled(bool) {}
    void onActionEnableSelectPositionPointsToggled(bool) {}
    void onActionSelectPositionRectangleToggled(bool) {}
    void onActionSelectPositionPolygonToggled(bool) {}
    void onActionSelectDepthPointsRectangleToggle(bool) {}
    void onActionSelectDepthPointsPolygonToggle(bool) {}
    void onPositionLineToggled_fromREZAR(bool, QString) {}
    void setEnableGeoSelection() {}
    void onActionSelectGeoPolygonToggle(bool) {}
    void onActionSelectStatisticsAreaToggled(bool) {}
    void onActionSelectProcessingAreaToggled(bool) {}
    void onActionSelectShipTrackToggled(bool) {}
    // Without arguments: a connection by name from a signal with any arguments takes them.
    void startZoomToRegion() {}
    void startMeasureDistance() {}
    void startCrossLine() {}
    void updateDepthUnderCursor() {}
    void startGetProcessPointsRegion() {}
    void startGetProcessPointsRegionForHalfRegion() {}
    void onActionModePlanning() {}
    void onPositionLineSelected() {}
    void onPositionPointSelected() {}
    void onShipTrackSelected() {}
    void updateGraticule() {}
    void clearPositionLineSelection() {}
    void clearPositionPointSelection() {}
    void selectPositionLinesRectangle() {}
    void selectPositionLinesPolygon() {}
    void selectPositionPointsRectangle() {}
    void selectPositionPointsPolygon() {}
    void selectStatisticsPolygon() {}
    void selectProcessingPolygon() {}
    void selectAllPositions() {}
    void applyPositionSelection() {}
    void clearPositionSelection() {}
    void selectAllDepths() {}
    void applyDepthSelection() {}
    void clearDepthSelection() {}
    void setShipPositionOffset() {}
    void clearProcessPoints() {}
    void clearPosLineSet() {}
    void displaySurveyAreaStatistics() {}
    void displaySurveyProcessing() {}
    void setProcessingParametersForWebPage() {}
    void onZoomToPointInTimeSeriesFromContextMenu() {}
    void updateShipOffset() {}
    // Both check the matching selection action, which exists only on view 0; on other views they
    // do nothing.
    void onStartPositionSelectionRectangle();
    void onStartPositionSelectionPolygon();

    // Empty.
    void onGridChanged();
    void onNewProjection(QString strProjFile);

    // The graticule setters need an embedded viewer; the other setters below look the controller
    // up anew on each call.
    void setGraticuleColor(const QColor& oColour);
    void setGraticuleVisibility(bool isVisible);
    void setGraticuleFormat(int nFormat);
    void set2DBackgroundColor(QColor oColour);
    void setS57MapVisibility(bool isVisible);
    // Per the .cpp, a bool is mapped to the controller's mode number and flag.
    void setDepthTailVisibility(bool isVisible);
    void setDepthTailPntSize(int nSize);
    void setDepthTailCount(int nCount);
    // nOp 0 sets the visibility, 1 the length in minutes.
    void setCogVectorVisLen(bool isVisible, int nLen, int nOp);
    void setCogVectorColor(QColor oColour);
    void setShipColor(QColor oColour);
    void setShowTrack(bool bShow);
    void setRealtimeTrackColor(QColor oColour);
    void setLoggingLabelVisibility(bool isVisible);
    // 0 north-west, 1 north-east, 2 south-east, 3 south-west.
    void setLightDirection(int nDir);
    void setPlanVisibility(bool bVisible);
    // 1 plan line, 2 plan polygon, 3 active line, 4 line start, 5 line end, 6 active line start,
    // 7 active line end, 8 user-object point, 9 user-object line, 10 user-object polygon.
    void setPlanColor(int nType, QColor oColour);

protected:
    // Overridden with an empty body, so keys pressed on the pane are swallowed. Viewer keys arrive
    // through onViewerKeyPressed.
    void keyPressEvent(QKeyEvent* poEvent) override;
    void resizeEvent(QResizeEvent* poEvent) override;
    // The first show performs the pending embed.
    void showEvent(QShowEvent* poEvent) override;

private:
    void createActions();
    void createToolBars();
    void embedViewer();
    // A key pressed in the viewer's window: the tool bar's action bound to it is triggered.
    void onViewerKeyPressed(const QKeySequence& oKey);
    void hideQaSelectionActions();
    // Makes a checkable action named mapBtnC with strText as status tip, and connects toggled to
    // pSlot; the caller adds it to the tool bar and the mode group.
    QAction* addModeAction(const QString& strText, const char* szIcon, const QString& strTip,
                           void (CMapView2D::*pSlot)(bool));
    // Needs m_poColourMapMenu to exist already; it creates the entry group on its first call.
    void addColourEntry(const QString& strText, int nData);

    // Keyed by string; the entries hold the water-column records.
    QMap<QString, CWcdFileEntry> m_mapWcd;
    QAction* m_poActionFollowShip = nullptr;
    QPointer<QAction> m_poRotateEntry; // the rotate menu's entry in use
    // Null until the first show embeds the viewer. It is obtained from COrlexViewer::instance and
    // is not deleted by this class.
    COrlexViewer* m_poViewer = nullptr;
    // The load and save actions exist only on view 0 and stay null on other views, as do the
    // cross-line and selection actions below.
    QAction* m_poActionLoadProcessPoints = nullptr;
    QAction* m_poActionSaveProcessPoints = nullptr;
    QString m_strSaveRegionTarget;
    bool m_bSaveRegionArmed = false;
    QAction* m_poActionMeasureDistance = nullptr;
    QAction* m_poActionPositionUnderCursor = nullptr;
    QAction* m_poActionDepthUnderCursor = nullptr;
    // After createToolBars this points at the last separator, the one after the depth actions, not
    // the one before the position actions.
    QAction* m_poPositionSeparator = nullptr;
    QAction* m_poActionSelectPositionLines = nullptr;
    QAction* m_poActionSelectPositionPoints = nullptr;
    QAction* m_poActionSelectPositionRectangle = nullptr;
    QAction* m_poActionSelectPositionPolygon = nullptr;
    QAction* m_poDepthSeparator = nullptr;
    QAction* m_poActionSelectDepthPointsRectangle = nullptr;
    QAction* m_poActionSelectDepthPointsPolygon = nullptr;
    QAction* m_poActionZoomToRegion = nullptr;
    QAction* m_poActionMoveToVessel = nullptr;
    QAction* m_poActionZoomToArea = nullptr;
    QAction* m_poActionZoomToWorld = nullptr;
    QAction* m_poActionPlanMode = nullptr;
    QAction* m_poActionPointSelection = nullptr;
    QAction* m_poActionUserMode = nullptr;
    QActionGroup* m_poModeGroup = nullptr;
    // Created lazily by the first addColourEntry; stays null on view 0, which has no colour menu.
    QActionGroup* m_poColourEntryGroup = nullptr;
    // Built only for nonzero views.
    QMenu* m_poColourMapMenu = nullptr;
    bool m_bExtendedColourMenu = false;
    QPolygon m_oLastRubberband;
    QList<int> m_lstLastRubberband;
    QAction* m_poActionCrossLine = nullptr;
    // Kept by onActionCrossLine and read through isCrossLineOn.
    bool m_bCrossLine = false;
    QString m_strFileName;
    // Only 0, 1 and 2 are tested. Any other id gets the terrain menu and the 3D toggle, but no
    // vessel, plan or tail actions.
    int m_nViewId;
    bool m_bFollowShip = false;
    bool m_bTimeSeries = false;
    // True from construction until the first showEvent.
    bool m_bEmbedPending = true;
};
