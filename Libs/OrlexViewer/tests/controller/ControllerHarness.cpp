#include "ControllerHarness.h"

#include "OrlexViewer/OrlexViewer.h"

#include "Common/CorvPaths.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "test_scratch.h"

namespace viewertest {

using orlex_standin::StandinProcess;

namespace {

// The barrier's short type. sync sends it about no object, so unknownObjectUpdates and
// receivedTypes leave its records out.
const QString kBarrierType = QStringLiteral("UpdatePropertiesMessage");
// Far beyond the few milliseconds a barrier takes behind the usual queue.
constexpr int kSyncTimeoutMs = 30000;

// Names in the set below are looked up as Quennet types and every other name as a core type. For
// example, "CreateLegendMessage" goes to quennetType and "UpdatePropertiesMessage" to coreType.
QString fullType(const QString& strShort)
{
    static const QSet<QString> extension{QStringLiteral("CreateGraticuleMessage"), QStringLiteral("CreateGridEngineTerrainMessage"),
                                         QStringLiteral("SetColorMapRangeMessage"), QStringLiteral("CreateLegendMessage"),
                                         QStringLiteral("UpdateGraticuleMessage"), QStringLiteral("CreatePointBufferMessage"),
                                         QStringLiteral("UpdatePointBufferMessage"), QStringLiteral("AddToPointBufferMessage"),
                                         QStringLiteral("UpdateLegendMessage")};
    return extension.contains(strShort) ? orlex_standin::quennetType(strShort.toLatin1().constData())
                                        : orlex_standin::coreType(strShort.toLatin1().constData());
}

// Accepts a JSON number, a numeric string or a bool; anything else gives the fallback. For
// example, "12.5" gives 12.5, "abc" gives dFallback and true gives 1. The string case reads back
// values that uint64Field writes as text.
double jsonNumber(const QJsonValue& value, double dFallback)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool bOk = false;
        const double d = value.toString().toDouble(&bOk);
        return bOk ? d : dFallback;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return dFallback;
}

// Where an id names another object: that object's kind, name, text and layer.
QString referenceTo(const QMap<QString, QJsonObject>& objects, const QString& strId)
{
    // A dangling id shows in the dump as "missing <id>" rather than disappearing. Absent keys give
    // empty parts, so an object with only a kind and a name gives "kind|name||".
    const auto it = objects.find(strId);
    if (it == objects.end())
        return QStringLiteral("missing ") + strId;
    QStringList parts;
    for (const char* szKey : {"kind", "name", "text", "layer"})
        parts << it->value(QLatin1String(szKey)).toString();
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Between checks, events are processed for up to 20 ms so the controller's queued signals and pipe
// reads go on while waiting. The 5 ms sleep keeps the loop from spinning.
bool waitUntil(const std::function<bool()>& condition, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Once the time is up the condition is asked once more, so a result that arrived during
        // the last pass is still reported.
        if (timer.elapsed() > nTimeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

int LoggedBody::levelCount() const
{
    // An empty body has no levels, so this gives 0 and ownLevel gives -1.
    return m_body.value(QStringLiteral("levels")).toArray().size();
}

QJsonObject LoggedBody::field(int nLevel, int nId) const
{
    // A level out of range gives an empty array, and a missing id gives an empty object, which
    // every reader below takes as an absent field. With duplicate ids, the first one in the level
    // wins.
    const QJsonArray level = m_body.value(QStringLiteral("levels")).toArray().at(nLevel).toArray();
    for (const QJsonValue& value : level)
        if (value.toObject().value(QStringLiteral("id")).toInt(-1) == nId)
            return value.toObject();
    return QJsonObject();
}

bool LoggedBody::has(int nLevel, int nId) const
{
    return !field(nLevel, nId).isEmpty();
}

double LoggedBody::number(int nLevel, int nId, double dFallback) const
{
    const QJsonObject f = field(nLevel, nId);
    if (f.isEmpty())
        return dFallback;
    // A nullable scalar is logged as a list of one, so its first element is read; an empty list is
    // a null and gives the fallback.
    if (f.value(QStringLiteral("t")).toString() == QLatin1String("list")) {
        const QJsonArray v = f.value(QStringLiteral("v")).toArray();
        return v.isEmpty() ? dFallback : jsonNumber(v.first(), dFallback);
    }
    return jsonNumber(f.value(QStringLiteral("v")), dFallback);
}

bool LoggedBody::flag(int nLevel, int nId, bool bFallback) const
{
    const QJsonObject f = field(nLevel, nId);
    // toBool(bFallback) also gives the fallback when "v" is present but not a bool.
    return f.isEmpty() ? bFallback : f.value(QStringLiteral("v")).toBool(bFallback);
}

QString LoggedBody::text(int nLevel, int nId) const
{
    const QJsonObject f = field(nLevel, nId);
    if (f.value(QStringLiteral("t")).toString() == QLatin1String("list")) {
        const QJsonArray v = f.value(QStringLiteral("v")).toArray();
        return v.isEmpty() ? QString() : v.first().toString();
    }
    return f.value(QStringLiteral("v")).toString();
}

// For a plain field to count as a struct, it must carry its own "levels". Otherwise the body is
// empty, and every read on it returns its fallback.
LoggedBody LoggedBody::structAt(int nLevel, int nId) const
{
    const QJsonObject f = field(nLevel, nId);
    if (f.value(QStringLiteral("t")).toString() == QLatin1String("list")) {
        const QJsonArray v = f.value(QStringLiteral("v")).toArray();
        return v.isEmpty() ? LoggedBody() : LoggedBody(v.first().toObject());
    }
    return f.contains(QStringLiteral("levels")) ? LoggedBody(f) : LoggedBody();
}

QJsonArray LoggedBody::list(int nLevel, int nId) const
{
    return field(nLevel, nId).value(QStringLiteral("v")).toArray();
}

// A missing struct or coordinate reads as 0, so an absent PositionData gives {0, 0, 0}.
std::array<double, 3> LoggedBody::position(int nLevel, int nId) const
{
    const LoggedBody p = structAt(nLevel, nId);
    return {p.number(0, 0), p.number(0, 1), p.number(0, 2)};
}

LoggedBody bodyOf(const QJsonObject& entry)
{
    return LoggedBody(entry.value(QStringLiteral("body")).toObject());
}

QString shortType(const QJsonObject& entry)
{
    // section(-1) keeps the text after the last dot; a type without a dot comes back whole.
    return entry.value(QStringLiteral("type")).toString().section(QLatin1Char('.'), -1);
}

// ---------------------------------------------------------------------------------------------

ControllerHarness::ControllerHarness()
{
    platform::ensureWindowsEnvironment();
    // The program-data folder is made at the start, before any server or controller is started.
    QDir().mkpath(platform::toNativePath(programDataPath()));
}

ControllerHarness::~ControllerHarness()
{
    // A message the server could not apply to any object is a fault of the test's run.
    for (const QString& strText : unknownObjectUpdates())
        ADD_FAILURE() << "the viewer server logged: " << strText.toStdString();
}

QStringList ControllerHarness::unknownObjectUpdates()
{
    QStringList texts;
    // Without a running server there is no log to read, so nothing is reported.
    if (!m_pServer || m_pServer->process().state() != QProcess::Running)
        return texts;
    for (const QJsonValue& value : m_control.entries(QStringLiteral("scene"))) {
        const QString strText = value.toObject().value(QStringLiteral("text")).toString();
        // The sync barrier is addressed to no object on purpose.
        if (strText.contains(QLatin1String(" of unknown object ")) && !strText.startsWith(QLatin1String("destroy "))
            && strText != kBarrierType + QStringLiteral(" of unknown object 0"))
            texts << strText;
    }
    return texts;
}

bool ControllerHarness::startServer()
{
    StandinProcess::Options options;
    options.pipeName = QStringLiteral("dremmCorv");
    m_pServer = std::make_unique<StandinProcess>(options);
    // A new server has a new log, so later reads start from its beginning.
    m_nMarked = 0;
    return m_pServer->start() && m_control.connectTo(m_pServer->controlPath());
}

bool ControllerHarness::replaceServer(COrlexViewer* pViewer, bool bDuringWait)
{
    // The view must notice the loss before restartViewer is called, so both the exit and
    // isViewerLost are awaited.
    m_pServer->process().kill();
    if (!m_pServer->waitForExit() || !waitUntil([pViewer] { return pViewer->isViewerLost(); }, 10000)) {
        ADD_FAILURE() << "the view did not see its server end";
        return false;
    }
    StandinProcess::Options options;
    options.pipeName = QStringLiteral("dremmCorv");
    // The new process and the start result sit behind shared pointers. With bDuringWait the start
    // runs later from the event loop, while restartViewer waits, and by then this frame's locals
    // could not be reached from the queued lambda.
    auto pNew = std::make_shared<std::unique_ptr<StandinProcess>>(std::make_unique<StandinProcess>(options));
    auto pStarted = std::make_shared<bool>(false);
    COrlexViewer::setServerStarter([pNew, pStarted, bDuringWait] {
        const auto start = [pNew, pStarted] { *pStarted = (*pNew)->start(); };
        if (bDuringWait)
            QTimer::singleShot(0, start);
        else
            start();
        // The starter reports success at once, even when the real start is still queued.
        return true;
    });
    const bool bRestarted = pViewer->restartViewer();
    // The hook is removed so later restarts of the controller do not start another server.
    COrlexViewer::setServerStarter(nullptr);
    if (!*pStarted) {
        ADD_FAILURE() << "no new server";
        return false;
    }
    if (!bRestarted) {
        QStringList read;
        // The new server's log, as "dir type text" lines, shows how far the controller got.
        for (const QJsonObject& entry : orlex_standin::readLog((*pNew)->logPath()))
            read << entry.value(QStringLiteral("dir")).toString() + QLatin1Char(' ') + shortType(entry) + QLatin1Char(' ')
                        + entry.value(QStringLiteral("text")).toString();
        ADD_FAILURE() << "the view was not started again; the new server's log:\n" << qPrintable(read.join('\n'));
    }
    // The new server is adopted even after a failed restart, so the destructor checks its log.
    m_pServer = std::move(*pNew);
    m_nMarked = 0;
    return m_control.connectTo(m_pServer->controlPath()) && bRestarted;
}

COrlexViewer* ControllerHarness::startController()
{
    COrlexViewer* pViewer = COrlexViewer::instance(QStringLiteral("dremmCorv"));
    m_pPane = std::make_unique<QWidget>();
    m_pPane->resize(800, 600);
    // The layout belongs to the pane through its Qt parent, so the harness keeps only a plain
    // pointer to it.
    m_pLayout = new QVBoxLayout(m_pPane.get());
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pPane->show();
    pViewer->setViewerParent(m_pPane.get(), m_pLayout);
    return pViewer;
}

COrlexViewer* ControllerHarness::startLiveView(int nMode)
{
    COrlexViewer* pViewer = startController();
    pViewer->initViewer(nMode);
    return pViewer;
}

qint64 ControllerHarness::mark()
{
    // sync first, so messages still on their way land before the mark rather than after it.
    sync();
    return markWithoutSync();
}

qint64 ControllerHarness::markWithoutSync()
{
    // Only what came after the last mark is read: the whole log grows with the test.
    const QJsonArray entries = m_control.entries(QStringLiteral("in"), QString(), m_nMarked);
    // With nothing new the mark stays. Otherwise it moves one past the last entry: a last seq of
    // 41 gives 42.
    if (!entries.isEmpty())
        m_nMarked = static_cast<qint64>(entries.last().toObject().value(QStringLiteral("seq")).toDouble()) + 1;
    return m_nMarked;
}

QList<QJsonObject> ControllerHarness::received(const QString& strType, qint64 nFrom)
{
    // A short type names one message of either set; asking both finds it whichever it is.
    QList<QJsonObject> found;
    const QByteArray baType = strType.toLatin1();
    // A name in neither set finds nothing. Core matches come before Quennet matches, not in
    // sequence order.
    for (const QString& strFull : {orlex_standin::coreType(baType.constData()), orlex_standin::quennetType(baType.constData())})
        for (const QJsonValue& value : m_control.entries(QStringLiteral("in"), strFull, nFrom))
            found.append(value.toObject());
    return found;
}

QList<LoggedBody> ControllerHarness::receivedBodies(const QString& strType, qint64 nFrom)
{
    sync();
    QList<LoggedBody> bodies;
    for (const QJsonObject& entry : received(strType, nFrom))
        bodies.append(bodyOf(entry));
    return bodies;
}

QStringList ControllerHarness::receivedTypes(qint64 nFrom, const QSet<QString>& ignored)
{
    sync();
    QStringList types;
    for (const QJsonValue& value : m_control.entries(QStringLiteral("in"), QString(), nFrom)) {
        const QString strType = shortType(value.toObject());
        // The barriers of sync are taken out so they never show among the counted messages.
        if (strType != kBarrierType && !ignored.contains(strType))
            types.append(strType);
    }
    return types;
}

std::optional<QJsonObject> ControllerHarness::waitReceived(const QString& strType, qint64 nFrom, int nTimeoutMs)
{
    std::optional<QJsonObject> found;
    waitUntil(
        [&] {
            // A timeout of 0 makes each poll immediate, so waitUntil keeps processing events
            // between polls. The result is nullopt when the time runs out.
            found = m_control.waitFor(QStringLiteral("in"), fullType(strType), nFrom, 0);
            return found.has_value();
        },
        nTimeoutMs);
    return found;
}

void ControllerHarness::sync()
{
    // Not instance(): a harness without a controller must not make one.
    COrlexViewer* pViewer = COrlexViewer::existingInstance();
    const auto pDispatcher = pViewer ? pViewer->getDispatcher() : nullptr;
    // Without a working connection no barrier could arrive, so waiting is skipped rather than
    // failed.
    if (!pDispatcher || pViewer->isViewerLost() || pDispatcher->writeFailed())
        return;
    // Taken before sending, so only a barrier logged after this point can end the wait. This call
    // also moves m_nMarked.
    const qint64 nFrom = markWithoutSync();
    ::Tavrin::Dremm::Orlex::UpdatePropertiesMessage barrier;
    pDispatcher->sendMessage(barrier);
    // The barrier is the one addressed to object 0: the same message about an object (a vessel's
    // properties, sent just before) must not end the wait early.
    const bool bArrived = waitUntil(
        [&] {
            for (const QJsonValue& value : m_control.entries(QStringLiteral("in"), fullType(kBarrierType), nFrom))
                if (bodyOf(value.toObject()).number(1, 0, 0) == 0)
                    return true;
            return false;
        },
        kSyncTimeoutMs);
    if (!bArrived) {
        ADD_FAILURE() << "the server did not receive what was sent before the sync within " << kSyncTimeoutMs / 1000 << " s";
        return;
    }
    // A vessel move or turn waiting for the server's answer is part of what was sent.
    if (pViewer->isCameraMoveWaiting()) {
        if (!waitUntil([pViewer] { return !pViewer->isCameraMoveWaiting(); }, kSyncTimeoutMs))
            ADD_FAILURE() << "a camera move waited for the server's answer for " << kSyncTimeoutMs / 1000 << " s";
        // A new barrier, so what the finished move made the controller send is also awaited.
        sync();
    }
}

bool ControllerHarness::sendToClient(const QString& strFullType, const QJsonArray& levels)
{
    // Goes from the server side to the controller through the control connection.
    return m_control.send(strFullType, orlex_standin::body(levels));
}

// ---------------------------------------------------------------------------------------------

ControllerHarness* LiveViewTest::s_pHarness = nullptr;
COrlexViewer* LiveViewTest::s_pViewer = nullptr;
int LiveViewTest::s_nViewerId = 0;

void LiveViewTest::SetUpTestSuite()
{
    // No step between the view's start and its graticule.
    startSuite({});
}

void LiveViewTest::startSuite(const std::function<void(COrlexViewer*)>& fnAtStart)
{
    // Lives until TearDownTestSuite. A failed ASSERT returns from startSuite at once and leaves
    // the later statics unset.
    s_pHarness = new ControllerHarness;
    ASSERT_TRUE(s_pHarness->startServer());
    s_pViewer = s_pHarness->startLiveView(3);
    if (fnAtStart)
        fnAtStart(s_pViewer);
    // The view makes its graticule a few seconds after its start; tests that count messages or
    // ids begin after it.
    ASSERT_TRUE(s_pHarness->waitReceived(QStringLiteral("CreateGraticuleMessage"), 0, 15000));
    s_pHarness->sync();
    // Exactly one viewer is expected. Its id is kept for the tests, for example for
    // navigationAnswer.
    const QJsonArray viewers = s_pHarness->control().state().value(QStringLiteral("viewers")).toArray();
    ASSERT_EQ(viewers.size(), 1);
    s_nViewerId = viewers.first().toObject().value(QStringLiteral("id")).toInt();
}

void LiveViewTest::TearDownTestSuite()
{
    // The controller goes first. The harness's destructor then reads the server's log, which it
    // can do only while the server still runs.
    COrlexViewer::destroyInstance();
    delete s_pHarness;
    s_pHarness = nullptr;
}

// ---------------------------------------------------------------------------------------------

QString surveyFolder(const QString& strName, const QJsonObject& values)
{
    const QString strFolder = QDir(corvtest::scratchDir()).filePath(QStringLiteral("surveys/") + strName);
    QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
    QFile file(strFolder + QStringLiteral("/standin_survey.json"));
    // A failed open only marks the test failed; the folder path is still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(values).toJson());
    return strFolder;
}

QJsonObject doubleField(int nId, double d)
{
    return orlex_standin::field(nId, QStringLiteral("double"), d);
}

QJsonObject floatField(int nId, double d)
{
    return orlex_standin::field(nId, QStringLiteral("float"), d);
}

QJsonObject uint64Field(int nId, quint64 n)
{
    // Written as text because a JSON number is a double and cannot hold every 64-bit value;
    // jsonNumber reads the text back.
    return orlex_standin::field(nId, QStringLiteral("uint64"), QString::number(n));
}

QJsonObject int32Field(int nId, int n)
{
    return orlex_standin::field(nId, QStringLiteral("int32"), n);
}

QJsonObject positionField(int nId, double dX, double dY, double dZ)
{
    // "QJsonArray() <<" nests: a braced list of one array would copy it under some compilers.
    return orlex_standin::structField(nId, QJsonArray() << QJsonArray{doubleField(0, dX), doubleField(1, dY), doubleField(2, dZ)});
}

QList<QPointF> lineVertices(const LoggedBody& body)
{
    // Field 0 of the own level is a struct whose field 1 is a flat list of x, y, z triples. Only x
    // and y are kept, and an incomplete last triple is dropped: 7 values give 2 vertices.
    const QJsonArray positions = body.structAt(body.ownLevel(), 0).list(0, 1);
    QList<QPointF> vertices;
    for (int i = 0; i + 2 < positions.size(); i += 3)
        vertices << QPointF(positions.at(i).toDouble(), positions.at(i + 1).toDouble());
    return vertices;
}

QStringList sceneDump(orlex_standin::StandinControl& oControl)
{
    const QJsonObject state = oControl.state();
    QMap<QString, QJsonObject> objects;
    for (const QJsonValue& object : state.value(QStringLiteral("objects")).toArray())
        objects.insert(object.toObject().value(QStringLiteral("id")).toString(), object.toObject());
    QStringList lines;
    for (QJsonObject object : qAsConst(objects)) {
        if (object.value(QStringLiteral("layer")).toString() == QLatin1String("Tail"))
            continue;
        // Ids are dropped and references replaced by what they name, so two servers that number
        // the same objects differently give equal lines.
        object.remove(QStringLiteral("id"));
        if (object.contains(QStringLiteral("parent")))
            object.insert(QStringLiteral("parent"), referenceTo(objects, object.value(QStringLiteral("parent")).toString()));
        QJsonObject look = object.value(QStringLiteral("look")).toObject();
        if (look.contains(QStringLiteral("rangeSource")))
            look.insert(QStringLiteral("rangeSource"), referenceTo(objects, look.value(QStringLiteral("rangeSource")).toString()));
        if (look.contains(QStringLiteral("legend"))) {
            QJsonObject legend = look.value(QStringLiteral("legend")).toObject();
            // The tail's legend names the tail's buffer, which the next soundings make again.
            if (legend.value(QStringLiteral("title")).toString() == QLatin1String("Tail"))
                legend.remove(QStringLiteral("source"));
            else
                legend.insert(QStringLiteral("source"), referenceTo(objects, legend.value(QStringLiteral("source")).toString()));
            look.insert(QStringLiteral("legend"), legend);
        }
        object.insert(QStringLiteral("look"), look);
        lines << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    for (const QJsonValue& viewer : state.value(QStringLiteral("viewers")).toArray()) {
        QJsonObject shown = viewer.toObject();
        for (const char* szKey : {"id", "windowHandle", "width", "height", "camera"})
            shown.remove(QLatin1String(szKey));
        lines << QStringLiteral("viewer ") + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
    }
    // Sorted so the order in which the server created objects does not matter.
    lines.sort();
    return lines;
}

QStringList missingFrom(QStringList lines, const QStringList& from)
{
    for (const QString& strLine : from)
        lines.removeOne(strLine);
    return lines;
}

QJsonArray navigationAnswer(int nViewerId, double dX, double dY, double dZ, double dFocal, double dViewportHeight,
                            double dFieldOfView)
{
    const QJsonArray state{positionField(0, dX, dY, dZ), doubleField(2, dFocal), doubleField(3, dViewportHeight),
                           doubleField(4, dFieldOfView)};
    // Three levels: an empty base, the viewer id as field 0 of level 1, and a struct as field 1 of
    // level 2. That struct holds the position in field 0, the focal length in field 2, the
    // viewport height in field 3 and the field of view in field 4.
    return QJsonArray{QJsonArray(), QJsonArray{int32Field(0, nViewerId)},
                      QJsonArray{orlex_standin::structField(1, QJsonArray() << state)}};
}

} // namespace viewertest
