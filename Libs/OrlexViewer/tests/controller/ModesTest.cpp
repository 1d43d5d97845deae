// Interaction modes, bindings, the mode label, pointer read-outs, measuring and display settings,
// against the stand-in server. The projection makes 100 km of one degree, so
// geographic read-outs have round values.
#include "ControllerHarness.h"

#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexGrid.h"
#include "OrlexViewer/OrlexViewer.h"
#include "OrlexViewer/Prompter.h"
#include "OrlexViewer/ShipModel.h"
#include "Projection/ProjEngine.h"
#include "platform/paths.h"

#include "OrlexQtClient/ObjectIdAllocator.h"
#include "OrlexQtClient/OrlexHostWindow.h"

#include <gtest/gtest.h>

#include "test_scratch.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QWidget>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>

using viewertest::bodyOf;
using viewertest::LoggedBody;

namespace {

// Stands in for the dialogs the controller would show and records them instead. Each question is
// stored as its title and text joined by '|' and gets the preset `answer`. Each tooltip text,
// empty ones included, is appended to `tips`. Every popup menu gets no action back. The lists keep
// growing for the whole suite, so each case reads only the entries added after a count it takes
// first.
class RecordingPrompter : public CPrompter
{
public:
    QMessageBox::StandardButton question(QWidget*, const QString& strTitle, const QString& strText,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // The title and text are joined with '|' so that one string can be compared, for example
        // "Calibration|Start calibration now?".
        questions << strTitle + QStringLiteral("|") + strText;
        // The buttons offered and the default are ignored. The answer is whatever `answer` holds,
        // No unless a test changes it.
        return answer;
    }
    // A null action means no entry of any menu is ever chosen.
    QAction* popup(QMenu&, const QPoint&) override { return nullptr; }
    // Hiding a tip also reaches this method, as an empty text. PointerReadOutTexts relies on that:
    // the first tip recorded after a move is empty.
    void toolTip(const QPoint&, const QString& strText, QWidget*, int) override { tips << strText; }

    QStringList tips;
    QStringList questions;
    // The reply that question() returns for every question.
    QMessageBox::StandardButton answer = QMessageBox::No;
};

// Builds a position struct in the form the logged messages use: a single level whose fields 0, 1
// and 2 hold X, Y and Z. Pointer moves use it, and so does each point of a measurement report.
QJsonObject positionLevels(double dX, double dY, double dZ)
{
    // JSON has no NaN: the stand-in reads it from its text.
    const QJsonObject height = std::isnan(dZ) ? orlex_standin::field(2, QStringLiteral("double"), QStringLiteral("nan"))
                                              : viewertest::doubleField(2, dZ);
    // The struct gets exactly one level, so callers can drop it whole into a list field of type
    // struct.
    return QJsonObject{{"levels", QJsonArray() << QJsonArray{viewertest::doubleField(0, dX), viewertest::doubleField(1, dY), height}}};
}

// One viewer and one server serve the whole suite, set up once in SetUpTestSuite. A case marks the
// harness log, acts, and then reads the messages logged after the mark. For that reason most
// helpers sync first, so that earlier traffic does not spill into the case's window.
class ModesTest : public viewertest::LiveViewTest
{
protected:
    // The order matters. The projection file is written before the shared view is set up, the
    // recording prompter is installed after it, and the first mode call is made last.
    static void SetUpTestSuite()
    {
        platform::ensureWindowsEnvironment();
        // Plate carree scaled so that one degree of latitude or longitude is 100,000 m.
        ASSERT_TRUE(projection_detail::writeProjectionFile(projection_detail::dataFolderProjectionFile(), "+proj=eqc +ellps=WGS84 +to_meter=0.011131949079327357"));
        LiveViewTest::SetUpTestSuite();
        // install() returns the prompter it replaces. It is kept so that TearDownTestSuite can put
        // it back.
        s_pPrevious = CPrompter::install(&s_prompter);
        // The very first mode call of the process, a switch off, whichever case comes first;
        // ModeTogglesSendTheirInteractionModeAndLabel reads what it sent.
        s_pHarness->sync();
        const qint64 nFrom = s_pHarness->mark();
        // This switch-off is the first mode call the controller gets in this process. It creates
        // the mode label, and ModeTogglesSendTheirInteractionModeAndLabel checks that label later.
        s_pViewer->toggleMeasDist(false);
        s_pHarness->sync();
        // The four message types the first call may send are kept by type name. By the time the
        // test case runs, the log has moved on and the call cannot be repeated.
        for (const char* pType : {"SetInteractionModeMessage", "CreateOverlayLabelMessage", "UpdateVisibilityMessage",
                                  "UpdateOverlayLabelMessage"})
            s_firstModeCall.insert(QLatin1String(pType), s_pHarness->receivedBodies(QLatin1String(pType), nFrom));
    }
    // Teardown runs in the reverse order of setup: the old prompter is put back before the shared
    // view goes.
    static void TearDownTestSuite()
    {
        CPrompter::install(s_pPrevious);
        LiveViewTest::TearDownTestSuite();
    }

    // Every case starts without a survey (a survey's legend and terrain take part in the
    // read-outs and the legends).
    void SetUp() override { viewer()->getDataManager()->closeAllSurveys(); }

    // After everything sent so far has arrived.
    qint64 markNow()
    {
        // Sync first, so that every message already sent lies before the mark and outside the
        // caller's window.
        harness().sync();
        return harness().mark();
    }

    // What the controller sent from nFrom on, without the harness's barrier.
    QStringList sentTypes(qint64 nFrom)
    {
        harness().sync();
        // Tests compare the whole list, so an empty list proves the controller sent nothing at
        // all.
        return harness().receivedTypes(nFrom, {QStringLiteral("UpdatePropertiesMessage"),
                                               QStringLiteral("QueryNavigationStateMessage")});
    }

    // Unlike sentTypes, this does not sync first. It returns the bodies of one message type logged
    // from nFrom on.
    QList<LoggedBody> sent(const char* pType, qint64 nFrom) { return harness().receivedBodies(QString::fromLatin1(pType), nFrom); }

    // Reads a value from the configuration of the server's first viewer, as text. A missing key
    // comes back as an empty string.
    QString configurationValue(const char* pKey)
    {
        // Sync first so that the last UpdateConfigurationMessage has been applied to the server's
        // state before it is read.
        harness().sync();
        const QJsonArray viewers = harness().control().state().value(QStringLiteral("viewers")).toArray();
        return viewers.first().toObject().value(QStringLiteral("configuration")).toObject().value(QLatin1String(pKey)).toString();
    }

    // A pointer move from the server; waits until the controller has handled it.
    void moveTo(double dX, double dY, double dZ, quint64 nObjectId = 0, bool bWithPosition = true)
    {
        // The message's own level carries an optional field 0, a list of uint64 object ids, which
        // is left out when nObjectId is 0 (over no object). It also carries an optional field 1, a
        // list holding one position, which is left out when bWithPosition is false.
        QJsonArray own;
        if (nObjectId != 0)
            own.append(orlex_standin::listField(0, QStringLiteral("uint64"), QJsonArray{QString::number(nObjectId)}));
        if (bWithPosition)
            own.append(orlex_standin::listField(1, QStringLiteral("struct"), QJsonArray{positionLevels(dX, dY, dZ)}));
        // The message has three levels: an empty one, one holding the viewer id as int32 field 0,
        // and the pointer's own fields.
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("MouseMovedMessage"),
                                           QJsonArray{QJsonArray(), QJsonArray{viewertest::int32Field(0, s_nViewerId)}, own}));
    }

    // A measurement report from the server, then a pointer move whose tip marks its handling.
    void measurement(quint64 nObjectId, const QList<std::array<double, 3>>& positions, bool bActive)
    {
        // Each position becomes one struct of the list in field 3. The tests send an active report
        // with the start point, and later an inactive one with every point of the finished
        // measurement.
        QJsonArray elements;
        for (const auto& p : positions)
            elements.append(positionLevels(p[0], p[1], p[2]));
        // Field 0 is the server's object id of the measurement line, field 3 holds the points and
        // field 4 the active flag.
        const QJsonArray own{viewertest::uint64Field(0, nObjectId), orlex_standin::listField(3, QStringLiteral("struct"), elements),
                             orlex_standin::field(4, QStringLiteral("bool"), bActive)};
        ASSERT_TRUE(harness().sendToClient(orlex_standin::coreType("MeasurementMessage"),
                                           QJsonArray{QJsonArray(), QJsonArray{viewertest::int32Field(0, s_nViewerId)}, own}));
    }

    // Waits until the controller has handled everything the server sent before: a read-out move
    // with only the position read-out on shows a known tip.
    // Everything the server sent before has been handled once its error report is.
    void barrier()
    {
        // The spy is created before the message is sent, so an emission that comes right away is
        // still counted.
        QSignalSpy errors(viewer(), &COrlexViewer::viewerError);
        // The error report has only two levels. Its text "settle" is what the viewerError spy
        // waits to see emitted.
        ASSERT_TRUE(harness().sendToClient(
            orlex_standin::coreType("ErrorMessage"),
            QJsonArray{QJsonArray(), QJsonArray{orlex_standin::field(0, QStringLiteral("string"), QStringLiteral("settle"))}}));
        // Waits with waitUntil's default timeout. If the error never arrives, the assertion fails.
        ASSERT_TRUE(viewertest::waitUntil([&] { return !errors.isEmpty(); }));
    }

    // A pointer move whose tip marks the handling of everything before: the tip of an earlier
    // move, handled late, does not pass for it.
    void settle()
    {
        // The move is at (-1, -1, 0) over no object. With the position read-out on and projected
        // format, it gives the tip "East/North: -1, -1", which PointerReadOutTexts expects after
        // its stale answer.
        moveTo(-1, -1, 0);
        barrier();
    }

    // Shared by every case. Its tips and questions pile up across the suite.
    static RecordingPrompter s_prompter;
    // The prompter that was installed before the suite, put back in TearDownTestSuite.
    static CPrompter* s_pPrevious;
    // The bodies sent by the suite's first toggleMeasDist(false), keyed by message type name.
    static QMap<QString, QList<LoggedBody>> s_firstModeCall;
};

RecordingPrompter ModesTest::s_prompter;
CPrompter* ModesTest::s_pPrevious = nullptr;
QMap<QString, QList<LoggedBody>> ModesTest::s_firstModeCall;

// A label message carries its text at text field 0 of the struct in field 1 of its own level.
// Create and update messages for overlay labels share this layout, and so do CreateLabelMessage
// bodies.
QString labelText(const LoggedBody& label)
{
    return label.structAt(label.ownLevel(), 1).text(0, 0);
}

} // namespace

// The mode label is created by the very first call, also when that call switches a mode off
// (made as the suite starts); it is then created hidden.
TEST_F(ModesTest, ModeTogglesSendTheirInteractionModeAndLabel)
{
    // One mode call and what it must send. Each case runs on top of the state the cases before it
    // left behind.
    struct Case
    {
        const char* pName;
        std::function<void(COrlexViewer*)> action;
        // An empty list means the call must send no SetInteractionModeMessage at all, as with "new
        // user point" and "new marker".
        QList<int> modes;  // InteractionMode of each SetInteractionModeMessage
        int nLabel;        // -1 no label message, 0 hidden, 1 shown
        const char* pText; // shown label text
    };
    // The order of the cases is part of the test. "plan without kind" follows "plan line" while
    // planning is still on, and so does "user without kind". The label text left at the end,
    // "Objects", is the one the resize check expects.
    const Case cases[] = {
        {"measure off first", [](COrlexViewer* v) { v->toggleMeasDist(false); }, {1}, 0, nullptr},
        {"measure on", [](COrlexViewer* v) { v->toggleMeasDist(true); }, {2}, 1, "Measuring"},
        {"measure off", [](COrlexViewer* v) { v->toggleMeasDist(false); }, {1}, 0, nullptr},
        {"plan line", [](COrlexViewer* v) { v->togglePlanMode(true, 0); }, {3}, 1, "Planning"},
        {"plan without kind", [](COrlexViewer* v) { v->togglePlanMode(true, -1); }, {1}, 1, "Planning"},
        {"plan off", [](COrlexViewer* v) { v->togglePlanMode(false, 0); }, {1}, 0, nullptr},
        {"user polygon", [](COrlexViewer* v) { v->toggleUserMode(true, 1); }, {3}, 1, "Objects"},
        {"user without kind", [](COrlexViewer* v) { v->toggleUserMode(true, -1); }, {1}, 1, "Objects"},
        {"user off", [](COrlexViewer* v) { v->toggleUserMode(false, 1); }, {1}, 0, nullptr},
        {"position pick on", [](COrlexViewer* v) { v->togglePositionSelect(true); }, {1}, -1, nullptr},
        {"position pick off", [](COrlexViewer* v) { v->togglePositionSelect(false); }, {0}, -1, nullptr},
        {"new plan line", [](COrlexViewer* v) { v->newTVGPLLine(false); }, {2}, -1, nullptr},
        {"new user line", [](COrlexViewer* v) { v->newUserLine(false); }, {3}, -1, nullptr},
        {"new user polygon", [](COrlexViewer* v) { v->newUserPolygon(false); }, {3}, -1, nullptr},
        {"new user point", [](COrlexViewer* v) { v->newUserPoint(false); }, {}, -1, nullptr},
        {"new marker", [](COrlexViewer* v) { v->newMarker(false); }, {}, -1, nullptr},
    };
    // The label sits 80 px above the bottom of the laid-out host window.
    const auto* pHost = harness().pane()->findChild<Dremm::Orlex::QtClient::OrlexHostWindow*>();
    // The label's height is taken from the host window. The test waits until the host has been
    // laid out to the pane's full height before any expected value is computed.
    ASSERT_TRUE(viewertest::waitUntil([&] { return pHost->height() == harness().pane()->height(); }));
    // Stays 0 until the first case records the label's id, so the creation branch runs only once.
    std::uint64_t nLabelId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // The first case is the suite's first call.
        const bool bFirst = &c == &cases[0];
        const qint64 nFrom = markNow();
        // The first case's call has already been made in SetUpTestSuite. Running it again would
        // send a second switch-off.
        if (!bFirst)
            c.action(viewer());
        // For the first case, the recorded bodies from suite setup are used. For every other case,
        // what was logged since this case's mark is used.
        const auto sentNow = [&](const char* pType) { return bFirst ? s_firstModeCall.value(QLatin1String(pType)) : sent(pType, nFrom); };
        QList<int> modes;
        for (const LoggedBody& m : sentNow("SetInteractionModeMessage")) {
            // Every mode message is addressed to the suite's viewer.
            EXPECT_EQ(m.number(1, 0), s_nViewerId);
            EXPECT_FALSE(m.has(m.ownLevel(), 1)); // no label style
            // The mode value is field 0 of the message's own level.
            modes << static_cast<int>(m.number(m.ownLevel(), 0, 1));
        }
        EXPECT_EQ(modes, c.modes);

        const QList<LoggedBody> created = sentNow("CreateOverlayLabelMessage");
        const QList<LoggedBody> visibility = sentNow("UpdateVisibilityMessage");
        const QList<LoggedBody> updated = sentNow("UpdateOverlayLabelMessage");
        // The label is created by the first call even though that call switches measuring off. Its
        // text is still "Measuring".
        if (nLabelId == 0) {
            // The first call of all creates the label with its mode's text, hidden when off.
            ASSERT_EQ(created.size(), 1);
            nLabelId = static_cast<std::uint64_t>(created.first().number(1, 0));
            EXPECT_EQ(labelText(created.first()), QStringLiteral("Measuring"));
            // Field 8 of level 1 is false, so the label is created hidden.
            EXPECT_FALSE(created.first().flag(1, 8, true));
            const LoggedBody style = created.first().structAt(created.first().ownLevel(), 0);
            EXPECT_EQ(style.number(0, 1, 20.0), 15.0);
            EXPECT_EQ(style.number(0, 7, 2), 8);
            EXPECT_TRUE(style.flag(0, 9));
            continue;
        }
        // After the first call, every case only updates or shows the label and never creates
        // another.
        EXPECT_TRUE(created.isEmpty());
        // Cases marked -1 must touch neither the label's visibility nor its text.
        if (c.nLabel < 0) {
            EXPECT_TRUE(visibility.isEmpty());
            EXPECT_TRUE(updated.isEmpty());
            continue;
        }
        // Exactly one visibility message, for the label created above. Its flag is true only when
        // the case expects the label shown.
        ASSERT_EQ(visibility.size(), 1);
        EXPECT_EQ(static_cast<quint64>(visibility.first().number(1, 0)), nLabelId);
        EXPECT_EQ(visibility.first().flag(visibility.first().ownLevel(), 0), c.nLabel == 1);
        if (c.nLabel == 0) {
            EXPECT_TRUE(updated.isEmpty()); // a mode switched off never shows its label
            continue;
        }
        // A shown label gets one text update. Its position is the struct in field 1 of level 2,
        // with y equal to the host height minus 80; a host 600 px high gives y = 520.
        ASSERT_EQ(updated.size(), 1);
        EXPECT_EQ(labelText(updated.first()), QString::fromLatin1(c.pText));
        const LoggedBody place = updated.first().structAt(2, 1);
        EXPECT_EQ(place.number(0, 1), pHost->height() - 80);
    }

    // Placed again after a resize: the last text at the bottom of the new height.
    const QSize oSize = harness().pane()->size();
    // Shrinks the pane by 100 px and waits for the host window to follow, so that the expected y
    // is the new height minus 80.
    harness().pane()->resize(oSize.width(), oSize.height() - 100);
    ASSERT_TRUE(viewertest::waitUntil([&] { return pHost->height() == harness().pane()->height(); }));
    const qint64 nFrom = markNow();
    // Places the label again without any mode change. It must send one update with the last text,
    // "Objects", left by "user without kind".
    viewer()->placeModeLabel();
    const QList<LoggedBody> placed = sent("UpdateOverlayLabelMessage", nFrom);
    // The pane gets its old size back before the assertions, so a failure does not leave later
    // cases with a smaller view.
    harness().pane()->resize(oSize);
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(static_cast<quint64>(placed.first().number(1, 0)), nLabelId);
    EXPECT_EQ(labelText(placed.first()), QStringLiteral("Objects"));
    EXPECT_EQ(placed.first().structAt(2, 1).number(0, 1), oSize.height() - 100 - 80);
}

TEST_F(ModesTest, BindingListsFollowThePresentation)
{
    // Each key row is an action name followed by its two numeric fields, in the order they are
    // sent.
    const QList<QStringList> keys2D{{"ZoomIn", "24", "2"},   {"ZoomOut", "26", "2"},    {"PanLeft", "23", "1"},
                                    {"PanRight", "25", "1"}, {"PanUp", "24", "1"},      {"PanDown", "26", "1"},
                                    {"RotateLeft", "23", "2"}, {"RotateRight", "25", "2"}};
    // The 3-D key list is the 2-D one with four rotate bindings added at the end.
    QList<QStringList> keys3D = keys2D;
    keys3D << QStringList{"RotateLeft", "23", "0"} << QStringList{"RotateRight", "25", "0"} << QStringList{"RotateUp", "24", "0"}
           << QStringList{"RotateDown", "26", "0"};
    // Each mouse row is an action name followed by its three numeric fields.
    const QList<QStringList> mouse2D{{"Pan", "1", "2", "0"}, {"WheelZoom", "0", "4", "0"}};
    const QList<QStringList> mouse3D{{"Pan", "1", "2", "0"},    {"Zoom", "1", "2", "2"},   {"Zoom", "4", "2", "0"},
                                     {"WheelZoom", "0", "4", "0"}, {"Rotate", "1", "2", "1"}, {"Rotate", "2", "2", "0"}};
    // Each presentation must send exactly one SetInteractionActionsMessage.
    for (bool b3D : {false, true}) {
        SCOPED_TRACE(b3D ? "3-D" : "2-D");
        const qint64 nFrom = markNow();
        viewer()->setInteractionActions(b3D);
        const QList<LoggedBody> messages = sent("SetInteractionActionsMessage", nFrom);
        ASSERT_EQ(messages.size(), 1);
        const LoggedBody& m = messages.first();
        // Field 0 of the message's own level must be 1 for both presentations.
        EXPECT_EQ(m.number(m.ownLevel(), 0, 1), 1);
        // Reads the first list in field nId of the own level. Each element is a struct: its name
        // is text field 0 of level 0, and its numbers are fields 1 to nFields of level 1.
        auto rows = [&](int nId, int nFields) {
            QList<QStringList> out;
            for (const QJsonValue& element : m.list(m.ownLevel(), nId).first().toObject().value(QStringLiteral("v")).toArray()) {
                const LoggedBody action(element.toObject());
                QStringList row{action.text(0, 0)};
                for (int n = 1; n <= nFields; ++n)
                    row << QString::number(action.number(1, n));
                out << row;
            }
            return out;
        };
        // Field 2 holds the key bindings and field 1 the mouse bindings, each list in the order
        // shown above.
        EXPECT_EQ(rows(2, 2), b3D ? keys3D : keys2D);
        EXPECT_EQ(rows(1, 3), b3D ? mouse3D : mouse2D);
    }
}

TEST_F(ModesTest, ReadOutSwitchesKeepPointerReportsOnWhileEitherIsOn)
{
    // One read-out switch call and the NotifyMouseMove value the server must hold after it.
    struct Step
    {
        bool bPosition;
        bool bOn;
        const char* pExpected;
    };
    // Position on gives true, depth on gives true, position off while depth is on still gives
    // true, and depth off then gives false. Pointer reports stay on while either switch is on.
    const Step steps[] = {{true, true, "true"}, {false, true, "true"}, {true, false, "true"}, {false, false, "false"}};
    for (const Step& s : steps) {
        const qint64 nFrom = markNow();
        if (s.bPosition)
            viewer()->enablePositionUnderCursor(s.bOn);
        else
            viewer()->enableDepthUnderCursor(s.bOn);
        // Each switch sends exactly one configuration update.
        const QList<LoggedBody> updates = sent("UpdateConfigurationMessage", nFrom);
        ASSERT_EQ(updates.size(), 1);
        // The whole map goes out each time.
        EXPECT_GT(updates.first().list(updates.first().ownLevel(), 0).size(), 10);
        EXPECT_EQ(configurationValue("NotifyMouseMove"), QString::fromLatin1(s.pExpected));
    }
}

// The read-outs' texts. Over the grid its height is the depth; over anything else drawn there (a
// ship track, a plan or user object, an image) the open surveys' terrains are asked for their
// height under the pointer, here answered by the test.
TEST_F(ModesTest, PointerReadOutTexts)
{
    // One pointer move and the tip it must leave.
    struct Case
    {
        const char* pName;
        bool bPosition;
        bool bDepth;
        int nFormat; // graticule format setting: 0 to 2 geographic, 3 projected
        double dX, dY, dZ;
        quint64 nObject;
        std::optional<double> answer; // the terrains' height there; none: no question asked
        const char* pExpected;        // null: no tip beyond the hiding one
    };
    // Over an image the height is the image plane's, no depth.
    TiffOverlay image;
    image.rasterSourceId = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    image.terrainId = Dremm::Orlex::QtClient::objectIdAllocator()->allocate();
    image.path = QStringLiteral("C:/maps/readout.tif");
    viewer()->getDataManager()->addTiff(image);
    const quint64 nImage = image.rasterSourceId;
    // A ship track lies over the survey at height 0, no depth either.
    const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/Readout"));
    QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
    COrlexDataManager* pSurveys = viewer()->getDataManager();
    pSurveys->openSurvey(strFolder, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return pSurveys->getSurvey(strFolder) != nullptr; }));
    TrackSet tracks(1);
    tracks[0].name = "Line 1";
    tracks[0].points = {0, 0, 0, 10, 10, 0};
    pSurveys->getSurvey(strFolder)->setTrackLines(tracks);
    // The object id the track was given, which moves over the track report.
    const quint64 nTrack = pSurveys->getSurvey(strFolder)->trackLines().at(0).objectId;
    const quint64 nTerrain = pSurveys->getSurvey(strFolder)->getTerrainId();
    // An id that nothing in the test registers, standing for any other object drawn there.
    const quint64 nOther = 123456; // a plan polygon's edge, a user object
    const QString strAnswer = orlex_standin::coreType("QueryTerrainElevationsResponseMessage");
    // The server's own elevation answers are held back, so the test answers each query itself and
    // can also answer one late.
    ASSERT_TRUE(harness().control().suppressReply(strAnswer));
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    // Worked example for "degrees": X 4525000.4 m at 100,000 m a degree is 45.250004, shown as
    // E45.250000, and Y 1250000.7 is 12.500007, shown as N12.500000. In degrees and minutes, 12.5
    // is written N1230.0000. Projected values are cut toward zero: 100.9 gives 100 and -0.5 gives
    // 0. Over the terrain the height -10.0 reads "10.0m" and -10.4 reads "10m".
    const Case cases[] = {
        {"degrees", true, false, 0, 4525000.4, 1250000.7, 0, 0, {}, "Lat/Lon: N12.500000, E45.250000"},
        {"degrees and minutes", true, false, 1, 4525000, 1250000, 0, 0, {}, "Lat/Lon: N1230.0000, E4515.0000"},
        {"degrees, minutes, seconds", true, false, 2, 4525000, 1250000, 0, 0, {}, "Lat/Lon: N123000, E451500"},
        {"south and west", true, false, 0, -4525000, -1250000, 0, 0, {}, "Lat/Lon: S12.500000, W45.250000"},
        {"zero is south and west", true, false, 0, 0.4, 0.4, 0, 0, {}, "Lat/Lon: S0.000000, W0.000000"},
        {"projected, cut toward zero", true, false, 3, 100.9, -0.5, 0, 0, {}, "East/North: 100, 0"},
        {"depth to one decimal", false, true, 3, 1, 1, -10.0, nTerrain, {}, "Depth: 10.0m"},
        {"deep in whole metres", false, true, 3, 1, 1, -10.4, nTerrain, {}, "Depth: 10m"},
        {"depth over no object", false, true, 3, 1, 1, -10.4, 0, {}, nullptr},
        {"depth without a height", false, true, 3, 1, 1, dNan, nTerrain, {}, nullptr},
        {"both, over no object", true, true, 3, 12, 34, 0, 0, {}, "East/North: 12, 34\nDepth: no data"},
        {"both, without a height", true, true, 3, 12, 34, dNan, nTerrain, {}, "East/North: 12, 34\nDepth: no data"},
        {"both, six digits", true, true, 3, 12, 34, -1234.5678, nTerrain, {}, "East/North: 12, 34\nDepth: 1234.57"},
        {"depth over a ship track", false, true, 3, 1, 2, 0, nTrack, -42.5, "Depth: 43m"},
        {"both, over a ship track", true, true, 3, 12, 34, 0, nTrack, -42.5, "East/North: 12, 34\nDepth: 42.5"},
        {"both, over another object", true, true, 3, 12, 34, 0, nOther, -7.25, "East/North: 12, 34\nDepth: 7.25"},
        {"depth over an image", false, true, 3, 1, 1, -12100, nImage, -9, "Depth: 9.0m"},
        {"depth over a track, no grid there", false, true, 3, 1, 1, 0, nTrack, dNan, nullptr},
        {"both over a track, no grid there", true, true, 3, 12, 34, 0, nTrack, dNan, "East/North: 12, 34\nDepth: no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // The switches and format are set again in every case, so no case depends on the one
        // before it.
        viewer()->enablePositionUnderCursor(c.bPosition);
        viewer()->enableDepthUnderCursor(c.bDepth);
        viewer()->setGraticuleFormat(c.nFormat);
        const int nBefore = s_prompter.tips.size();
        const qint64 nFrom = markNow();
        moveTo(c.dX, c.dY, c.dZ, c.nObject);
        // Only cases with an answer expect a query. It must name the survey's terrain in field 0
        // of level 2 and the pointer's X and Y in list field 2.
        if (c.answer) {
            const auto asked = harness().waitReceived(QStringLiteral("QueryTerrainElevationsMessage"), nFrom);
            ASSERT_TRUE(asked);
            const LoggedBody query = viewertest::bodyOf(*asked);
            EXPECT_EQ(static_cast<quint64>(query.number(2, 0)), nTerrain);
            EXPECT_EQ(query.list(2, 2), (QJsonArray{c.dX, c.dY}));
            // The reply echoes the terrain id and the query's field 1 back in a struct. The height
            // list carries "nan" as text when the answer is NaN.
            const QJsonArray echoed{QJsonArray(), QJsonArray(),
                                    QJsonArray{viewertest::uint64Field(0, nTerrain),
                                               orlex_standin::field(1, QStringLiteral("uint32"), query.number(2, 1))}};
            const QJsonValue height = std::isnan(*c.answer) ? QJsonValue(QStringLiteral("nan")) : QJsonValue(*c.answer);
            ASSERT_TRUE(harness().sendToClient(strAnswer, QJsonArray{QJsonArray(), QJsonArray(),
                                                                     QJsonArray{orlex_standin::structField(0, echoed),
                                                                                orlex_standin::listField(1, QStringLiteral("double"),
                                                                                                         QJsonArray{height})}}));
        }
        // Once the barrier error has been handled, the move and any reply to it have been handled
        // too.
        barrier();
        const QStringList tips = s_prompter.tips.mid(nBefore);
        ASSERT_FALSE(tips.isEmpty());
        // Each move first hides the tip it shows, recorded as an empty text.
        EXPECT_EQ(tips.first(), QString()); // the shown tip is hidden first
        if (c.pExpected) {
            EXPECT_EQ(tips.last(), QString::fromUtf8(c.pExpected));
        } else {
            // When no text is expected, the hide must be the only tip recorded.
            EXPECT_EQ(tips.size(), 1);
        }
        harness().sync();
        // Sync before counting so that a query sent late is still seen: exactly one query when an
        // answer was given, none otherwise.
        EXPECT_EQ(harness().received(QStringLiteral("QueryTerrainElevationsMessage"), nFrom).size(), c.answer ? 1 : 0);
    }

    // An answer to an earlier place is not shown at the later one.
    viewer()->enablePositionUnderCursor(true);
    viewer()->enableDepthUnderCursor(true);
    // A move over the track sends a query that is left unanswered on purpose.
    qint64 nFrom = markNow();
    moveTo(5, 6, 0, nTrack);
    const auto first = harness().waitReceived(QStringLiteral("QueryTerrainElevationsMessage"), nFrom);
    ASSERT_TRUE(first);
    nFrom = markNow();
    // A second move, over no object, takes place before the first query is answered.
    moveTo(7, 8, 0, 0);
    settle();
    // The stale reply echoes the first query's field 1, so it answers the earlier place and
    // carries the height -3.0.
    const QJsonArray stale{QJsonArray(), QJsonArray(),
                           QJsonArray{viewertest::uint64Field(0, nTerrain),
                                      orlex_standin::field(1, QStringLiteral("uint32"), viewertest::bodyOf(*first).number(2, 1))}};
    const int nBefore = s_prompter.tips.size();
    ASSERT_TRUE(harness().sendToClient(strAnswer, QJsonArray{QJsonArray(), QJsonArray(),
                                                             QJsonArray{orlex_standin::structField(0, stale),
                                                                        orlex_standin::listField(1, QStringLiteral("double"), QJsonArray{-3.0})}}));
    settle();
    // Only the settle move's own tips appear: a hide and "Depth: no data". The -3.0 from the stale
    // reply is shown nowhere.
    EXPECT_EQ(s_prompter.tips.mid(nBefore), (QStringList{QString(), QStringLiteral("East/North: -1, -1\nDepth: no data")}));
    // Removes the held-back answers so that later cases get the server's own elevation replies.
    ASSERT_TRUE(harness().control().clearRules());

    // A move without a position is ignored.
    viewer()->enableDepthUnderCursor(false);
    // The depth read-out is off and the position read-out is still on, so each handled move adds a
    // hide and a position line.
    const int nMoved = s_prompter.tips.size();
    moveTo(0, 0, 0, 0, false);
    settle();
    // Only the settle move's two tips appear. The move without a position added no tip.
    EXPECT_EQ(s_prompter.tips.mid(nMoved), (QStringList{QString(), QStringLiteral("East/North: -1, -1")}));
    viewer()->enablePositionUnderCursor(false);
    // The image and survey are removed so that no later case sees them in its read-outs.
    pSurveys->unloadTiff(image.path);
    pSurveys->closeSurvey(strFolder);
}

TEST_F(ModesTest, MeasuringDragsALabelAndLeavesTheResult)
{
    // Projected format, so the drag labels are in metres on the test's own coordinates.
    viewer()->setGraticuleFormat(3);
    QList<std::pair<QPoint, QPoint>> measured;
    // The slot records each pair of end points that measureDistance reports.
    const QMetaObject::Connection connection =
        QObject::connect(viewer(), &COrlexViewer::measureDistance, [&](QPoint& from, QPoint& to) { measured.append({from, to}); });
    viewer()->toggleMeasDist(true);

    qint64 nFrom = markNow();
    // An active report with one point starts measuring at (10, 20). The controller answers by
    // turning pointer reports on.
    measurement(900, {{10, 20, 0}}, true);
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("UpdateConfigurationMessage"), nFrom));
    EXPECT_EQ(configurationValue("NotifyMouseMove"), QStringLiteral("true"));

    // Each move replaces the dragged label; over many moves its id is given back each time, so
    // the ids stay few and far below the vessel's fixed ids.
    nFrom = markNow();
    // 300 moves along X from 11 to 310, each 1 m further from the start.
    for (int n = 1; n <= 300; ++n)
        moveTo(10 + n, 20, 0);
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateLabelMessage"), nFrom));
    // Up to 20 s is allowed for all 300 drag labels to arrive.
    ASSERT_TRUE(viewertest::waitUntil([&] { return sent("CreateLabelMessage", nFrom).size() == 300; }, 20000));
    const QList<LoggedBody> drags = sent("CreateLabelMessage", nFrom);
    std::set<quint64> ids;
    for (const LoggedBody& label : drags)
        ids.insert(static_cast<quint64>(label.number(1, 0)));
    // At most two distinct ids across 300 labels, all below 40000.
    EXPECT_LE(ids.size(), 2u);
    EXPECT_LT(*ids.rbegin(), 40000u);
    // Each move after the first destroys the label before it: 300 labels give 299 destroys.
    EXPECT_EQ(sent("DestroyObjectMessage", nFrom).size(), 299);
    // The first label is at (11, 20), 1 m due east of the start, shown as "1.0m 90.0deg". The last
    // is at (310, 20) and reads 300.0m.
    EXPECT_EQ(labelText(drags.first()), QStringLiteral("1.0m 90.0deg"));
    EXPECT_EQ(labelText(drags.last()), QStringLiteral("300.0m 90.0deg"));
    const quint64 nDragged = static_cast<quint64>(drags.last().number(1, 0));

    // The end: the dragged label goes, the result label stays at the middle, one decimal each.
    nFrom = markNow();
    // The inactive report ends the measurement with three points. Only the first and last points
    // count.
    measurement(900, {{10, 20, 0}, {25, 40, 0}, {40, 60, 0}}, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return measured.size() == 1; }));
    // The ends come out as points 100 times the coordinates: (10, 20) gives (1000, 2000) and (40,
    // 60) gives (4000, 6000).
    EXPECT_EQ(measured.first().first, QPoint(1000, 2000));
    EXPECT_EQ(measured.first().second, QPoint(4000, 6000));
    const QList<LoggedBody> destroyed = sent("DestroyObjectMessage", nFrom);
    // Ending destroys exactly one object, the last drag label.
    ASSERT_EQ(destroyed.size(), 1);
    EXPECT_EQ(static_cast<quint64>(destroyed.first().number(1, 0)), nDragged);
    const QList<LoggedBody> results = sent("CreateLabelMessage", nFrom);
    ASSERT_EQ(results.size(), 1);
    // dx = 30 and dy = 40, so the distance is 50.0 m. The angle is atan(30/40), which is 36.87°,
    // shown as 36.9deg.
    EXPECT_EQ(labelText(results.first()), QStringLiteral("50.0m 36.9deg"));
    const auto place = results.first().position(1, 4);
    // The result sits at the middle of its ends, ((10+40)/2, (20+60)/2) = (25, 40), with Z 1.
    EXPECT_EQ(place, (std::array<double, 3>{25, 40, 1}));
    const LoggedBody style = results.first().structAt(results.first().ownLevel(), 0);
    EXPECT_EQ(style.number(0, 1), 24.0);
    EXPECT_EQ(style.text(0, 2), QStringLiteral("Lato"));
    // With the measurement over, pointer reports go off again.
    EXPECT_EQ(configurationValue("NotifyMouseMove"), QStringLiteral("false"));
    const quint64 nResult = static_cast<quint64>(results.first().number(1, 0));

    // A measurement whose ends coincide reads 0.0m; the next start removes the last result.
    nFrom = markNow();
    // A start and an end at the same point make a distance of zero.
    measurement(901, {{5, 5, 0}}, true);
    measurement(901, {{5, 5, 0}, {5, 5, 0}}, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return measured.size() == 2; }));
    const QList<LoggedBody> second = sent("CreateLabelMessage", nFrom);
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(labelText(second.first()).startsWith(QStringLiteral("0.0m ")));
    // The new start destroys the previous result label first.
    EXPECT_EQ(static_cast<quint64>(sent("DestroyObjectMessage", nFrom).first().number(1, 0)), nResult);

    // Leaving the mode removes the server's lines of both measurements and our label.
    nFrom = markNow();
    viewer()->toggleMeasDist(false);
    QList<quint64> removed;
    for (const LoggedBody& d : sent("DestroyObjectMessage", nFrom))
        removed << static_cast<quint64>(d.number(1, 0));
    // Leaving measuring destroys the server's lines in the order 900 then 901, then the last
    // result label.
    EXPECT_EQ(removed, (QList<quint64>{900, 901, static_cast<quint64>(second.first().number(1, 0))}));

    // Ended outside every mode: nothing happens.
    nFrom = markNow();
    // A measurement end that arrives while no mode is on.
    measurement(902, {{1, 1, 0}, {2, 2, 0}}, false);
    // Turning the position read-out on and off gives settle a tip and brackets the window with the
    // two configuration updates, which must be the only messages sent.
    viewer()->enablePositionUnderCursor(true);
    settle();
    viewer()->enablePositionUnderCursor(false);
    EXPECT_EQ(sentTypes(nFrom), (QStringList{"UpdateConfigurationMessage", "UpdateConfigurationMessage"}));
    // No new measureDistance was emitted.
    EXPECT_EQ(measured.size(), 2);
    QObject::disconnect(connection);
}

// Measuring off with a measurement open ends it: its line and label go, and its end, should the
// server still send it after measuring is on again, measures nothing. Every measured line goes
// when measuring goes off, not the last one only.
TEST_F(ModesTest, MeasuringOffEndsTheOpenMeasurementAndTakesEveryLine)
{
    viewer()->setGraticuleFormat(3);
    QList<std::pair<QPoint, QPoint>> measured;
    const QMetaObject::Connection connection =
        QObject::connect(viewer(), &COrlexViewer::measureDistance, [&](QPoint& from, QPoint& to) { measured.append({from, to}); });
    // The ids of the objects destroyed since nFrom, in the order they were sent.
    auto destroyedIds = [&](qint64 nFrom) {
        QList<quint64> ids;
        for (const LoggedBody& d : sent("DestroyObjectMessage", nFrom))
            ids << static_cast<quint64>(d.number(1, 0));
        return ids;
    };

    viewer()->toggleMeasDist(true);
    qint64 nFrom = markNow();
    // A measurement is left open with a drag label showing.
    measurement(910, {{0, 0, 0}}, true);
    moveTo(50, 0, 0);
    ASSERT_TRUE(viewertest::waitUntil([&] { return !sent("CreateLabelMessage", nFrom).isEmpty(); }));
    const quint64 nDragged = static_cast<quint64>(sent("CreateLabelMessage", nFrom).last().number(1, 0));
    nFrom = markNow();
    viewer()->toggleMeasDist(false);
    EXPECT_EQ(destroyedIds(nFrom), (QList<quint64>{nDragged, 910}));
    EXPECT_EQ(configurationValue("NotifyMouseMove"), QStringLiteral("false"));

    // On again: the old measurement's end and the moves after it are no measurement of this one.
    viewer()->toggleMeasDist(true);
    nFrom = markNow();
    // The old line's end arrives after measuring is back on. It must give neither a measurement
    // nor a label.
    measurement(910, {{0, 0, 0}, {379, -92, 0}}, false);
    viewer()->enablePositionUnderCursor(true);
    settle();
    viewer()->enablePositionUnderCursor(false);
    // measured is still empty: the late end emitted nothing.
    EXPECT_TRUE(measured.isEmpty());
    EXPECT_TRUE(sent("CreateLabelMessage", nFrom).isEmpty());

    // Three measurements: all three lines go with measuring.
    for (quint64 nLine : {911u, 912u, 913u}) {
        measurement(nLine, {{0, 0, 0}}, true);
        measurement(nLine, {{0, 0, 0}, {10, 10, 0}}, false);
    }
    ASSERT_TRUE(viewertest::waitUntil([&] { return measured.size() == 3; }));
    // The only result label left is the last one created. The earlier ones were destroyed as each
    // new measurement started.
    const quint64 nResult = static_cast<quint64>(sent("CreateLabelMessage", nFrom).last().number(1, 0));
    nFrom = markNow();
    viewer()->toggleMeasDist(false);
    // Leaving destroys all three lines in the order they were made, then the remaining result
    // label.
    EXPECT_EQ(destroyedIds(nFrom), (QList<quint64>{911, 912, 913, nResult}));
    QObject::disconnect(connection);
}

TEST_F(ModesTest, PointSelectionHandsOverTheDrawnPolygon)
{
    // Each selectedPolygon emission is stored with its points.
    std::vector<std::vector<::Tavrin::Dremm::Orlex::PositionData>> selected;
    const QMetaObject::Connection connection = QObject::connect(
        viewer(), &COrlexViewer::selectedPolygon, [&](std::vector<::Tavrin::Dremm::Orlex::PositionData> points) { selected.push_back(points); });
    qint64 nFrom = markNow();
    viewer()->togglePointSelection(true);
    // In point selection, an ended measurement report is handed on whole as the selected polygon.
    measurement(950, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return selected.size() == 1; }));
    const auto& points = selected.front();
    ASSERT_EQ(points.size(), 3u);
    // The third point keeps the report's X and Z, so the points are passed on unscaled.
    EXPECT_EQ(points[2].X, 7);
    EXPECT_EQ(points[2].Z, 9);
    const QList<LoggedBody> modes = sent("SetInteractionModeMessage", nFrom);
    ASSERT_EQ(modes.size(), 1);
    // Turning point selection on sends one mode message, with field 0 of level 2 equal to 1.
    EXPECT_EQ(modes.first().number(2, 0, 1), 1);
    viewer()->togglePointSelection(false);
    QObject::disconnect(connection);
}

TEST_F(ModesTest, DisplaySettingsMessages)
{
    // The background colour as fractions, red first.
    viewer()->set2DBackgroundColor(QColor(255, 128, 0));
    // Each channel is divided by 255: 128 / 255 is 0.501961.
    EXPECT_EQ(configurationValue("graphics.backgroundColor"), QStringLiteral("1 0.501961 0"));

    // Presets 0 to 3 each have their own direction. The test expects 7 and -1 both to give
    // "0,0,-1".
    const std::pair<int, const char*> lights[] = {
        {0, "1, -1, -0.5"}, {1, "-1, -1, -0.5"}, {2, "-1, 1, -0.5"}, {3, "1, 1, -0.5"}, {7, "0,0,-1"}, {-1, "0,0,-1"}};
    for (const auto& [nPreset, pText] : lights) {
        viewer()->setLightDirection(nPreset);
        EXPECT_EQ(configurationValue("environment.directionalLightDirection"), QString::fromLatin1(pText)) << nPreset;
    }

    // The graticule comes 3 s after the start.
    ASSERT_TRUE(harness().waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 10000));
    const quint64 nGraticule = static_cast<quint64>(bodyOf(harness().received(QStringLiteral("CreateGraticuleMessage")).first()).number(1, 0));
    struct Format
    {
        int nSetting;
        int nType;
        int nLabelFormat;
    };
    // Starting from 2 means each setting in the loop (3, then 1, then 0) differs from the one
    // before it.
    viewer()->setGraticuleFormat(2);
    // Each entry is a format setting and the graticule type and label format it must send.
    for (const Format& f : {Format{3, 1, 2}, Format{1, 0, 1}, Format{0, 0, 0}}) {
        const qint64 nFrom = markNow();
        viewer()->setGraticuleFormat(f.nSetting);
        const QList<LoggedBody> updates = sent("UpdateGraticuleMessage", nFrom);
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(static_cast<quint64>(updates.first().number(1, 0)), nGraticule);
        const LoggedBody settings = updates.first().structAt(updates.first().ownLevel(), 0);
        EXPECT_EQ(settings.number(0, 0), f.nType) << f.nSetting;
        EXPECT_EQ(settings.number(0, 1), f.nLabelFormat) << f.nSetting;
    }
    qint64 nFrom = markNow();
    // Green 51 / 255 is 0.2 and blue 255 / 255 is 1.0. The background checked below is the red 255
    // set earlier.
    viewer()->setGraticuleColor(QColor(0, 51, 255));
    // Hiding the graticule sends a visibility message with its id and a false flag.
    viewer()->setGraticuleVisibility(false);
    const LoggedBody colours = sent("UpdateGraticuleMessage", nFrom).first();
    const LoggedBody line = colours.structAt(colours.ownLevel(), 0).structAt(0, 3);
    EXPECT_FLOAT_EQ(line.number(0, 1), 0.2f);
    EXPECT_FLOAT_EQ(line.number(0, 2), 1.0f);
    const LoggedBody background = colours.structAt(colours.ownLevel(), 0).structAt(0, 5);
    EXPECT_FLOAT_EQ(background.number(0, 0), 1.0f); // the background set above
    const LoggedBody hidden = sent("UpdateVisibilityMessage", nFrom).first();
    EXPECT_EQ(static_cast<quint64>(hidden.number(1, 0)), nGraticule);
    EXPECT_FALSE(hidden.flag(hidden.ownLevel(), 0));

    // The logging label: created on the first show, then only updated while shown.
    nFrom = markNow();
    // Four calls give three messages. The first show creates the label as "Logging Off". Switching
    // logging on while the label is shown updates it. Hiding it sends visibility. Switching
    // logging off while hidden sends nothing.
    viewer()->setLoggingLabelVisibility(true);
    viewer()->setLoggingState(true);
    viewer()->setLoggingLabelVisibility(false);
    viewer()->setLoggingState(false);
    EXPECT_EQ(sentTypes(nFrom), (QStringList{"CreateOverlayLabelMessage", "UpdateOverlayLabelMessage", "UpdateVisibilityMessage"}));
    EXPECT_EQ(labelText(sent("CreateOverlayLabelMessage", nFrom).first()), QStringLiteral("Logging Off"));
    const LoggedBody on = sent("UpdateOverlayLabelMessage", nFrom).first();
    EXPECT_EQ(labelText(on), QStringLiteral("Logging On"));
    // Field 1 of the colour struct in field 4 is 176 / 255 when logging is on.
    EXPECT_FLOAT_EQ(on.structAt(on.ownLevel(), 0).structAt(0, 4).number(0, 1), 176.0f / 255.0f);

    // The depth-tail legend is made once, then shown and hidden.
    nFrom = markNow();
    // Three calls give one legend creation and two visibility messages: true after the second
    // call, false after the third.
    viewer()->toggleTailColor(true);
    viewer()->toggleTailColor(true);
    viewer()->toggleTailColor(false);
    EXPECT_EQ(sentTypes(nFrom), (QStringList{"CreateLegendMessage", "UpdateVisibilityMessage", "UpdateVisibilityMessage"}));
    const LoggedBody legend = sent("CreateLegendMessage", nFrom).first();
    const LoggedBody legendSettings = legend.structAt(legend.ownLevel(), 1);
    EXPECT_EQ(legendSettings.list(0, 0).first().toString(), QStringLiteral("Tail"));
    EXPECT_EQ(legendSettings.list(0, 1).first().toString(), QStringLiteral("meters"));
    EXPECT_TRUE(legendSettings.flag(0, 3));
    const QList<LoggedBody> legendShown = sent("UpdateVisibilityMessage", nFrom);
    EXPECT_EQ(legendShown.first().number(1, 0), legend.number(1, 0));
    EXPECT_TRUE(legendShown.first().flag(2, 0));
    EXPECT_FALSE(legendShown.last().flag(2, 0));

    // The track of the first vessel: its anchor is made as the setting has it, then shown.
    nFrom = markNow();
    // With no vessel yet, the track setting sends nothing.
    viewer()->setShowTrack(false);
    EXPECT_TRUE(sent("UpdateVisibilityMessage", nFrom).isEmpty()); // no vessel yet
    // The first vessel update creates the anchor cube 40001, hidden because the track is off.
    viewer()->getShipModel()->updateVessel(150000, 250000, 0, QStringLiteral("GPS1:2040_1"));
    const QList<LoggedBody> anchors = sent("CreateCubeMessage", nFrom);
    ASSERT_EQ(anchors.size(), 1);
    EXPECT_EQ(static_cast<quint64>(anchors.first().number(1, 0)), 40001u);
    EXPECT_FALSE(anchors.first().flag(1, 8, true));
    nFrom = markNow();
    // Showing the track sends one visibility message for that same anchor.
    viewer()->setShowTrack(true);
    const QList<LoggedBody> track = sent("UpdateVisibilityMessage", nFrom);
    ASSERT_EQ(track.size(), 1);
    EXPECT_EQ(static_cast<quint64>(track.first().number(1, 0)), 40001u);
    EXPECT_TRUE(track.first().flag(track.first().ownLevel(), 0));

    // A grid of lines: rows along the east values, then columns along the north values.
    nFrom = markNow();
    // East values {0, 10} and north values {5, 6, 7} give two rows of three points, (0,5) to (0,7)
    // and (10,5) to (10,7), then three two-point columns from east 0 to east 10.
    viewer()->showGridLines({0, 10}, {5, 6, 7});
    const LoggedBody grid = sent("CreateLineMessage", nFrom).first();
    const LoggedBody data = grid.structAt(grid.ownLevel(), 0);
    QList<double> positions;
    for (const QJsonValue& v : data.list(0, 1))
        positions << v.toDouble();
    EXPECT_EQ(positions, (QList<double>{0, 5, 0, 0, 6, 0, 0, 7, 0, 10, 5, 0, 10, 6, 0, 10, 7, 0,
                                        0, 5, 0, 10, 5, 0, 0, 6, 0, 10, 6, 0, 0, 7, 0, 10, 7, 0}));
    QList<int> indices;
    for (const QJsonValue& v : data.list(0, 2))
        indices << v.toInt();
    // -1 ends each strip: indices 0 to 2 and 3 to 5 are the rows, then the pairs 6-7, 8-9 and
    // 10-11 are the columns.
    EXPECT_EQ(indices, (QList<int>{0, 1, 2, -1, 3, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10, 11, -1}));
}

TEST_F(ModesTest, SelectedPointsGoOutInBoundedMessagesAndLeaveTheServerWhenSwitchedOff)
{
    // Without an active survey nothing is sent.
    qint64 nFrom = markNow();
    // Points sent without an active survey send nothing.
    viewer()->showPointData({1, 2, 3}, true);
    EXPECT_TRUE(sentTypes(nFrom).isEmpty());

    const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/Points"));
    QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
    // The survey file gives its bounds and depth range.
    QFile file(strFolder + QStringLiteral("/standin_survey.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"minX", 0}, {"maxX", 100}, {"minY", 0}, {"maxY", 100}, {"zMin", -50}, {"zMax", -10}}).toJson());
    file.close();
    COrlexDataManager* pSurveys = viewer()->getDataManager();
    pSurveys->openSurvey(strFolder, false);
    ASSERT_TRUE(viewertest::waitUntil([&] { return !pSurveys->getSurveys().isEmpty(); }, 10000));
    pSurveys->setActiveSurvey(pSurveys->getSurveys().first());
    ASSERT_NE(pSurveys->getActiveSurvey(), nullptr);

    struct Capacity
    {
        const char* pMaxPoints; // null: unset
        double dCapacity;
        double dPerSubBuffer;
    };
    // An unset MAXPOINTS, one below 1,000,000 (999999), one above 20,000,000 and a non-number all
    // give 10,000,000 points with 1,000,000 per sub-buffer. "20000000" gives 20,000,000 with a
    // tenth of that per sub-buffer.
    const Capacity capacities[] = {{nullptr, 10000000, 1000000},
                                   {"999999", 10000000, 1000000},
                                   {"20000001", 10000000, 1000000},
                                   {"abc", 10000000, 1000000},
                                   {"20000000", 20000000, 2000000}};
    quint64 nLast = 0;
    for (const Capacity& c : capacities) {
        SCOPED_TRACE(c.pMaxPoints ? c.pMaxPoints : "unset");
        // MAXPOINTS is read each time a buffer is made, so every entry gets a new buffer.
        if (c.pMaxPoints)
            qputenv("MAXPOINTS", c.pMaxPoints);
        else
            qunsetenv("MAXPOINTS");
        nFrom = markNow();
        viewer()->showPointData({1, 2, 3}, true);
        const QList<LoggedBody> created = sent("CreatePointBufferMessage", nFrom);
        ASSERT_EQ(created.size(), 1);
        const LoggedBody settings = created.first().structAt(created.first().ownLevel(), 0);
        EXPECT_EQ(settings.number(0, 0, 1000000), c.dCapacity);
        EXPECT_EQ(settings.number(0, 1, 100000), c.dPerSubBuffer);
        // List field 7 of level 1 names the buffer "SelectedPoints".
        EXPECT_EQ(created.first().list(1, 7).first().toString(), QStringLiteral("SelectedPoints"));
        // The points take the active survey's colours.
        const COrlexGrid::ColorMapData survey = pSurveys->getActiveSurvey()->colorMapData();
        const LoggedBody colourMap = settings.structAt(0, 3);
        EXPECT_FLOAT_EQ(colourMap.structAt(0, 0).number(0, 0, 0.5), survey.StartColor.R);
        EXPECT_FLOAT_EQ(colourMap.structAt(0, 0).number(0, 2, 0.5), survey.StartColor.B);
        EXPECT_FLOAT_EQ(colourMap.structAt(0, 1).number(0, 0, 0.5), survey.EndColor.R);
        EXPECT_FLOAT_EQ(colourMap.structAt(0, 4).number(0, 0), survey.Range.Min);
        // A new buffer replaces the last one on the server.
        const QList<LoggedBody> destroyed = sent("DestroyObjectMessage", nFrom);
        // From the second entry on, making a buffer destroys the one made before it.
        if (nLast != 0) {
            ASSERT_EQ(destroyed.size(), 1);
            EXPECT_EQ(static_cast<quint64>(destroyed.first().number(1, 0)), nLast);
        }
        nLast = static_cast<quint64>(created.first().number(1, 0));
    }
    // Unset again so that later cases get the default capacity.
    qunsetenv("MAXPOINTS");

    // 200,001 points and a stray value: three messages, none above 100,000 points.
    std::vector<double> points(200001 * 3 + 1);
    for (std::size_t n = 0; n < points.size(); ++n)
        points[n] = static_cast<double>(n);
    nFrom = markNow();
    // Sent as an addition to the existing buffer (false), so no new buffer is created.
    viewer()->showPointData(points, false);
    harness().sync();
    QList<int> sizes;
    for (const QJsonObject& entry : harness().received(QStringLiteral("AddToPointBufferMessage"), nFrom)) {
        const LoggedBody add = bodyOf(entry);
        EXPECT_EQ(static_cast<quint64>(add.number(1, 0)), nLast);
        // The log keeps the first elements of a long list and its full count.
        const QJsonArray levels = entry.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray();
        const QJsonObject list = levels.last().toArray().first().toObject();
        sizes << (list.contains(QStringLiteral("n")) ? list.value(QStringLiteral("n")).toInt()
                                                     : list.value(QStringLiteral("v")).toArray().size());
    }
    // Each message carries 100,000 points, 300,000 values, and the last carries the one point
    // left, 3 values. The stray value is not sent.
    EXPECT_EQ(sizes, (QList<int>{300000, 300000, 3}));

    nFrom = markNow();
    // The point size goes to the existing buffer as field 2 of its settings.
    viewer()->setDepthTailPntSize(5);
    const QList<LoggedBody> resized = sent("UpdatePointBufferMessage", nFrom);
    ASSERT_EQ(resized.size(), 1);
    EXPECT_EQ(resized.first().structAt(resized.first().ownLevel(), 0).number(0, 2), 5.0);

    // Switched off, the buffer is destroyed on the server too.
    viewer()->togglePointSelection(true);
    nFrom = markNow();
    viewer()->togglePointSelection(false);
    const QList<LoggedBody> destroyed = sent("DestroyObjectMessage", nFrom);
    ASSERT_EQ(destroyed.size(), 1);
    // Switching off destroys exactly the last buffer created.
    EXPECT_EQ(static_cast<quint64>(destroyed.first().number(1, 0)), nLast);
}
