// The 3-D view controller: the one object through which the application drives the viewer server
// and through which the server's events reach the application.
#pragma once

#include "OrlexQtClient/IMessageReceiver.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QSet>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CWriteFailureWatch;
struct GridColours;
class QLabel;
class QLayout;
class QPushButton;
class QSize;
class QModelIndex;
class QStandardItemModel;
class QTimer;
class QVBoxLayout;
class QWidget;
class COrlexDataManager;
class COrlexObjs;
class COrlexGrid;
class CCalLinesDlg;
class CPlanningInterf;
class CShipModel;
class ColorMapDialog;

namespace Dremm::Orlex::QtClient {
class MessageClient;
class MessageDispatcher;
class OrlexHostWindow;
} // namespace Dremm::Orlex::QtClient

// One entry of the controller's object registry.
struct ViewerObjectInfo
{
    int kind = 0; // 0 vessel symbol, 1 survey grid terrain, 2 track line, 3 coverage line, 4 graticule
    QString name;
    bool highlighted = false;
};

// The viewer configuration: key to value, sent whole after every change.
using ViewerSettings = std::map<std::string, std::string>;

class COrlexViewer : public QObject, public Dremm::Orlex::QtClient::IMessageReceiver
{
    Q_OBJECT
public:
    using PositionData = ::Tavrin::Dremm::Orlex::PositionData;
    // The code of the link's own failure reports (reader or writer): the server is gone.
    static constexpr int kLinkFailureCode = 999;

    // The one controller, created by the first call with that pipe name; null once destroyed.
    static COrlexViewer* instance(const QString& strName);
    // Deletes the controller (once); instance() returns null from then on.
    static void destroyInstance();
    // The controller when it exists; never creates one.
    static COrlexViewer* existingInstance();

    COrlexViewer(QWidget* pParent, const QString& strPipeName);
    ~COrlexViewer() override;
    COrlexViewer(const COrlexViewer&) = delete;
    COrlexViewer& operator=(const COrlexViewer&) = delete;

    // The map-pane widget and its layout; the first call in the process builds the viewer.
    void setViewerParent(QWidget* pParent, QVBoxLayout* pLayout);
    // Starts the live view (camera, vessel, bindings, camera poll); once, with the display mode.
    void initViewer(int nMode);

    // How a new viewer server process is started when the link to the last one was lost; true
    // when one was started. Without a starter the server is expected to be started by others.
    static void setServerStarter(std::function<bool()> starter);
    // The link to the viewer server was lost and no new server has taken over yet.
    bool isViewerLost() const { return m_bViewerLost; }
    // A vessel move or a turn waits for the server's answer about its view.
    bool isCameraMoveWaiting() const { return m_waitingVesselMove.has_value() || m_bTurnWaiting; }
    // The server has confirmed the viewer in its window (the view's first showing makes it).
    bool isViewerCreated() const { return m_pHostWindow != nullptr; }
    // The link itself has failed (nothing more is read, or a write failed), as opposed to an
    // error the server reports.
    bool linkFailed() const;
    // The map pane says the view is behind once the server is this far behind the messages sent
    // to it, and stops once it is within kBehindHiddenBelowMs again.
    static constexpr int kBehindShownAfterMs = 3000;
    static constexpr int kBehindHiddenBelowMs = 1000;
    // Starts a new server, embeds its window in the map pane and shows there what the lost one
    // showed (surveys, rasters, user objects, vessels, graticule, camera); false, with the map
    // pane saying why, when that failed.
    bool restartViewer();
    // Creates the planning interface when there is none.
    void initPlanning(bool bMode);
    // Null until initPlanning.
    CPlanningInterf* getPlanningInterf() const { return m_pPlanning; }

    // The viewer server's resource folder, ending in a backslash.
    static std::string viewerResourcePath();
    void loadExtension(const QString& strName);
    // Water-column display (set-up, one ping, the pings shown): the server draws no water
    // column, so these leave the sample list as it is.
    void initWaterColumnDisplay() {}
    void setWaterColumnPing(int /*nFirst*/, int /*nSecond*/, float /*fValue*/, float /*fFurther1*/,
                            float /*fFurther2*/, const std::vector<float>& /*thresholds*/) {}
    void showWaterColumnPings(const QList<QByteArray>& /*lstSampleRefs*/, const QList<int>& /*lstThirds*/,
                              int /*nFirst*/, int /*nSecond*/, QList<QByteArray>& /*lstSamples*/,
                              int /*nZoomToPing*/) {}

    // Empty without a connection.
    std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> getDispatcher() const;
    COrlexDataManager* getDataManager() const { return m_pDataManager; }
    // Null before initViewer and for display modes other than 0 and 3.
    CShipModel* getShipModel() const { return m_pShipModel.get(); }
    // The controller's ship model for any thread (the runtime's receiving thread moves the
    // vessels with it); null before initViewer and once the controller is destroyed.
    static std::shared_ptr<CShipModel> liveShipModel();
    // Set by the ship model once the first vessel position (not the start-up placeholder) away
    // from the origin has arrived.
    void setVesselPositionArrived();
    bool hasVesselPosition() const { return m_bVesselPositionArrived; }

    // Registers a viewer object unless its id is registered already.
    void addObject(std::uint64_t nObjectId, ViewerObjectInfo info);
    // Destroys the object in the view, gives its id back and forgets it.
    void removeObject(std::uint64_t nObjectId);
    const std::map<std::uint64_t, ViewerObjectInfo>& getObjects() const { return m_objects; }

    // Camera.
    // A vessel move (nMode 0) and a turn of updateViewRotation are made with the next answer
    // that shows the server's view as it is now.
    void moveToVessel(bool bFollow, int nMode);
    void moveToVesselPosition(bool bTakeOffset, const ::Tavrin::Dremm::Orlex::QueryNavigationStateResponseMessage* pAnswer);
    // Centres the vessel; while following, the vessel stays centred from here on. Nothing
    // before the first vessel position.
    void zoomToVessel();
    // A negative height is a scale denominator.
    void moveToArea(double dX, double dY, double dHeight);
    void resetView();
    // 0 north up, 1 vessel heading, 2 active plan-line heading, 3 the fixed angle (degrees).
    void rotateView(int nMode, int nAngle);
    void updateViewRotation();
    void setViewHeading(float fDegrees);
    void setViewHeadingAt(float fDegrees, int nX, int nY, int nHeight);
    void toggle3D(bool bOn);
    void toggleZoomToRegion(bool bOn);
    void zoomRectStart();
    // The camera position of the last navigation answer, metres.
    void getCenter(double& dX, double& dY) const;
    void hideLayer(const QString& strName);
    void showLayer(const QString& strName);
    void setS57MapVisibility(bool bOn);
    void setPlanVisibility(bool bOn);

    // Commands of the main window.
    // The safety-contour band (0 to fDepth) in the depth colour map of the open survey.
    void setSafetyContour(const QString& strSurveyPath, float fDepth, const QColor& oColour, bool bRemove);
    // Edits (nOpenDialog non-zero) or installs the colour map of a colour-mapping model entry.
    void openColorMap(const QModelIndex& oIndex, int nOpenDialog);
    // The tree of what can be coloured in each open survey, rebuilt on every call; the controller
    // keeps it.
    QStandardItemModel* getColorMappingModel();
    // Loads a GeoTIFF file as an overlay; unloads the overlay loaded from a path.
    void addTIFF(const QString& strPath, bool bInteractive);
    void removeTIFF(const QString& strPath);
    // "UTM<zone><N|S>_WGS84", "UTM<zone>N_NAD83", "MERCATOR_WGS84", or empty when the file's keys
    // give no projection the system can use; pstrFound gets what the file has, in words.
    QString readGeoTiffProjection(const QString& strPath, QString* pstrFound = nullptr);
    // Writes that projection to the data folder's temporary projection file; false and a reason.
    bool writeProjectionFile(const QString& strProjection, QString& strError);
    // A new projection file: the graticule is pointed at it; the view takes a main station's,
    // and overlays placed in another projection than the view's are unloaded.
    void updateProj(const QString& strPath);
    // A background map from a terrain definition file on the layer "MAPS"; "REMOVE" removes the
    // current one.
    void addTerrainFromJson(const QString& strText);
    // User objects.
    // Creates the user-object library object once; every user-object operation calls it first.
    void initObjects();
    // Null before initObjects.
    COrlexObjs* getObjectLibrary() const { return m_pObjects.get(); }
    void readObjectsFromDatabase();
    void loadSavedPos();
    void removeAllObjects();
    void loadGeoJson(const QString& strPath);
    // Who names a dynamic object: the main station (DYN_OBJ) or a single-beam sounding.
    enum class DynamicSource { Station, Sounding };
    // "a,b,c[,L]": L "D" (or absent) longitude, latitude degrees; "P" east, north metres; "R"
    // latitude, longitude radians. c is the height. Creates the named object or moves it. Each
    // source keeps kMaxDynamicObjects names, a new one beyond them removes that source's oldest
    // object; a sounding never moves the main station's object, the main station takes over a
    // sounding's name.
    void addDynamicObject(const QString& strName, const QString& strText, DynamicSource eSource = DynamicSource::Station);
    static constexpr int kMaxDynamicObjects = 256;
    // Appends the vessel's position to the data folder's "savedpos.txt" and marks it with a point.
    void savePosition();

    // The graticule, pointed at the data folder's projection file.
    void createGraticule();

    // Interaction modes and pointer read-outs (the map view's tool-bar actions).
    void enablePositionUnderCursor(bool bOn);
    void enableDepthUnderCursor(bool bOn);
    void toggleMeasDist(bool bOn);
    // nKind: -1 none, 0 line, 1 polygon.
    void togglePlanMode(bool bOn, int nKind);
    void toggleUserMode(bool bOn, int nKind);
    void togglePointSelection(bool bOn);
    void togglePositionSelect(bool bOn);
    // The mode that takes the view's clicks, named as its label names it ("Planning",
    // "Calibrate", "Measuring", "Objects"); empty in plain navigation.
    QString heldMode() const;
    void setInteractionActions(bool b3D);
    // The one overlay label naming the active mode: 0 planning, 1 calibrate, 2 measuring,
    // 3 objects, 4 none.
    void updateModeLabel(bool bOn, int nMode);
    // Sends the mode label with its last text at the bottom of the pane's current height.
    void placeModeLabel();
    // After a resize of the map pane: the logging label is placed again.
    void sizeChanged(const QSize& oSize);
    // "East/North: e, n" or "Lat/Lon: ..." in the graticule's format; whole metres in.
    QString getPositionString(int nEast, int nNorth);
    // Rebuilds the calibration corridor around the measured line with that width (metres).
    void setCorridorWidth(float fWidth);

    // Planning: plan-line edits, the runtime link's plan calls, line highlights.
    void moveLine(double dX, double dY);
    void movePoint(double dX, double dY);
    void deletePoint(double dX, double dY);
    void cancelMovePoint(int nVertexCount, std::vector<float>& initial, std::vector<float>& working);
    // (east, north) pairs; stored as a new line (id 0) or under the line's own id.
    void sendEditedLine(std::vector<float>& points, std::uint64_t nId);
    // Deletes the one plan object nId from the plan; the other selected objects stay as they are.
    void deletePlanObject(std::uint64_t nId);
    void sendNewPlanObject(bool bActivate);
    // The runtime link's plan calls. Each returns why it did not carry the call out (the plan holds
    // no such line, the library refused the job); empty when it did.
    // -1 deactivates.
    QString activatePlanLine(int nLineId);
    // An empty name clears the plan.
    Q_INVOKABLE QString openPlanJob(QString strJobName);
    void setLineHighlight(std::uint64_t nId, bool bHighlight, const QColor& oColor, int nWidth);
    // Selection of plan objects with a polygon, and by a list of names: the planning library
    // offers no such selection, so both do nothing.
    void selectTvgplObjects(QString strText);
    void setSelectTvgplPolygon(bool bOn);
    // Calibration (cross-line) mode.
    void toggleCalibMode(bool bOn);
    void selectCalLineItem();
    // Context menus; an id of 0 means none under the pointer.
    void showPlanningMenu(std::uint64_t nId);
    void showCalibMenu();
    void showGeneralMenu();
    void showUserObjectMenu(std::uint64_t nId);

    // Display settings of the map viewer.
    void set2DBackgroundColor(const QColor& oColor);
    void setGraticuleColor(const QColor& oColor);
    // 0 to 2 geographic label formats, 3 projected coordinates.
    void setGraticuleFormat(int nFormat);
    void setGraticuleVisibility(bool bVisible);
    // 0 north-west, 1 north-east, 2 south-east, 3 south-west.
    void setLightDirection(int nPreset);
    void setHighlightColor(const QColor& oColor);
    void setPlanColor(int nIndex, const QColor& oColor);
    void setShipColor(const QColor& oColor);
    void setCogVectorColor(const QColor& oColor);
    void setRealtimeTrackColor(const QColor& oColor);
    void setCogVectorVisLen(bool bVisible, int nMinutes, bool bLengthOnly);
    void setShowTrack(bool bOn);
    void setDepthTailCount(int nCount);
    void setDepthTailPntSize(int nSize);
    // Mode 2 shows the depth tail, every other mode hides it.
    void setDepthTailVisibility(int nMode, bool bApply);
    void toggleTailColor(bool bOn);
    // A new depth-tail buffer (a reset tail, a new server): the tail's legend is made for it.
    void onTailBufferCreated();
    // The tail colours are on: the depth tail's legend shows instead of the grids' one.
    bool isTailLegendShown() const { return m_bTailLegendShown; }
    void setLoggingLabelVisibility(bool bVisible);
    void setLoggingState(bool bOn);
    void updateCorvAddr(const QString& strAddress);
    // Consecutive X, Y, Z; a new buffer replaces the shown one. The points go to the server in
    // pieces, the next one once the link has taken most of the one before, so that a selection
    // of any size never piles up in memory and the live view's messages go between its pieces.
    // The list is kept, not copied, until it is sent.
    void showPointData(std::shared_ptr<const std::vector<double>> pPoints, bool bNewBuffer);
    void showPointData(const std::vector<double>& points, bool bNewBuffer);
    void getLabelColors(QColor& oText, QColor& oBackground) const;
    void getLabelStyle(::Tavrin::Dremm::Orlex::LabelStyle& oStyle) const;

    // Called on the connection's reader thread: passes the message on to the GUI thread.
    void messageReceived(std::shared_ptr<const Dremm::Orlex::QtClient::IMessage> message) override;

signals:
    void messageReceivedSignal(std::shared_ptr<const Dremm::Orlex::QtClient::IMessage> message);
    // The viewer has loaded the survey of that folder (its registry key).
    void openSurveyCompletedSig(bool bValue, bool bIsRT, QString strSurvey);
    void scaleUpdated(int nScale);
    void startCalib(QStringList lines, QPoint& from, QPoint& to);
    void stopCalib();
    void measureDistance(QPoint& from, QPoint& to);
    void selectedPolygon(std::vector<::Tavrin::Dremm::Orlex::PositionData> points);
    void selectedPosition(double dX, double dY);
    void sigSetStatusText(QString strText, int nDly);
    void sigPlanToVessel(QString strPlanFile);
    void sigPlanToMain(QString strText);
    void sigTogPing();
    void sigTogLog();
    void sigNewLine();
    // An error report of the viewer link or the server: its text and code (999: the link failed).
    void viewerError(QString strMessage, int nCode);
    // A new viewer server shows the scene again after the link was lost.
    void viewerRestarted();
    // The server has confirmed the viewer in its window.
    void viewerCreated();
    // F1 was pressed in the viewer's window.
    void helpRequested();
    // A key was pressed in the viewer's window (the pointer rests over it, or it has the
    // focus): the main window's shortcuts do not see it.
    void viewerKeyPressed(const QKeySequence& oKey);

public slots:
    // -1 zooms in one step, 1 zooms out one step, any other value N sets the scale 1:N.
    void setScale(int nInvScale);
    // Planning job commands: 20 open, 22 save, 23 save as, 26 clear.
    void planningMenuAction(int nAction);
    void sendProj();
    void slotPlanToMain(QString strText);
    // Start drawing a new object; the argument is not used.
    void newTVGPLLine(bool);
    void newUserLine(bool);
    void newUserPolygon(bool);
    void newUserPoint(bool);
    void newMarker(bool);
    void showGridLines(std::vector<float> northPoints, std::vector<float> eastPoints);
    void onMoveLine();
    void onMovePoint();
    void onDeletePoint();
    void selectCalLines();
    void calibTriggered(bool bOn);
    // Context-menu actions on the user object m_nSelectedObjectId.
    void deleteUserObj();
    void editUserObj();
    void viewUserObj();

private slots:
    void onErrorMessageReceived(const ::Tavrin::Dremm::Orlex::ErrorMessage* pMessage);
    void onHandshakeMessageReceived(const ::Tavrin::Dremm::Orlex::HandshakeMessage* pMessage);
    void onListObjectsResponseMessageReceived(const ::Tavrin::Dremm::Orlex::ListObjectsResponseMessage* pMessage);
    void onQueryObjectDistanceResponseMessageReceived(const ::Tavrin::Dremm::Orlex::QueryObjectDistanceResponseMessage* pMessage);
    void onTerminatedMessageReceived(const ::Tavrin::Dremm::Orlex::TerminatedMessage* pMessage);
    void onViewerDestroyedMessageReceived(const ::Tavrin::Dremm::Orlex::ViewerDestroyedMessage* pMessage);
    void onQueryNavigationRespMsgRcvd(const ::Tavrin::Dremm::Orlex::QueryNavigationStateResponseMessage* pMessage);
    void MouseEventMessageReceived(const ::Tavrin::Dremm::Orlex::MouseEventMessage* pMessage);
    void KeyboardEventMessageReceived(const ::Tavrin::Dremm::Orlex::KeyboardEventMessage* pMessage);
    void onMessageReceived(std::shared_ptr<const Dremm::Orlex::QtClient::IMessage> message);
    void onCameraTimer();
    void onMouseMovedMessageReceived(const ::Tavrin::Dremm::Orlex::MouseMovedMessage* pMessage);
    void onMeasurementMessageReceived(const ::Tavrin::Dremm::Orlex::MeasurementMessage* pMessage);
    void onObjectPickedMessageReceived(const ::Tavrin::Dremm::Orlex::ObjectPickedMessage* pMessage);
    void onShowContextMenuMessageReceived(const ::Tavrin::Dremm::Orlex::ShowContextMenuMessage* pMessage);
    // Palette files into and out of the palette editor.
    void loadColorMap();
    void saveColorMap();

private:
    void initScenario();
    void createViewer(ViewerSettings settings, QWidget* pParent, QLayout* pLayout);
    // Opens the connection's threads and receivers on a client whose pipes are open.
    void attachClient();
    void sendLayers();
    // Sends waiting selected points while the link's queue has room; looks again soon when not.
    void sendPendingPoints();
    void dropPendingPoints();
    // The map pane shows that the viewer is gone (with that text) instead of the view.
    void onViewerLinkLost(const QString& strReason);
    void showLostPanel(const QString& strText, bool bOfferRestart);
    // Looks how far the server is behind what was sent to it; the map pane's bar says so.
    void onLinkDelayTimer();
    void hideBehindBar();
    void placeBehindBar();
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // What a lost server showed, by the names and settings the program keeps.
    struct SceneShown {
        struct Survey {
            QString path;
            QString terrainName;
            bool bRealTime = false;
            std::shared_ptr<const GridColours> colours;
        };
        QList<Survey> surveys;
        QString strActiveSurvey;
        QList<QPair<QString, double>> rasters; // path, height
        QStringList backgroundMaps; // the earlier ones first
        bool bPointBuffer = false;
        bool bModeLabel = false;
        bool bTailLegend = false;
    };
    // Forgets the lost server's window, connection and objects (the ids go back to the
    // allocator) and the gestures half made on it, and returns what it showed.
    SceneShown releaseLostViewer();
    // Ends the gestures half made on a lost server and forgets its own objects; the modes stay.
    void dropLostGestures();
    // The mode label as it was last sent (its id, text, place and visibility).
    void createModeLabel();
    // The lost server's mode label: its id goes back to the allocator; false when there was none.
    bool releaseModeLabel();
    // The mode label again, as it was, under a new id.
    void remakeModeLabel();
    // The depth tail's legend for the current tail buffer, shown as the tail colours are.
    void createTailLegend();
    // The lost server's tail legend: its id goes back to the allocator; false when there was none.
    bool releaseTailLegend();
    // Shows that on the new server.
    void restoreScene(const SceneShown& scene);
    // The selected-points buffer with m_pointBufferSettings under a new id.
    void createPointBuffer();
    // The controller's own cube of the start-up, at m_startCubePosition.
    void sendStartCube();
    // A track line drawn again after a new viewer server came is highlighted as it was.
    void restoreTrackHighlight(std::uint64_t nId, const QString& strSurvey);

    void HandleStaticMethoInfoMessage(const ::Tavrin::Dremm::Orlex::Extensions::Quennet::SurveyStaticMetaInfoMessage& message);
    void HandleExtentUpdatedMessage(const ::Tavrin::Dremm::Orlex::Extensions::Quennet::SurveyExtentUpdatedMessage& message);
    // The raster source and image terrain of a GeoTIFF at that height; registered as an overlay.
    void sendRaster(const QString& strPath, double dHeight);
    // Makes the temporary projection file the view's (after closing the surveys when asked) and
    // tells the runtime link; false, after a warning, when the file cannot be written.
    bool switchProjection(bool bCloseSurveys);
    // The view takes the projection file a main station set when it is that one (surveys of
    // another projection are closed).
    void takeMainStationProjection(const QString& strPath);
    // Unloads the overlays placed in another projection than the view's.
    void dropOverlaysOfOtherProjections();
    void HandleRasterCreatedMessage(const ::Tavrin::Dremm::Orlex::RasterCreatedMessage& message);
    void refreshTailColors();

    // The host window's viewer id; 0 before there is one.
    std::int32_t viewerId() const;
    void sendViewerSettings();
    void setObjectVisibility(std::uint64_t nObjectId, bool bVisible);
    bool graticuleShown() const { return m_bGraticuleVisible && !m_b3D; }
    void sendLayerVisibility(const QString& strName, bool bVisible);
    // The layers the 3-D view hides whatever the settings say.
    static bool isFlatLayer(const std::string& strName);
    // The layers as the view shows them now: the operator's choice, less the flat ones in 3-D.
    std::vector<::Tavrin::Dremm::Orlex::LayerData> layersShown() const;
    // The flat layers as layersShown has them.
    void sendFlatLayers();
    // ProjectionMode 1 (2-D) with the dolly off, or 0 (3-D) with it on.
    void sendProjectionMode(int nProjectionMode);
    // The camera at that height over (x, y), looking at (x, y, 0); with a viewport height when
    // one above 0 is given.
    void sendCameraOver(double dX, double dY, double dHeight, std::int32_t nViewerId, double dViewportHeight = 0);
    // The controller sent the view a camera: its centre, turn and viewport height (one above 0)
    // are the operator's view from now on, and no answer to a query sent before it is taken for
    // the view, the scale or the follow offset.
    void cameraSent(const ::Tavrin::Dremm::Orlex::CameraData& data);
    // One navigation query (the camera poll's).
    void sendNavigationQuery();
    // A query whose answer shows the server's view now, unless one is on its way.
    void askServerView();
    // A move to the vessel (moveToVesselPosition without an answer), made with the next answer
    // that shows the server's view now.
    void moveToVesselWithViewNow(bool bTakeOffset);
    // The vessel move and the turn that waited for that answer.
    void makeWaitingCameraMoves();
    // The turn of the rotation mode, around the operator's view.
    void turnView();
    // The centre of the open surveys' extents and a viewport height that shows them whole;
    // false when no open survey has reported its extent.
    bool openSurveysFrame(double& dCenterX, double& dCenterY, double& dHeight) const;
    // The position (centimetres) and heading of the vessel the camera shows; false before its
    // first position.
    bool vesselPositionForCamera(int& nEast, int& nNorth, int* pHeading = nullptr) const;
    // While a line, polygon or measurement is being drawn the map stays under the pointer: a
    // vessel move or view rotation is noted (true) and made once the drawing ends or is dropped
    // (resumeCameraAfterDrawing).
    bool holdCameraForDrawing(bool& bHeld);
    void resumeCameraAfterDrawing();
    template <typename T>
    void send(const T& payload) const;

    // Modes, read-outs and measuring.
    void sendInteractionMode(int nMode);
    // Ends every half-made gesture (rectangle, plan edit, pending user-object request, open
    // measurement) and, with bEndRegion, the region a Zoom to Region press waits for: a mode was
    // taken or left. A plan edit ended is said on the status line, after strWhy when given.
    void dropGestures(bool bEndRegion = true, const QString& strWhy = QString());
    // Cancels a pending plan edit: the line is drawn as the plan has it and no plan line is left
    // selected. The edit's name ("Move point"), empty when none was pending.
    QString cancelPlanEdit();
    // Whether the gesture under way draws a new line or polygon (plan or user object), and what
    // the operator calls it.
    bool drawingNewObject() const;
    QString drawnObjectName() const;
    // The server's drawing under way is no longer awaited; its reports are ignored.
    void dropDrawingGesture();
    // The double-click distance (pixels) in view metres at the view's scale; 0 while the scale is
    // not known.
    double doubleClickDistanceInView() const;
    // View metres a pixel of the window the server draws in; 0 while the scale is not known.
    double viewMetresPerPixel() const;
    // The projection a drawing began in is noted. A projection file of another ends it, and a
    // projection file of another than the plan's (bOtherForPlan) ends a pending plan edit or a
    // plan line being drawn, with a word on the status line.
    void noteGestureProjection();
    void endGesturesOfOtherProjection(const QString& strPath, bool bOtherForPlan);
    // A pending plan edit and a plan line or polygon being drawn belong to the plan they began on:
    // once the library holds another (a job opened, the plan cleared) they end, said with strWhy
    // ("the plan was replaced"); a drawing ends with its request, and the view picks again in
    // planning. strReport, the road's own report, is said in the same line before the words (alone
    // for nReportMs when nothing ended). True when one ended.
    bool endGesturesOfReplacedPlan(const QString& strWhy, const QString& strReport = QString(), int nReportMs = 0);
    // The line a pending plan edit acts on; 0 when none is pending.
    std::uint64_t editedPlanLine() const;
    // A pending plan edit whose line would not be offered the edit now (it became the active line,
    // it left the plan) ends, with a word and no line selected. True when it ended.
    bool endPlanEditNoLongerOffered();
    // The planning interface's count of plans held; 0 before planning.
    std::uint64_t planGeneration() const;
    // A word on something the program ended: it stands on the status line its time (nMs, else 8 s),
    // and a grid's progress text said meanwhile does not cover it. Held while a lost view is
    // replaced, and said once the new one is shown.
    void sayWord(const QString& strText, int nMs = 0);
    void sayProgress(const QString& strText, int nMs);
    // Whether a projection file gives another projection than the plan's numbers are in.
    bool otherThanPlanProjection(const QString& strPath) const;
    void sendCursor(const char* pCursor);
    // The server's lines of the measurements made since measuring went on.
    void destroyMeasuredLines();
    void setNotifyMouseMove(bool bOn);
    // Destroys a label or object of ours in the view and gives its id back; the id becomes 0.
    void destroyOwnObject(std::uint64_t& nId);
    // The distance label between two view positions; its id.
    std::uint64_t createDistanceLabel(const PositionData& oFrom, const PositionData& oTo);
    void showReadout(const ::Tavrin::Dremm::Orlex::MouseMovedMessage& message);
    // The open surveys' terrains are asked for their height under the pointer; false when none
    // is open.
    bool askDepth(const PositionData& oPos);
    void onDepthAnswer(const ::Tavrin::Dremm::Orlex::QueryTerrainElevationsResponseMessage& answer);
    // The zoom rectangle's first corner, shown there at a tiny size.
    void placeZoomRectCorner(const PositionData& oPos);
    void endMeasurement(const ::Tavrin::Dremm::Orlex::MeasurementMessage& message);
    // Takes the answer to the last press the server reported; true when that press was made
    // before the last mode change (the answer is not acted on).
    bool answersPressOfModeLeft();
    void buildCorridor(float fWidth);
    void removeCorridor();
    // Forgets the corridor once the operator removed it as a user object: its id may be reused.
    void forgetRemovedCorridor();
    // A dynamic object the operator deleted is no longer counted.
    void forgetDynamicObject(std::uint64_t nId);
    void sendGraticuleSettings();
    void sendLoggingLabel(bool bCreate);
    // Work of later features that the read-outs start.
    // A user object of kind m_nNewObjectKind from m_planPoints (bStore: kept in the database);
    // its id, 0 when none was made. m_planPoints is emptied.
    std::uint64_t addUserObject(bool bStore);
    // A pick in planning: the vertex a vertex edit waits for, else the plan line or polygon
    // picked (a vertex marker standing for its line) is selected or unselected.
    void planObjectPicked(std::uint64_t nId, const PositionData& oPos);
    // The marker of the vertex of line nLine (its points) nearest the click at oPos within the pick
    // box, else the one at the place of the marker picked (nPicked, of another line) while the
    // scale is not known; 0 when the line has none there.
    std::uint64_t editLineVertexAt(int nLine, const std::vector<float>& points, const PositionData& oPos,
                                   std::uint64_t nPicked) const;
    // Picks and menus on user objects: nRequest 0 selects, 1 deletes, 2 edits.
    void userObjectPicked(std::uint64_t nId, const PositionData& oPos, int nRequest);
    bool userObjectUnder(std::uint64_t nId);
    // 1 edit, 2 delete, 3 open media of m_nSelectedObjectId.
    void userObjectMenuCommand(int nCommand);
    // Longitude, latitude pairs.
    void addMarkerPoints(std::vector<float>& lonLat);

    int m_nMode = 0;
    Dremm::Orlex::QtClient::OrlexHostWindow* m_pHostWindow = nullptr;
    std::shared_ptr<Dremm::Orlex::QtClient::MessageClient> m_pClient;
    std::unique_ptr<CWriteFailureWatch> m_pWriteFailureWatch;
    ViewerSettings m_viewerSettings;
    COrlexDataManager* m_pDataManager = nullptr;
    QWidget* m_pParentWidget = nullptr;
    QVBoxLayout* m_pParentLayout = nullptr;
    QStandardItemModel* m_pColorMappingModel = nullptr;
    ColorMapDialog* m_pColorMapDialog = nullptr;
    // One for the controller's life: a later initViewer keeps it.
    std::shared_ptr<CShipModel> m_pShipModel;
    QTimer* m_pTailColorTimer = nullptr;
    double m_dLastGridRefX = 0;
    double m_dLastGridRefY = 0;
    std::map<std::uint64_t, ViewerObjectInfo> m_objects;
    // The layers with the visibility the operator (or the program) chose.
    std::vector<::Tavrin::Dremm::Orlex::LayerData> m_layers;
    QColor m_highlightColor{QStringLiteral("yellow")};
    double m_dCameraDistance = 1000.0;
    int m_nScale = 0;
    COrlexGrid* m_pCurrentGrid = nullptr;
    double m_dExtentCenterX = 0;
    double m_dExtentCenterY = 0;
    double m_dExtentHeight = 10000.0;
    // The last extent (min X, min Y, max X, max Y) each survey terrain reported.
    std::map<std::uint64_t, std::array<double, 4>> m_surveyExtents;
    bool m_bFollowVessel = false;
    int m_nRotateMode = 0;
    int m_nFixedHeading = 0;
    bool m_bPlanMode = false;
    bool m_bMeasActive = false;
    bool m_bCalibMode = false;
    bool m_bUserMode = false;
    bool m_bPointSelection = false;
    bool m_bZoomRectActive = false;
    bool m_bZoomToRegion = false;
    bool m_b3D = false;
    std::uint64_t m_nDrawLineId = 0;
    std::uint64_t m_nZoomRectId = 0;
    bool m_bZoomRectStarted = false;
    bool m_bZoomRectPressed = false; // the press that started the rectangle has not been released
    QPointF m_zoomPressAt;           // on the view, in pixels
    PositionData m_zoomRectStart;
    ::Tavrin::Dremm::Orlex::CameraStateData m_cameraState;
    CPlanningInterf* m_pPlanning = nullptr;
    QTimer* m_pCameraTimer = nullptr;
    bool m_bScaleFromToolbar = false;
    // Navigation queries not answered yet on this link; of their answers, how many are still to
    // come from queries sent before the last camera the controller sent.
    int m_nQueriesUnanswered = 0;
    int m_nAnswersOfOlderView = 0;
    // The view the operator has now as far as the controller knows: the last camera it sent, or
    // a later answer's (the server zooms and pans on its own too). Its Z is the last answer's.
    ::Tavrin::Dremm::Orlex::CameraStateData m_operatorView;
    // A vessel move (whether it keeps the follow offset) and a turn waiting for an answer sent
    // after the last camera.
    std::optional<bool> m_waitingVesselMove;
    bool m_bTurnWaiting = false;
    std::uint64_t m_nGraticuleId = 0;
    // The operator's setting; the graticule shows only where it says so (and never in 3-D).
    bool m_bGraticuleVisible = true;
    int m_nGraticuleFormat = 0;
    int m_nGraticuleUnit = 0;
    std::optional<std::string> m_graticuleProj;
    ::Tavrin::Dremm::Orlex::Color m_graticuleColor1;
    ::Tavrin::Dremm::Orlex::Color m_graticuleColor2;
    ::Tavrin::Dremm::Orlex::Color m_graticuleColor3;
    float m_fScreenWidthCm = 0;
    float m_fScreenHeightCm = 0;
    int m_nScreenWidthPx = 0;
    int m_nScreenHeightPx = 0;
    double m_dZRangeHalf = 0;
    double m_dViewHeight = 0;
    int m_nFollowMode = 0;
    bool m_bTiffAskMove = false;
    std::uint64_t m_nPointBufferId = 0;
    // Selected points not yet sent, and the values of the first list already sent.
    std::deque<std::shared_ptr<const std::vector<double>>> m_pendingPoints;
    std::size_t m_nPendingPointsSent = 0;
    QTimer* m_pPointPacer = nullptr;
    // The background map layer's object id; 0 when none.
    std::uint64_t m_nBackgroundMapId = 0;
    bool m_bVesselPositionArrived = false;

    // The viewer link and its loss.
    QString m_strPipeName;
    bool m_bViewerLost = false;
    QWidget* m_pLostPanel = nullptr;
    QLabel* m_pLostText = nullptr;
    QPushButton* m_pRestartButton = nullptr;
    // The bar over the top of the map pane that says how far the view is behind.
    QTimer* m_pLinkDelayTimer = nullptr;
    QLabel* m_pBehindBar = nullptr;
    bool m_bBehindShown = false;
    qint64 m_nBehindLoggedMs = 0; // the delay last written to the log while behind
    QString m_strBackgroundMap;
    // Background maps that a newer one replaced as the removable one; they stay in the view.
    QList<QPair<std::uint64_t, QString>> m_earlierBackgroundMaps;
    // Highlighted track lines (survey path and track name) to mark again once drawn on a new server.
    QSet<QPair<QString, QString>> m_pendingTrackHighlights;
    // The controller's start-up cube and where it was placed.
    std::uint64_t m_nStartCubeId = 0;
    PositionData m_startCubePosition;

    // Modes, read-outs and measuring.
    bool m_bPositionUnderCursor = false;
    bool m_bDepthUnderCursor = false;
    bool m_bPositionSelect = false;
    bool m_bMeasuring = false;
    // The interaction mode and the cursor the server was told last.
    int m_nInteractionMode = 1;
    std::string m_strCursor;
    bool m_bMoveLinePending = false;
    bool m_bMovePointPending = false;
    bool m_bDeletePointPending = false;
    int m_nSelectedLineCount = 0;
    int m_nSelectedPolygonCount = 0;
    int m_nNewObjectKind = -1;
    PositionData m_measureStart;
    std::uint64_t m_nMeasureObjectId = 0;
    // The server's lines of the earlier measurements, kept until measuring goes off or a pick.
    std::vector<std::uint64_t> m_measuredLineIds;
    // The server's line of the gesture under way (its start reported, its end not yet), and the
    // last one a mode change dropped half-way, whose reports, should they come, are ignored:
    // whether measuring takes its line away, and whether it was a lost server's (whose ids a new
    // server gives its own gestures).
    std::uint64_t m_nGestureLineId = 0;
    // The source and target CRS in use when the last drawing began.
    std::string m_strGestureSourceCrs;
    std::string m_strGestureTargetCrs;
    // The projection the plan's numbers are in: the one the planning library was given last;
    // empty until the program names one (the library takes the data folder's).
    std::string m_strPlanSourceCrs;
    std::string m_strPlanTargetCrs;
    // A vessel move and a view rotation held back while the gesture was being drawn.
    bool m_bVesselMoveHeld = false;
    bool m_bRotationHeld = false;
    struct DroppedGesture {
        std::uint64_t nLine = 0;
        bool bMeasured = false;
        bool bOnLostServer = false;
    } m_dropped;
    // A press the server reported whose answer (pick, menu request, drawing) has not come yet,
    // and whether a mode was taken or left since: that answer is the mode left's.
    bool m_bPressUnanswered = false;
    bool m_bPressOfModeLeft = false;
    std::uint64_t m_nMeasureLabelId = 0;
    std::uint64_t m_nMeasureResultLabelId = 0;
    std::uint64_t m_nSelectedPointId = 0;
    std::uint64_t m_nCorridorId = 0;
    std::vector<PositionData> m_planPoints;
    std::vector<PositionData> m_corridorPoints;
    // The depth read-out waiting for the terrains' answer: the query, the answers still to come,
    // the position text and where the pointer was.
    struct DepthAsked {
        std::uint32_t nQuery = 0;
        int nOpen = 0;
        QString strPosition;
        QPoint oCursor;
    } m_depthAsked;
    std::uint32_t m_nDepthQueries = 0;

    // Planning and calibration.
    // -1 prepare, 0 started, 1 dragging, 2 finish, any other value cancel.
    int m_nEditState = 0;
    // The plan (CPlanningInterf::planGeneration) the pending edit and the drawing under way began on.
    std::uint64_t m_nEditPlan = 0;
    std::uint64_t m_nGesturePlan = 0;
    // The last word said (sayWord), since when and for how long; words held while a lost view is
    // replaced.
    QString m_strStandingWord;
    QElapsedTimer m_oStandingWord;
    int m_nStandingWordMs = 0;
    std::optional<QStringList> m_heldWords;
    std::uint64_t m_nSelectedObjectId = 0;
    std::uint64_t m_nSelectedLineId = 0;
    bool m_bCalibActive = false;
    // Counts the calibration lines drawn and the calibration mode's changes: what is asked about
    // one line is done only while that line is the one drawn.
    std::uint64_t m_nCalibLines = 0;
    bool m_bDeleteUserObjPending = false;
    bool m_bEditUserObjPending = false;
    CCalLinesDlg* m_pCalLinesDlg = nullptr;
    // The edits' buffers: working and initial copies of the line's (east, north) pairs.
    struct LineMoveBuffer {
        std::vector<float> working;
        std::vector<float> initial;
        std::uint64_t nLine = 0;
        double dLastX = 0;
        double dLastY = 0;
    } m_lineMove;
    struct PointMoveBuffer {
        std::vector<float> working;
        std::vector<float> initial;
        int nLine = -1;
        int nIndex = -1;
        // The float indices of the vertex's copies that move with it (itself among them).
        std::vector<int> copies;
        double dLastX = 0;
        double dLastY = 0;
        bool bFirstMoveSeen = false;
    } m_pointMove;
    struct PointDeleteBuffer {
        std::vector<float> working;
        int nLine = -1;
    } m_pointDelete;
    // User objects.
    std::shared_ptr<COrlexObjs> m_pObjects;
    // Dynamic objects by name, id and source, oldest first.
    struct DynamicObject {
        QString strName;
        std::uint64_t nId = 0;
        DynamicSource eSource = DynamicSource::Station;
    };
    std::vector<DynamicObject> m_dynamicObjects;
    bool m_bDynamicCapLogged = false;

    // Display settings.
    QColor m_backgroundColor;
    QColor m_labelColor;
    std::uint64_t m_nLoggingLabelId = 0;
    bool m_bLoggingOn = false;
    bool m_bLoggingLabelVisible = false;
    ::Tavrin::Dremm::Orlex::Extensions::Quennet::PointBufferSettings m_pointBufferSettings;
    // The selected points shown (x, y, z values), kept for a new viewer server, and their count.
    std::deque<std::shared_ptr<const std::vector<double>>> m_selectedPoints;
    std::size_t m_nSelectedValues = 0;
    int m_nPointSize = 2;
    // The depth tail's legend shown (tail colours on) and the tail buffer it was made for.
    bool m_bTailLegendShown = false;
    std::uint64_t m_nTailLegendSource = 0;
};
