/*
 * Runs a simulated survey feed. start opens a UDP sender and can record or replay datagrams;
 * outside replay it writes the static grid, sends a repeating opening of control sentences, then
 * sends position and depth datagrams on a schedule while writing grid tiles and tracks to disk.
 * Remote stations that connect over TCP get framed file records: the projection, the grid index, a
 * burst of filler tiles and then each tile whose version changed. An HTTP server serves a
 * self-refreshing status page whose first request starts the opening when waitForPage is set, and
 * the UDP request sockets answer with runtime replies. stop halts every timer, flushes the writers
 * if the vessels were moving and closes any recording.
 */
#include "feed.h"

#include "encoders.h"
#include "grid_writer.h"
#include "track_writer.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

namespace livefeed {

namespace {

// The model number in every position fix and in the display labels.
constexpr int kModel = 2200;
// onSendTick skips a station while more than 64 MiB is queued on its socket.
constexpr qint64 kStationBacklog = 64 * 1024 * 1024;
constexpr int kOpeningMs = 3000; // opening sentences before the vessels move, after a page request
// The least time between two track flushes in writeFiles.
constexpr qint64 kTrackFlushMs = 1000;

std::int64_t steadyNs()
{
    // Monotonic nanoseconds; only differences from m_startNs are used.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t intervalNs(double perSecond)
{
    // Period in ns for a rate per second, never under 1 ms, and 0 for a rate of 0 or below, which
    // startMoving treats as off; 10/s gives 100000000, and 5000/s gives 1000000 instead of 200000.
    return perSecond > 0 ? std::max<std::int64_t>(1000000, std::llround(1e9 / perSecond)) : 0;
}

// The schedule's source id of the depth datagrams; vessels are 0 to 4.
constexpr int kDepthSource = -1;

std::uint16_t hundredths(double degrees)
{
    // Wraps into [0, 360) before scaling; -0.004 becomes 359.996, rounds to 36000, and % 36000
    // folds that to 0.
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360.0;
    return static_cast<std::uint16_t>(std::lround(d * 100.0) % 36000);
}

std::int32_t centimetres(double metres)
{
    // Metres become rounded centimetres clamped to plus or minus 2147483647.
    return static_cast<std::int32_t>(std::clamp(std::lround(metres * 100.0), -2147483647L, 2147483647L));
}

QString html(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

struct Feed::Station {
    // Compared in onSendTick with m_tileVersions to decide which tiles this station still needs.
    std::map<QString, std::uint64_t> tilesSent; // local path -> version sent
};

Feed::Feed(FeedOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_clockNs(steadyNs)
{
    // Clamping before the counters are sized keeps every vessel index later used on
    // m_positionCounts inside it.
    m_options.survey.vessels = std::clamp(m_options.survey.vessels, 1, 5);
    m_options.soundings = std::clamp(m_options.soundings, 1, 1199);
    m_positionCounts.assign(static_cast<std::size_t>(m_options.survey.vessels), 0);
}

Feed::~Feed()
{
    stop();
}

QString Feed::gridFolder() const
{
    // The path in '/' form that the display is told; root "/data", vessel "V1" and survey "S" give
    // "/data/V1/S". localGridFolder converts it for the disk.
    return QStringLiteral("%1/%2/%3").arg(m_options.gridRoot, m_options.gridVessel, m_options.surveyName);
}

QString Feed::localGridFolder() const
{
    return platform::toNativePath(gridFolder());
}

QString Feed::displayCopyFolder() const
{
    return platform::toNativePath(QStringLiteral("%1/default/%2").arg(m_options.gridRoot, m_options.surveyName));
}

bool Feed::displayReceivesGrid() const
{
    // True only for a loopback host with a station port, the case in which the display takes the
    // grid over TCP instead of opening gridFolder.
    return QHostAddress(m_options.host).isLoopback() && m_options.tcpPort > 0;
}

std::int64_t Feed::nowNs() const
{
    // 0 until start has run, then nanoseconds since start: the time base of recordings and replay.
    return m_started ? m_clockNs() - m_startNs : 0;
}

double Feed::seconds() const
{
    return static_cast<double>(nowNs()) / 1e9;
}

std::optional<std::int64_t> Feed::nextSendNs() const
{
    // Nothing is due while not moving or after stop, whatever the schedule still holds.
    if (!m_moving || m_stopped)
        return std::nullopt;
    return m_schedule.nextDueNs();
}

quint16 Feed::port(Channel channel) const
{
    // Any channel other than Position or Depth uses the control port; portAdd shifts all three.
    const int base = channel == Channel::Position ? m_options.positionPort
                     : channel == Channel::Depth  ? m_options.depthPort
                                                  : m_options.controlPort;
    return static_cast<quint16>(base + m_options.portAdd);
}

std::string Feed::sourceName(int vessel) const
{
    // The first vessel is the display's own: its position source carries the vessel id, which
    // is how the display finds the vessel it follows.
    return vessel == 0 ? m_identity.vessel : "SIM" + std::to_string(vessel + 1);
}

QString Feed::displayLabel(int vessel) const
{
    // Vessel 1, whose source name is "SIM2", gives "SIM2:2200_102", the model and serial its fixes
    // carry.
    return QStringLiteral("%1:%2_%3").arg(QString::fromStdString(sourceName(vessel))).arg(kModel).arg(101 + vessel);
}

bool Feed::start(QString* error)
{
    // Each failure stores the message and calls stop, which closes a recording that is already
    // open.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        stop();
        return false;
    };
    // The clock starts before any check, so a recording begun here has a time base.
    m_startNs = m_clockNs();
    m_started = true;
    m_target = QHostAddress(m_options.host);
    // isNull means the host text is not an address literal; no name lookup is done.
    if (m_target.isNull())
        return fail(QStringLiteral("Not an address: %1").arg(m_options.host));

    m_sender = new QUdpSocket(this);
    // From the loopback address when the display is on this machine: it then asks this feed for
    // the grid over the remote-station link.
    const QHostAddress bindAddress = m_target.isLoopback() ? m_target : QHostAddress(QHostAddress::AnyIPv4);
    if (!m_sender->bind(bindAddress, 0))
        return fail(QStringLiteral("Cannot open the sending socket: %1").arg(m_sender->errorString()));
    m_sender->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 * 1024 * 1024);
    // A TTL of 2 lets multicast datagrams cross one router.
    if (m_target.isMulticast())
        m_sender->setSocketOption(QAbstractSocket::MulticastTtlOption, 2);

    if (!m_options.recordPath.isEmpty()) {
        if (!m_recorder.open(QFile::encodeName(m_options.recordPath).toStdString()))
            return fail(QStringLiteral("Cannot write the recording %1").arg(m_options.recordPath));
        m_recording = true;
    }

    if (m_options.httpPort > 0) {
        m_pageServer = new QTcpServer(this);
        // A page server that cannot listen only warns, and the feed runs on.
        if (!m_pageServer->listen(QHostAddress::AnyIPv4, static_cast<quint16>(m_options.httpPort)))
            qWarning("Status page: cannot listen on port %d: %s", m_options.httpPort,
                     qPrintable(m_pageServer->errorString()));
        connect(m_pageServer, &QTcpServer::newConnection, this, &Feed::onPageConnection);
    }

    // Replay returns here: no projection, survey, grid, request socket or station server is made,
    // and onReplayTick alone sends.
    if (!m_options.replayPath.isEmpty()) {
        RecordingContents contents = readRecording(QFile::encodeName(m_options.replayPath).toStdString());
        // A read error fails start only when nothing was read; a partial recording is replayed
        // with a warning.
        if (!contents.error.empty() && contents.datagrams.empty())
            return fail(QStringLiteral("Cannot replay %1: %2").arg(m_options.replayPath, QString::fromStdString(contents.error)));
        if (!contents.error.empty())
            qWarning("Replaying what could be read of %s: %s", qPrintable(m_options.replayPath), contents.error.c_str());
        m_replay = std::move(contents.datagrams);
        m_replayTimer = new QTimer(this);
        m_replayTimer->setSingleShot(true);
        m_replayTimer->setTimerType(Qt::PreciseTimer);
        connect(m_replayTimer, &QTimer::timeout, this, &Feed::onReplayTick);
        m_replayTimer->start(0);
        return true;
    }

    m_projection = std::make_unique<UtmProjection>(m_options.survey.zone, m_options.survey.south);
    if (!m_projection->valid())
        return fail(QStringLiteral("PROJ has no UTM zone %1").arg(m_options.survey.zone));
    if (m_options.survey.zone < 1 || m_options.survey.zone > 60)
        return fail(QStringLiteral("UTM zones are 1 to 60, not %1").arg(m_options.survey.zone));
    const QString name = m_options.surveyName;
    // The name becomes a folder that may be deleted recursively below, so an empty name, ".",
    // "..", and names with either slash are refused.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return fail(QStringLiteral("Not a survey folder name: %1").arg(name));
    // A fresh survey: tiles and tracks of an earlier run would show as an old patchwork, in this
    // folder and in the copy a display on this machine received of it.
    if (!m_options.keepSurvey) {
        // Without keepSurvey the folder is deleted, along with the display's copy for a loopback
        // target; a folder that does not exist is not an error.
        QStringList folders{localGridFolder()};
        if (m_target.isLoopback())
            folders << displayCopyFolder();
        for (const QString& folder : folders)
            if (QDir(folder).exists() && !QDir(folder).removeRecursively())
                return fail(QStringLiteral("Cannot empty the survey folder %1").arg(folder));
    }
    m_survey = std::make_unique<Survey>(m_options.survey);
    m_grid = std::make_unique<GridWriter>(localGridFolder(), *m_survey, *m_projection);
    QString gridError;
    if (!m_grid->writeStatic(&gridError))
        return fail(gridError);
    // The tracks go with the survey; a display on this machine that receives the grid over the
    // remote-station link makes its copy ("<root>/default/<survey>") the active survey, so that
    // copy gets them too.
    QStringList trackFolders{localGridFolder()};
    if (m_target.isLoopback())
        trackFolders << displayCopyFolder();
    m_tracks = std::make_unique<TrackWriter>(trackFolders);

    auto openRequests = [&](int portNumber, QUdpSocket*& socket) {
        // A port of 0 or less leaves the socket null; sockets listen on loopback only, and a
        // failed bind only warns.
        if (portNumber <= 0)
            return;
        socket = new QUdpSocket(this);
        if (!socket->bind(QHostAddress::LocalHost, static_cast<quint16>(portNumber)))
            qWarning("Requests: cannot listen on port %d: %s", portNumber, qPrintable(socket->errorString()));
        QUdpSocket* s = socket;
        // The lambda captures the socket pointer itself, so each handler reads its own socket even
        // though the member reference is shared.
        connect(s, &QUdpSocket::readyRead, this, [this, s] { onRequest(s); });
    };
    openRequests(m_options.requestPort, m_requestSocket);
    openRequests(m_options.coveragePort, m_coverageSocket);

    if (m_options.tcpPort > 0) {
        m_stationServer = new QTcpServer(this);
        if (!m_stationServer->listen(QHostAddress::AnyIPv4, static_cast<quint16>(m_options.tcpPort)))
            qWarning("Remote stations: cannot listen on port %d: %s", m_options.tcpPort,
                     qPrintable(m_stationServer->errorString()));
        connect(m_stationServer, &QTcpServer::newConnection, this, &Feed::onStationConnected);
    }

    // Creates a precise timer owned by the feed; a delay of 0 leaves it stopped until it is
    // started later.
    auto timer = [&](int ms, void (Feed::*slot)()) {
        auto* t = new QTimer(this);
        t->setTimerType(Qt::PreciseTimer);
        if (slot)
            connect(t, &QTimer::timeout, this, slot);
        if (ms > 0)
            t->start(ms);
        return t;
    };
    m_openingTimer = timer(0, &Feed::sendOpening);
    m_sourceTimer = timer(0, &Feed::onSourceTick);
    // Single shot, because onSourceTick rearms it for the schedule's next due time.
    m_sourceTimer->setSingleShot(true);
    m_tileTimer = timer(0, &Feed::onTileTick);
    m_sendTimer = timer(0, &Feed::onSendTick);
    m_eventTimer = timer(0, &Feed::onEventTick);
    m_endTimer = new QTimer(this);
    m_endTimer->setSingleShot(true);
    // After duration seconds of movement the run stops and reports that it has finished.
    connect(m_endTimer, &QTimer::timeout, this, [this] {
        stop();
        emit finished();
    });
    // Without waitForPage the opening starts now and the vessels move after the lead-in; with it,
    // onPageAsked does both when the page is first served.
    if (!m_options.waitForPage) {
        beginOpening();
        // A negative lead-in counts as 0.
        QTimer::singleShot(static_cast<int>(std::max(0.0, m_options.leadIn) * 1000), this, &Feed::startMoving);
    }
    return true;
}

void Feed::onPageAsked()
{
    // The display asks for its page before its view is up: the grid opens after the lead-in,
    // so that it finds the view in place, and the vessels follow a few seconds later.
    if (!m_options.waitForPage || m_movingScheduled || !m_survey)
        return;
    // Acts once per feed and never in replay, where m_survey is null.
    m_movingScheduled = true;
    QTimer::singleShot(static_cast<int>(std::max(0.0, m_options.leadIn) * 1000), this, [this] {
        beginOpening();
        QTimer::singleShot(kOpeningMs, this, &Feed::startMoving);
    });
}

void Feed::beginOpening()
{
    // The delayed calls from start and onPageAsked can fire after stop; this keeps them silent.
    if (m_stopped)
        return;
    sendOpening();
    // Repeats the opening every second; startMoving needs this timer active and stops it.
    m_openingTimer->start(1000);
}

void Feed::stop()
{
    // Can run more than once: fail, the end timer, the end of a replay and the destructor all call
    // it. Clearing m_moving and m_recording keeps a second call from flushing or closing again.
    m_stopped = true;
    // Null entries are timers that were never made, as after an early failure or in replay.
    for (QTimer* t : {m_openingTimer, m_sourceTimer, m_tileTimer, m_sendTimer, m_eventTimer, m_endTimer, m_replayTimer})
        if (t)
            t->stop();
    if (m_grid && m_moving)
        m_grid->flush();
    if (m_tracks && m_moving)
        m_tracks->flush();
    m_moving = false;
    if (m_recording) {
        if (!m_recorder.close())
            qWarning("The recording %s is incomplete", qPrintable(m_options.recordPath));
        m_recording = false;
    }
}

void Feed::send(Channel channel, const QByteArray& bytes)
{
    if (!m_sender)
        return;
    // A short or failed write counts as a send error, and the datagram is still recorded.
    if (m_sender->writeDatagram(bytes, m_target, port(channel)) != bytes.size())
        ++m_counters.sendErrors;
    if (m_recording)
        m_recorder.write(static_cast<std::uint32_t>(nowNs() / 1000000), channel,
                         reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

void Feed::sendControl(const std::string& text)
{
    ++m_counters.controlDatagrams;
    send(Channel::Control, QByteArray::fromStdString(text));
}

void Feed::askForPlanObject(PlanObject kind)
{
    const bool line = kind == PlanObject::Line;
    sendControl(pqqelSentence("TVGPL_TGM", line ? "GET_NEW_LINE" : "GET_NEW_POLYGON"));
    // Kept for the status page, which shows the local time of the last request.
    m_lastPlanRequest = QStringLiteral("%1 asked for at %2")
                            .arg(line ? QStringLiteral("A new line") : QStringLiteral("A new polygon"),
                                 QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
}

void Feed::sendOpening()
{
    // The projection first, so the grid opens in it; both only count until the vessels move.
    sendControl(pqqelSentence("CVN_PROJECTION", GridWriter::projectionText(*m_projection).toStdString()));
    sendControl(tvqelSentence({"1", "5.2.1-feed"}));
    sendControl(tvqelSentence({"0", "450", m_identity.vessel + ":" + m_identity.sounder, "", m_identity.sounder}));
    // A display that receives the grid over the link shows its copy; told to open this folder
    // as well, it would show the survey twice.
    if (!displayReceivesGrid())
        sendControl(pqqelSentence("CVN_OPEN_GRID", gridFolder().toStdString()));
}

void Feed::startMoving()
{
    // Acts once, outside replay, and only while the opening repeats; after stop that timer is
    // inactive, so a late call does nothing.
    if (!m_survey || m_moving || !m_openingTimer->isActive())
        return;
    m_openingTimer->stop();
    sendOpening();
    const std::string sounder = m_identity.vessel + ":" + m_identity.sounder;
    sendControl(tvqelSentence({"0", "461", sounder, "0", gridFolder().toStdString(), "1"}));
    sendControl(tvqelSentence({"0", "452", sounder, "0"}));
    // The third field is the wall-clock time in ms since the epoch.
    sendControl(tvqelSentence({"470", "FEED", QString::number(QDateTime::currentMSecsSinceEpoch()).toStdString(), "1",
                               "Survey started", ("Live feed survey " + m_options.surveyName).toStdString()}));
    m_moving = true;
    // Poses use the seconds since this moment, so each vessel starts at time 0 of the survey.
    m_surveyStart = seconds();
    // The vessels spread evenly over the position interval, the depth datagrams halfway between
    // two of them; the first vessel sends at once. A burst sends them all together.
    const std::int64_t positionNs = intervalNs(m_options.positionRate);
    const std::int64_t depthNs = intervalNs(m_options.depthRate);
    const int vessels = m_options.survey.vessels;
    m_schedule.clear();
    // With 3 vessels at 10/s (100 ms) the offsets are 0, 33.3 and 66.7 ms, and depths come at 100
    // / 6 = 16.7 ms, halfway between the first two; a position rate of 0 adds no vessels.
    for (int v = 0; v < vessels && positionNs; ++v)
        m_schedule.add(v, positionNs, m_options.burst ? 0 : positionNs * v / vessels);
    if (depthNs)
        m_schedule.add(kDepthSource, depthNs, m_options.burst ? 0 : positionNs / (2 * vessels));
    m_schedule.start(m_clockNs());
    // Sends what is due at once and arms the single-shot timer for the rest.
    onSourceTick();
    // The tile interval has a floor of 0.1 s and the send interval a floor of 0.5 s.
    m_tileTimer->start(static_cast<int>(std::max(0.1, m_options.tileInterval) * 1000));
    m_sendTimer->start(static_cast<int>(std::max(0.5, m_options.sendInterval) * 1000));
    m_eventTimer->start(10000);
    if (m_options.duration > 0)
        m_endTimer->start(static_cast<int>(m_options.duration * 1000));
}

void Feed::onSourceTick()
{
    if (!m_moving || m_stopped)
        return;
    // Files that onTileTick flagged are written here, before this tick's datagrams are made.
    if (m_filesDue)
        writeFiles();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<Outgoing> due;
    // A position whose coordinates fail to convert is left out, so that vessel sends nothing this
    // turn.
    for (const int source : m_schedule.takeDue(m_clockNs())) {
        if (source == kDepthSource)
            due.push_back(depthDatagram());
        else if (std::optional<Outgoing> position = positionDatagram(source, now))
            due.push_back(std::move(*position));
    }
    // Made first, sent one after the other, noted after the last: a receiver woken by a datagram
    // may share this thread's processor, and would wait for whatever this thread does next.
    std::vector<qint64> sentNs;
    sentNs.reserve(due.size());
    for (const Outgoing& datagram : due) {
        sentNs.push_back(m_clockNs()); // as the datagram leaves
        send(datagram.channel, datagram.bytes);
    }
    // The callbacks run after the last send, each with the clock reading taken as its datagram
    // left.
    for (std::size_t n = 0; n < due.size(); ++n)
        due[n].sent(sentNs[n]);
    // An empty schedule leaves the timer stopped, and no more datagrams are sent.
    if (const std::optional<std::int64_t> next = m_schedule.nextDueNs()) {
        // The wait rounds up to whole ms so the timer is not set short of the due time, and is
        // capped at an hour; 1.2 ms becomes 2 ms.
        const std::int64_t waitNs = std::max<std::int64_t>(0, *next - m_clockNs());
        m_sourceTimer->start(static_cast<int>(std::min<std::int64_t>((waitNs + 999999) / 1000000, 3600000)));
    }
}

std::optional<Feed::Outgoing> Feed::positionDatagram(int v, const QDateTime& now)
{
    const double t = seconds() - m_surveyStart;
    const VesselPose pose = m_survey->pose(v, t);
    PositionFix fix;
    fix.model = kModel;
    fix.serial = static_cast<std::uint16_t>(101 + v);
    fix.date = static_cast<std::uint32_t>(now.date().year() * 10000 + now.date().month() * 100 + now.date().day());
    fix.timeOfDayMs = static_cast<std::uint32_t>(now.time().msecsSinceStartOfDay());
    // The counter wraps at 65536 and advances even when the fix is dropped below.
    fix.count = m_positionCounts[static_cast<std::size_t>(v)]++;
    if (!m_projection->toGeographic(pose.east, pose.north, fix.latitude, fix.longitude))
        return std::nullopt;
    fix.speed = static_cast<std::uint16_t>(std::lround(pose.speed * 100));
    // Course and heading both come from the pose heading.
    fix.course = hundredths(pose.heading);
    fix.heading = hundredths(pose.heading);
    fix.source = sourceName(v);
    const Bytes bytes = encodePosition(fix);
    // The line is taken with the pose, so the track point goes under the line the vessel was on
    // when the datagram was made; a negative line adds no point.
    const int line = m_survey->lineOf(v, t);
    const qint64 atMs = now.toMSecsSinceEpoch();
    const quint16 count = fix.count;
    return Outgoing{Channel::Position, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())),
                    [this, v, line, pose, atMs, count](qint64 sentNs) {
                        ++m_counters.positions;
                        if (line >= 0)
                            m_tracks->add(trackName(v, line), pose, atMs);
                        emit positionSent(v, count, pose.east, pose.north, sentNs);
                    }};
}

Feed::Outgoing Feed::depthDatagram()
{
    // Depth datagrams take the vessels in turn: turn 0 is vessel 0, turn 1 is vessel 1, and so on.
    const int vessel = static_cast<int>(m_depthTurn % static_cast<std::uint64_t>(m_options.survey.vessels));
    // With Both, even turns are geographic and odd turns projected; with 2 vessels, vessel 0 then
    // always sends the geographic form and vessel 1 the projected one.
    const bool geographic = m_options.depthForm == DepthForm::Geographic
                            || (m_options.depthForm == DepthForm::Both && m_depthTurn % 2 == 0);
    ++m_depthTurn;
    const VesselPose pose = m_survey->pose(vessel, seconds() - m_surveyStart);
    const std::vector<SwathPoint> swath = m_survey->swath(pose, m_options.soundings);
    // The grid gets every swath point, including any the geographic form leaves out below.
    m_grid->add(swath);
    Bytes bytes;
    // One 16-bit sequence serves both forms and wraps after 65535.
    const std::uint16_t sequence = m_depthSequence++;
    if (geographic) {
        std::vector<GeoSounding> soundings;
        soundings.reserve(swath.size());
        for (const SwathPoint& p : swath) {
            GeoSounding s;
            // Points that fail to convert are left out, so the head's count can be lower than the
            // swath size.
            if (!m_projection->toGeographic(p.east, p.north, s.latitude, s.longitude))
                continue;
            s.depthCm = centimetres(p.depth);
            soundings.push_back(s);
        }
        bytes = encodeGeoDepths(sequence, soundings);
        ++m_counters.geographicDepths;
    } else {
        std::vector<GridSounding> soundings;
        soundings.reserve(swath.size());
        for (const SwathPoint& p : swath)
            soundings.push_back({centimetres(p.east), centimetres(p.north), centimetres(p.depth)});
        // The vessel's source name becomes the tail field of the projected head.
        bytes = encodeGridDepths(sourceName(vessel), 0, 1, 0, soundings);
        ++m_counters.projectedDepths;
    }
    // An empty swath reports 0, 0 as its first point.
    const double firstEast = swath.empty() ? 0.0 : swath.front().east;
    const double firstNorth = swath.empty() ? 0.0 : swath.front().north;
    return Outgoing{Channel::Depth, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())),
                    [this, vessel, sequence, firstEast, firstNorth](qint64 sentNs) {
                        ++m_counters.depthDatagrams;
                        emit depthSent(vessel, sequence, firstEast, firstNorth, sentNs);
                    }};
}

void Feed::onTileTick()
{
    // While the vessels move, written before their next datagrams rather than now: a receiver
    // woken by the last one may share this thread's processor and would wait for the files.
    if (m_moving && !m_stopped && m_schedule.nextDueNs()) {
        m_filesDue = true;
        return;
    }
    writeFiles();
}

void Feed::writeFiles()
{
    m_filesDue = false;
    QString error;
    const QStringList written = m_grid->flush(&error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    // Each flushed path gets a higher version, which onSendTick compares with each station's copy.
    for (const QString& path : written)
        ++m_tileVersions[path];
    // The tracks grow slowly: rewritten once a second at most, off the vessels' send times.
    if (m_trackClock.isValid() && m_trackClock.elapsed() < kTrackFlushMs)
        return;
    m_trackClock.start();
    error.clear();
    m_tracks->flush(&error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
}

QString Feed::trackName(int vessel, int line) const
{
    // One dot only: the display lists a file whose whole suffix is "shipstrack".
    QString name = QStringLiteral("%1_%2_L%3")
                       .arg(m_options.surveyName, QString::fromStdString(sourceName(vessel)))
                       .arg(line + 1, 3, 10, QLatin1Char('0'));
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

void Feed::onEventTick()
{
    // The ship tracks of the active survey, and the ping mode the status bar shows.
    sendControl(tvqelSentence({"33"}));
    sendControl(tvqelSentence({"0", "479", m_identity.vessel + ":" + m_identity.sounder, "0", "1", "65", "65", "200", "2"}));
}

void Feed::onStationConnected()
{
    // Takes every pending connection; each gets a Station entry that is erased on disconnect, and
    // its socket is deleted later because the signal comes from that socket.
    while (QTcpSocket* socket = m_stationServer->nextPendingConnection()) {
        socket->setParent(this);
        // LowDelayOption turns off Nagle's algorithm, so small frames go out without delay.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_stations[socket] = std::make_unique<Station>();
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_stations.erase(socket);
            socket->deleteLater();
        });
        // What a main station sends a station that connects: projection file, then grid index.
        sendFile(socket, m_grid->projectionFile(), gridFolder());
        sendFile(socket, m_grid->gridIndexFile(), gridFolder());
        sendTileBurst(socket);
    }
}

void Feed::sendTileBurst(QTcpSocket* socket)
{
    // A main station re-sending a large survey to a late station: many small tiles at once, each
    // at a place of its own on a level of their own.
    const Bytes data(100, 't');
    for (int n = 0; n < m_options.tileBurst; ++n) {
        const QString folder = gridFolder() + QStringLiteral("/Terrain/zMedian/30/%1").arg(n / 100);
        const Bytes record = encodeFileRecord(QStringLiteral("b%1.tiff").arg(n % 100).toStdString(), folder.toStdString(),
                                              "default", data);
        const Bytes bytes = frame(record);
        socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        ++m_counters.framesSent;
    }
}

void Feed::sendFile(QTcpSocket* socket, const QString& localPath, const QString& displayFolder)
{
    QFile file(localPath);
    // A file that cannot be opened is skipped without a frame or a count.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray contents = file.readAll();
    // The record names only the file; displayFolder is the folder as the display is to see it, not
    // the local path.
    const Bytes record = encodeFileRecord(QFileInfo(localPath).fileName().toStdString(), displayFolder.toStdString(),
                                          "default", Bytes(contents.begin(), contents.end()));
    const Bytes bytes = frame(record);
    socket->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    ++m_counters.framesSent;
}

void Feed::onSendTick()
{
    // Tiles changed since each station last got them, from the finest level.
    const QString localRoot = localGridFolder();
    for (auto& [socket, station] : m_stations) {
        // A station that is not connected, or that has more than kStationBacklog queued, is
        // skipped this tick; its versions stay unsent, so it catches up later.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > kStationBacklog)
            continue;
        for (const auto& [path, version] : m_tileVersions) {
            // A path new to this station reads version 0, and every flushed path has version 1 or
            // more, so it is sent.
            std::uint64_t& sent = station->tilesSent[path];
            if (sent == version)
                continue;
            // Marked as sent before sendFile, so a tile that cannot be opened is not tried again
            // until its version changes.
            sent = version;
            // The tile's folder relative to the local grid root, joined to gridFolder; <local
            // root>/Terrain/x/t.tiff goes to gridFolder()/Terrain/x.
            const QString relative = QDir(localRoot).relativeFilePath(QFileInfo(path).absolutePath());
            sendFile(socket, path, gridFolder() + QLatin1Char('/') + relative);
        }
    }
}

void Feed::onRequest(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        // A datagram is read up to 65536 bytes.
        const QNetworkDatagram datagram = socket->receiveDatagram(65536);
        ++m_counters.requests;
        const std::optional<std::string> reply = runtimeReply(datagram.data().toStdString(), m_identity);
        // A reply goes to the control port of the target address, not back to whoever asked.
        if (reply)
            sendControl(*reply);
    }
}

void Feed::onReplayTick()
{
    // Recorded ms offsets are played against the time since start, so the replay keeps the
    // recorded spacing.
    const std::uint32_t now = static_cast<std::uint32_t>(nowNs() / 1000000);
    while (m_replayNext < m_replay.size() && m_replay[m_replayNext].timeMs <= now) {
        const RecordedDatagram& d = m_replay[m_replayNext++];
        const QByteArray bytes(reinterpret_cast<const char*>(d.bytes.data()), static_cast<int>(d.bytes.size()));
        send(d.channel, bytes);
        if (d.channel == Channel::Position)
            ++m_counters.positions;
        else if (d.channel == Channel::Depth)
            ++m_counters.depthDatagrams;
        else
            ++m_counters.controlDatagrams;
    }
    // Once the last datagram is out, the run ends as the end timer would end it.
    if (m_replayNext >= m_replay.size()) {
        stop();
        emit finished();
        return;
    }
    // The loop stopped at a datagram later than now, so this wait is positive.
    m_replayTimer->start(static_cast<int>(m_replay[m_replayNext].timeMs - now));
}

int Feed::stationsConnected() const
{
    return static_cast<int>(m_stations.size());
}

void Feed::onPageConnection()
{
    while (QTcpSocket* socket = m_pageServer->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request head collects in a buffer that lives as long as the connection.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            head->append(socket->readAll());
            const int end = head->indexOf("\r\n\r\n");
            // Waits for the blank line that ends the head; if 16384 bytes arrive without one, an
            // empty head is parsed instead.
            if (end < 0 && head->size() < 16384)
                return;
            const std::optional<HttpRequest> request = parseRequestHead(head->left(std::max(0, end)).toStdString());
            QByteArray response;
            const bool newLine = request && request->path == "/plan/new-line";
            if (!request) {
                response = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else if (newLine || request->path == "/plan/new-polygon") {
                // Asked once, then back to the page: its reloads must not ask again.
                if (request->method == "GET")
                    askForPlanObject(newLine ? PlanObject::Line : PlanObject::Polygon);
                // A 303 sends the browser back to / with a GET.
                response = "HTTP/1.1 303 See Other\r\nLocation: /\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                const QByteArray body = statusPage().toUtf8();
                response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                           "Connection: close\r\nContent-Length: "
                           + QByteArray::number(body.size()) + "\r\n\r\n";
                // HEAD gets the headers, with the body's length, but no body.
                if (request->method != "HEAD")
                    response += body;
                ++m_counters.pagesServed;
                // Serving the page is what starts the opening when waitForPage is set.
                onPageAsked();
            }
            socket->write(response);
            // One response per connection: the socket closes after the write and ignores any
            // further data.
            socket->disconnectFromHost();
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        });
    }
}

QString Feed::statusPage() const
{
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"2\">"
        "<title>Live feed</title><style>body{font-family:sans-serif;font-size:13px;margin:8px}"
        "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 6px;text-align:right}"
        "td:first-child{text-align:left}"
        "th{background:#eee}</style></head><body>");
    // Seconds since start for the rates line; the vessel poses subtract m_surveyStart from it.
    const double t = seconds();
    page += QStringLiteral("<h3>Live feed: stand-in main station and sounder runtime</h3>");
    // The display draws a plan when the main station asks for a line or polygon: first on the
    // page, above the vessels.
    page += QStringLiteral("<p>Planning: <a href=\"/plan/new-line\">New line</a> &middot; "
                           "<a href=\"/plan/new-polygon\">New polygon</a> (the display draws it: a click a point, "
                           "a double-click ends).%1</p>")
                .arg(m_lastPlanRequest.isEmpty() ? QString() : QStringLiteral(" ") + html(m_lastPlanRequest) + QLatin1Char('.'));
    // Replay shows only its progress; the survey block needs m_survey, which replay never makes.
    if (!m_options.replayPath.isEmpty()) {
        page += QStringLiteral("<p>Replaying %1: %2 of %3 datagrams sent.</p>")
                    .arg(html(m_options.replayPath))
                    .arg(m_replayNext)
                    .arg(m_replay.size());
    } else if (m_survey) {
        page += QStringLiteral("<p>Survey <b>%1</b>, grid %2, UTM zone %3%4, %5 lines %6 m apart.</p>")
                    .arg(html(m_options.surveyName), html(gridFolder()))
                    .arg(m_options.survey.zone)
                    .arg(m_options.survey.south ? QLatin1Char('S') : QLatin1Char('N'))
                    .arg(m_survey->lines().size())
                    .arg(m_options.survey.lineSpacing);
        // Two columns, one block per vessel: the page fits the display's narrow web dock.
        page += QStringLiteral("<table>");
        for (int v = 0; v < m_options.survey.vessels; ++v) {
            // Before the vessels move, each one is shown at its pose at time 0.
            const VesselPose pose = m_survey->pose(v, m_moving ? t - m_surveyStart : 0);
            double lat = 0, lon = 0;
            m_projection->toGeographic(pose.east, pose.north, lat, lon);
            page += QStringLiteral("<tr><th colspan=\"2\">%1</th></tr><tr><td>East / North m</td><td>%2 / %3</td></tr>"
                                   "<tr><td>Lat / Lon</td><td>%4 / %5</td></tr>"
                                   "<tr><td>Heading / Depth</td><td>%6&deg; / %7 m</td></tr>")
                        .arg(html(displayLabel(v)))
                        .arg(pose.east, 0, 'f', 1)
                        .arg(pose.north, 0, 'f', 1)
                        .arg(lat, 0, 'f', 6)
                        .arg(lon, 0, 'f', 6)
                        .arg(pose.heading, 0, 'f', 1)
                        .arg(m_survey->depthAt(pose.east, pose.north), 0, 'f', 1);
        }
        page += QStringLiteral("</table>");
        page += QStringLiteral("<p>%1 cells sounded, %2 tile writes.</p>").arg(m_grid->cellsFilled()).arg(m_grid->tilesWritten());
    }
    page += QStringLiteral("<p>Rates: %1 positions/s per vessel, %2 depth datagrams/s of %3 soundings. Running %4 s%5.</p>")
                .arg(m_options.positionRate)
                .arg(m_options.depthRate)
                .arg(m_options.soundings)
                .arg(t, 0, 'f', 0)
                .arg(m_moving || !m_options.replayPath.isEmpty() ? QString() : QStringLiteral(" (lead-in)"));
    page += QStringLiteral("<p>Sent: %1 positions, %2 depth datagrams (%3 geographic, %4 projected), %5 control "
                           "datagrams, %6 files to %7 station(s); %8 requests, %9 send errors.</p>")
                .arg(m_counters.positions)
                .arg(m_counters.depthDatagrams)
                .arg(m_counters.geographicDepths)
                .arg(m_counters.projectedDepths)
                .arg(m_counters.controlDatagrams)
                .arg(m_counters.framesSent)
                .arg(m_stations.size())
                .arg(m_counters.requests)
                .arg(m_counters.sendErrors);
    // The ports shown already include portAdd.
    page += QStringLiteral("<p>Datagrams to %1: positions port %2, depths %3, control %4.</p></body></html>")
                .arg(html(m_options.host))
                .arg(port(Channel::Position))
                .arg(port(Channel::Depth))
                .arg(port(Channel::Control));
    return page;
}

} // namespace livefeed
