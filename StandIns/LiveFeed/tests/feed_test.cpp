// The feed as the display meets it on loopback: the opening sentences before the first position,
// positions and both depth forms, the remote-station link, the status page, requests, and a
// recorded run played back.
#include "feed.h"
#include "recording.h"

#include "test_wait.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>

#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace livefeed;

namespace {

// Port adds 1300, 1350, 1420, 1450 and 1500 (each takes three ports, 5 apart); live_survey_test's
// program listens at 1400.
constexpr int kPortAdd = 1300;

struct Received {
    Channel channel;
    QByteArray bytes;
};

// The display's three sockets, as one ordered list of what arrived.
class DisplaySockets {
public:
    explicit DisplaySockets(int portAdd)
    {
        const Channel channels[] = {Channel::Position, Channel::Depth, Channel::Control};
        const int ports[] = {25125, 25130, 25135};
        for (int n = 0; n < 3; ++n) {
            auto socket = std::make_unique<QUdpSocket>();
            m_bound = socket->bind(QHostAddress::LocalHost, static_cast<quint16>(ports[n] + portAdd)) && m_bound;
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
            QUdpSocket* s = socket.get();
            const Channel channel = channels[n];
            QObject::connect(s, &QUdpSocket::readyRead, [this, s, channel] {
                while (s->hasPendingDatagrams())
                    received.push_back({channel, s->receiveDatagram(70000).data()});
            });
            m_sockets.push_back(std::move(socket));
        }
    }
    bool bound() const { return m_bound; }

    std::vector<Received> received;

    int indexOf(Channel channel, const QByteArray& start) const
    {
        for (std::size_t n = 0; n < received.size(); ++n)
            if (received[n].channel == channel && received[n].bytes.startsWith(start))
                return static_cast<int>(n);
        return -1;
    }
    int count(Channel channel) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.channel == channel ? 1 : 0;
        return n;
    }

private:
    std::vector<std::unique_ptr<QUdpSocket>> m_sockets;
    bool m_bound = true;
};

FeedOptions testOptions(const QString& root)
{
    FeedOptions o;
    o.portAdd = kPortAdd;
    o.positionRate = 20;
    o.depthRate = 10;
    o.soundings = 1199;
    o.leadIn = 0.3;
    o.tileInterval = 0.2;
    o.sendInterval = 0.5;
    o.httpPort = 25125 + kPortAdd + 20;
    o.tcpPort = 25125 + kPortAdd + 21;
    o.requestPort = 25125 + kPortAdd + 22;
    o.coveragePort = 25125 + kPortAdd + 23;
    o.gridRoot = root;
    o.survey.vessels = 2;
    return o;
}

std::uint16_t u16(const QByteArray& b, int at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Frames of the remote-station link: the file names in the order they came.
QStringList frameNames(QByteArray& stream)
{
    QStringList names;
    while (stream.size() >= 4) {
        const quint32 length = static_cast<quint8>(stream[0]) | static_cast<quint8>(stream[1]) << 8
                               | static_cast<quint8>(stream[2]) << 16 | static_cast<quint32>(static_cast<quint8>(stream[3])) << 24;
        if (static_cast<quint32>(stream.size()) < 4 + length)
            break;
        const QByteArray record = stream.mid(4, static_cast<int>(length));
        stream.remove(0, static_cast<int>(4 + length));
        // "MessageType" and its text head; names here are shorter than 24 bytes.
        const int key = record.indexOf("kMessageType");
        if (key >= 0) {
            const int size = static_cast<quint8>(record[key + 12]) - 0x60;
            names << QString::fromLatin1(record.mid(key + 13, size));
        }
    }
    return names;
}

} // namespace

TEST(FeedTest, PlaysTheSurveyToTheDisplaySockets)
{
    QTemporaryDir root;
    DisplaySockets display(kPortAdd);
    ASSERT_TRUE(display.bound());
    Feed feed(testOptions(root.path()));
    QString error;
    ASSERT_TRUE(feed.start(&error)) << error.toStdString();

    ASSERT_TRUE(corvtest::waitUntil([&] { return display.count(Channel::Depth) >= 6 && display.count(Channel::Position) >= 20; }, 20000));

    // The projection comes before the first position.
    const int projection = display.indexOf(Channel::Control, "$PQQEL,CVN_PROJECTION,<QEL_Projection>\nEPSG:4326\n+proj=utm +zone=31");
    const int firstPosition = display.indexOf(Channel::Position, QByteArray("\x02Q", 2));
    ASSERT_GE(projection, 0);
    EXPECT_GT(firstPosition, projection);
    const int lists = display.indexOf(Channel::Control, "$TVQEL,0,450,default:TQ2200_101,,TQ2200_101*");
    const int start = display.indexOf(Channel::Control, "$TVQEL,0,452,default:TQ2200_101,0*");
    EXPECT_GE(lists, 0);
    EXPECT_GT(start, lists);

    // Each vessel's positions count up without a gap; both vessels are there.
    std::map<QByteArray, std::uint16_t> next;
    for (const Received& r : display.received) {
        if (r.channel != Channel::Position)
            continue;
        const QByteArray source = r.bytes.mid(34, r.bytes.indexOf('\0', 34) - 34);
        const std::uint16_t count = u16(r.bytes, 12);
        if (next.count(source)) {
            EXPECT_EQ(count, next[source]) << source.toStdString();
        }
        next[source] = static_cast<std::uint16_t>(count + 1);
    }
    EXPECT_EQ(next.size(), 2u);
    EXPECT_TRUE(next.count("default") && next.count("SIM2")); // the first vessel is the display's own

    // Depths alternate between the two forms, each full.
    int geographic = 0, projected = 0;
    for (const Received& r : display.received) {
        if (r.channel != Channel::Depth)
            continue;
        if (r.bytes.startsWith("$TVQEL,30,")) {
            ++projected;
            EXPECT_TRUE(r.bytes.startsWith("$TVQEL,30,default,0,1,") || r.bytes.startsWith("$TVQEL,30,SIM2,0,1,"))
                << r.bytes.left(30).toStdString();
        } else {
            ++geographic;
            EXPECT_EQ(u16(r.bytes, 26), 1199);
            EXPECT_EQ(r.bytes.size(), 32 + 40 * 1199);
        }
    }
    EXPECT_GT(geographic, 0);
    EXPECT_GT(projected, 0);
    feed.stop();
}

// A display on this machine that joins the remote-station link shows the copy it receives; told
// to open the feed's folder too, it showed the survey twice. Without the link the feed names its
// folder before the first position, while the display still acts on it.
TEST(FeedTest, NamesItsGridToTheDisplayOnlyWhenTheDisplayCannotReceiveIt)
{
    const struct {
        const char* what;
        bool link;
        bool opensGrid;
    } cases[] = {
        {"link served", true, false},
        {"no link", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        DisplaySockets display(kPortAdd);
        ASSERT_TRUE(display.bound());
        FeedOptions options = testOptions(root.path());
        options.httpPort = options.requestPort = options.coveragePort = 0;
        if (!c.link)
            options.tcpPort = 0;
        Feed feed(options);
        QString error;
        ASSERT_TRUE(feed.start(&error)) << error.toStdString();
        ASSERT_TRUE(corvtest::waitUntil([&] { return display.count(Channel::Position) >= 4; }, 20000));
        const int projection = display.indexOf(Channel::Control, "$PQQEL,CVN_PROJECTION,");
        const int openGrid = display.indexOf(Channel::Control, "$PQQEL,CVN_OPEN_GRID," + (root.path() + QStringLiteral("/SIM/LiveFeed")).toUtf8());
        const int firstPosition = display.indexOf(Channel::Position, QByteArray("\x02Q", 2));
        EXPECT_EQ(display.indexOf(Channel::Control, "$PQQEL,CVN_OPEN_GRID,") >= 0, c.opensGrid);
        if (c.opensGrid) {
            EXPECT_GT(openGrid, projection);
            EXPECT_GT(firstPosition, openGrid);
        }
        feed.stop();
    }
}

// Each run starts a fresh survey: tiles and tracks of an earlier run, in the feed's folder and in
// the copy a display on this machine received, would show as an old patchwork. Asked to keep the
// survey, the feed leaves them; other surveys are never touched, nor is a folder named by a
// survey name that is no plain folder name.
TEST(FeedTest, StartsAFreshSurveyUnlessAskedToKeepIt)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "fresh");
        QTemporaryDir root;
        const QStringList stale = {root.filePath(QStringLiteral("SIM/LiveFeed/Terrain/zMedian/3/9/9.tiff")),
                                   root.filePath(QStringLiteral("SIM/LiveFeed/tracks/LiveFeed_default_L007.shipstrack")),
                                   root.filePath(QStringLiteral("default/LiveFeed/Process/3_9_9.tiff")),
                                   root.filePath(QStringLiteral("default/LiveFeed/Terrain/zMedian/1/9/9.tiff"))};
        const QString other = root.filePath(QStringLiteral("SIM/Other/Terrain/zMedian/3/0/0.tiff"));
        for (const QString& path : stale + QStringList{other}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        FeedOptions options = testOptions(root.path());
        options.httpPort = options.tcpPort = options.requestPort = options.coveragePort = 0;
        options.keepSurvey = keep;
        Feed feed(options);
        QString error;
        ASSERT_TRUE(feed.start(&error)) << error.toStdString();
        for (const QString& path : stale)
            EXPECT_EQ(QFile::exists(path), keep) << path.toStdString();
        EXPECT_TRUE(QFile::exists(other));
        EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("SIM/LiveFeed/GridIndex.properties"))));
        feed.stop();

        options.surveyName = QStringLiteral("..");
        options.keepSurvey = false;
        Feed outside(options);
        EXPECT_FALSE(outside.start(&error));
        EXPECT_TRUE(QFile::exists(other));
    }
}

// As the vessels run, each survey line a vessel runs gets a track file in the survey's "tracks"
// folder, in the layout the display reads: a 16-byte header (average heading and speed at 8 and
// 12) and per point north and east in centimetres at 8 and 12 of 16 bytes. A display on this
// machine gets the same files in its copy of the survey.
TEST(FeedTest, WritesAShipTrackPerVesselAndLineAsTheyRun)
{
    QTemporaryDir root;
    FeedOptions options = testOptions(root.path());
    options.survey.height = 60; // short lines: several within a second or two
    options.survey.speed = 40;
    options.survey.width = 240;
    Feed feed(options);
    QString error;
    ASSERT_TRUE(feed.start(&error)) << error.toStdString();
    const QDir tracks(root.path() + QStringLiteral("/SIM/LiveFeed/tracks"));
    ASSERT_TRUE(corvtest::waitUntil([&] {
        return tracks.entryList({QStringLiteral("LiveFeed_default_L*.shipstrack")}, QDir::Files).size() >= 2
               && !tracks.entryList({QStringLiteral("LiveFeed_SIM2_L*.shipstrack")}, QDir::Files).isEmpty();
    }, 20000)) << tracks.entryList().join(' ').toStdString();
    feed.stop();

    const Survey survey(options.survey);
    const auto i32 = [](const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); };
    for (const QString& name : tracks.entryList({QStringLiteral("*.shipstrack")}, QDir::Files)) {
        QFile file(tracks.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), 16 + 2 * 16) << name.toStdString();
        ASSERT_EQ(bytes.size() % 16, 0) << name.toStdString();
        // The lines run north-south at the line's east, up and down in turn.
        const int line = name.section(QLatin1Char('L'), -1).section(QLatin1Char('.'), 0, 0).toInt() - 1;
        ASSERT_GE(line, 0);
        ASSERT_LT(line, int(survey.lines().size()));
        EXPECT_EQ(i32(bytes, 8), line % 2 == 0 ? 0 : 180) << name.toStdString();
        EXPECT_EQ(i32(bytes, 12), 4000);
        for (int at = 16; at < bytes.size(); at += 16)
            EXPECT_NEAR(i32(bytes, at + 12) / 100.0, survey.lines()[std::size_t(line)].east0, 0.01) << name.toStdString();
        // The display's copy holds the same track.
        QFile copy(root.path() + QStringLiteral("/default/LiveFeed/tracks/") + name);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(copy.readAll(), bytes);
    }
}

// A kept survey goes on: the second run's soundings go into the tiles of the first, whose sounded
// cells stay, and its vessels' tracks go on from the first run's points. Neither a tile nor a
// track is rewritten with the new run's alone.
TEST(FeedTest, AKeptSurveyGoesOnWithTheEarlierRunsTilesAndTracks)
{
    QTemporaryDir root;
    FeedOptions options = testOptions(root.path());
    options.httpPort = options.tcpPort = options.requestPort = options.coveragePort = 0;
    options.leadIn = 0;
    options.survey.height = 60; // short lines: several within a second or two
    options.survey.speed = 40;
    options.survey.width = 240;
    const QString survey = root.path() + QStringLiteral("/SIM/LiveFeed");
    // The sounded cells of every tile.
    auto soundedCells = [&] {
        std::map<QString, std::set<int>> cells;
        QDirIterator tiles(survey + QStringLiteral("/Terrain"), {QStringLiteral("*.tiff")}, QDir::Files, QDirIterator::Subdirectories);
        while (tiles.hasNext()) {
            const QString path = tiles.next();
            std::unique_ptr<TIFF, void (*)(TIFF*)> tif(XTIFFOpen(QFile::encodeName(path).constData(), "r"), XTIFFClose);
            EXPECT_TRUE(tif) << path.toStdString();
            if (!tif)
                continue;
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
            std::vector<float> row(width);
            std::set<int>& sounded = cells[path];
            for (std::uint32_t r = 0; r < height && TIFFReadScanline(tif.get(), row.data(), r, 0) >= 0; ++r)
                for (std::uint32_t c = 0; c < width; ++c)
                    if (!std::isnan(row[c]))
                        sounded.insert(static_cast<int>(r * width + c));
        }
        return cells;
    };
    // The points of every track.
    auto trackPoints = [&] {
        std::map<QString, QByteArray> points;
        const QDir tracks(survey + QStringLiteral("/tracks"));
        for (const QString& name : tracks.entryList({QStringLiteral("*.shipstrack")}, QDir::Files)) {
            QFile file(tracks.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            points[name] = file.readAll().mid(16);
        }
        return points;
    };
    auto run = [&](bool keep, std::size_t depthDatagrams) {
        options.keepSurvey = keep;
        Feed feed(options);
        std::size_t sent = 0;
        QObject::connect(&feed, &Feed::depthSent, [&] { ++sent; });
        QString error;
        ASSERT_TRUE(feed.start(&error)) << error.toStdString();
        ASSERT_TRUE(corvtest::waitUntil([&] { return sent >= depthDatagrams; }, 20000));
        feed.stop(); // writes out what it holds
    };

    ASSERT_NO_FATAL_FAILURE(run(false, 30));
    const std::map<QString, std::set<int>> first = soundedCells();
    const std::map<QString, QByteArray> firstTracks = trackPoints();
    ASSERT_FALSE(first.empty());
    ASSERT_GE(firstTracks.size(), 2u);
    // The second run starts where the first did and sends a tenth as much.
    const QDateTime secondStart = QDateTime::currentDateTime();
    ASSERT_NO_FATAL_FAILURE(run(true, 3));
    const std::map<QString, std::set<int>> second = soundedCells();
    const std::map<QString, QByteArray> secondTracks = trackPoints();

    int rewritten = 0;
    for (const auto& [path, cells] : first) {
        rewritten += QFileInfo(path).lastModified() >= secondStart ? 1 : 0;
        ASSERT_EQ(second.count(path), 1u) << path.toStdString();
        const std::set<int>& now = second.at(path);
        EXPECT_TRUE(std::includes(now.begin(), now.end(), cells.begin(), cells.end()))
            << path.toStdString() << ": " << cells.size() << " cells sounded before, " << now.size() << " now";
    }
    EXPECT_GT(rewritten, 0) << "the second run wrote none of the first run's tiles";
    int longer = 0;
    for (const auto& [name, points] : firstTracks) {
        ASSERT_EQ(secondTracks.count(name), 1u) << name.toStdString();
        EXPECT_TRUE(secondTracks.at(name).startsWith(points)) << name.toStdString();
        longer += secondTracks.at(name).size() > points.size() ? 1 : 0;
    }
    EXPECT_GT(longer, 0) << "the second run added to none of the first run's tracks";
}

// By default every vessel and the depth datagrams send at their own phase of the interval (two
// vessels at 20 Hz: 25 ms apart, depths 12.5 ms after the first vessel); a burst sends them
// together. The sends are planned on the feed's clock, which the test moves: each source sends
// on its own grid of times, and a late wake sends each source that fell due once, then goes on
// in its phase.
TEST(FeedTest, SpreadsTheSourcesOverTheIntervalUnlessAskedForABurst)
{
    constexpr std::int64_t kMs = 1000000;
    constexpr std::int64_t kPositionNs = 50 * kMs, kDepthNs = 100 * kMs; // 20 Hz, 10 Hz
    struct Case {
        bool burst;
        std::int64_t secondVesselPhaseNs, depthPhaseNs;
    };
    const Case cases[] = {{false, 25 * kMs, 12500000}, {true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.burst ? "burst" : "spread");
        QTemporaryDir root;
        DisplaySockets display(kPortAdd + 200);
        FeedOptions options = testOptions(root.path());
        options.portAdd = kPortAdd + 200;
        options.httpPort = options.tcpPort = options.requestPort = options.coveragePort = 0;
        options.leadIn = 0;
        options.burst = c.burst;
        Feed feed(options);
        const std::int64_t startNs = 7000 * kMs;
        std::int64_t clockNs = startNs;
        feed.setClock([&] { return clockNs; });
        // Send times by source: the vessels 0 and 1, depths -1.
        std::map<int, std::vector<std::int64_t>> sends;
        QObject::connect(&feed, &Feed::positionSent, [&](int vessel, quint16, double, double, qint64 ns) { sends[vessel].push_back(ns); });
        QObject::connect(&feed, &Feed::depthSent, [&](int, quint16, double, double, qint64 ns) { sends[-1].push_back(ns); });
        QString error;
        ASSERT_TRUE(feed.start(&error)) << error.toStdString();
        ASSERT_TRUE(corvtest::waitUntil([&] { return feed.nextSendNs().has_value(); }));
        // Moves the clock and waits until the feed sent what fell due.
        auto moveClockTo = [&](std::int64_t ns) {
            clockNs = ns;
            return corvtest::waitUntil([&] { return feed.nextSendNs() > clockNs; });
        };
        while (sends[1].size() < 20 || sends[-1].size() < 10)
            ASSERT_TRUE(moveClockTo(*feed.nextSendNs()));
        const std::int64_t beforeWakeNs = clockNs;
        const std::int64_t wakeNs = clockNs + 3 * kDepthNs + 7 * kMs;
        ASSERT_TRUE(moveClockTo(wakeNs));
        while (clockNs < wakeNs + 2 * kDepthNs)
            ASSERT_TRUE(moveClockTo(*feed.nextSendNs()));
        feed.stop();

        const struct {
            int source;
            std::int64_t phaseNs, intervalNs;
        } sources[] = {{0, 0, kPositionNs}, {1, c.secondVesselPhaseNs, kPositionNs}, {-1, c.depthPhaseNs, kDepthNs}};
        for (const auto& s : sources) {
            std::vector<std::int64_t> expected;
            for (std::int64_t t = startNs + s.phaseNs; t <= clockNs; t += s.intervalNs) {
                if (t <= beforeWakeNs || t > wakeNs)
                    expected.push_back(t);
                else if (expected.back() != wakeNs)
                    expected.push_back(wakeNs);
            }
            EXPECT_EQ(sends[s.source], expected) << "source " << s.source;
        }
    }
}

TEST(FeedTest, ServesTheGridToAStationThePageAndTheRequests)
{
    QTemporaryDir root;
    DisplaySockets display(kPortAdd + 50);
    FeedOptions options = testOptions(root.path());
    options.portAdd = kPortAdd + 50;
    Feed feed(options);
    QString error;
    ASSERT_TRUE(feed.start(&error)) << error.toStdString();

    // A remote station: projection file and grid index at once, tiles once they are written.
    QTcpSocket station;
    station.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(options.tcpPort));
    QByteArray stream;
    QStringList names;
    QObject::connect(&station, &QTcpSocket::readyRead, [&] {
        stream += station.readAll();
        names += frameNames(stream);
    });
    ASSERT_TRUE(corvtest::waitUntil([&] { return names.size() >= 3; }, 20000)) << names.join(' ').toStdString();
    EXPECT_EQ(names.mid(0, 2), QStringList({QStringLiteral("qel_projv6.txt"), QStringLiteral("GridIndex.properties")}));
    EXPECT_TRUE(names.at(2).endsWith(QStringLiteral(".tiff"))) << names.at(2).toStdString();
    EXPECT_EQ(feed.stationsConnected(), 1);

    // The page the web dock loads.
    auto ask = [&](const QByteArray& requestLine) {
        QTcpSocket browser;
        browser.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(options.httpPort));
        QByteArray response;
        QObject::connect(&browser, &QTcpSocket::readyRead, [&] { response += browser.readAll(); });
        EXPECT_TRUE(browser.waitForConnected(5000));
        browser.write(requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(corvtest::waitUntil([&] { return browser.state() == QAbstractSocket::UnconnectedState; }));
        return response;
    };
    const QByteArray page = ask("GET /pages/CorvaneDisplay.html");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK")) << page.left(40).toStdString();
    EXPECT_TRUE(page.contains("SIM2:2200_102"));

    // The page's planning links play the main station's requests, once each, and lead back to the
    // page (its reloads must not ask again); a HEAD request asks for nothing.
    EXPECT_TRUE(page.contains("href=\"/plan/new-line\"") && page.contains("href=\"/plan/new-polygon\""));
    auto requests = [&](const QByteArray& sentence) {
        int n = 0;
        for (const Received& r : display.received)
            n += r.channel == Channel::Control && r.bytes == sentence ? 1 : 0;
        return n;
    };
    const QByteArray newLine = "$PQQEL,TVGPL_TGM,GET_NEW_LINE", newPolygon = "$PQQEL,TVGPL_TGM,GET_NEW_POLYGON";
    const struct {
        QByteArray request;
        int lines, polygons; // requests the display got by then
    } plans[] = {
        {"GET /plan/new-line", 1, 0},
        {"HEAD /plan/new-polygon", 1, 0},
        {"GET /plan/new-polygon", 1, 1},
    };
    for (const auto& plan : plans) {
        SCOPED_TRACE(plan.request.toStdString());
        const QByteArray response = ask(plan.request);
        EXPECT_TRUE(response.startsWith("HTTP/1.1 303 See Other\r\nLocation: /\r\n")) << response.toStdString();
        // The request goes before the answer; a datagram on loopback is there once it is sent.
        EXPECT_TRUE(corvtest::waitUntil([&] { return requests(newLine) == plan.lines && requests(newPolygon) == plan.polygons; }));
    }
    EXPECT_TRUE(ask("GET /").contains("A new polygon asked for at"));

    // A coverage request is answered on the display's control port.
    QUdpSocket requester;
    requester.writeDatagram(QByteArray("$TVQEL,261,TQ2200_101,RUNT_PARAM_PU_ANGLE_PORT_RX1,RUNT_PARAM_PU_ANGLE_STARB_RX1"),
                            QHostAddress::LocalHost, static_cast<quint16>(options.coveragePort));
    ASSERT_TRUE(corvtest::waitUntil([&] { return display.indexOf(Channel::Control, "$TVQEL,401,TQ2200_101,[{") >= 0; }));
    EXPECT_EQ(feed.counters().requests, 1u);
    feed.stop();
}

TEST(FeedTest, ARecordedRunPlaysBackTheSameDatagrams)
{
    QTemporaryDir root;
    const QString recording = root.filePath(QStringLiteral("run.feed"));
    std::vector<Received> original;
    {
        DisplaySockets display(kPortAdd + 120);
        FeedOptions options = testOptions(root.path());
        options.portAdd = kPortAdd + 120;
        options.recordPath = recording;
        options.duration = 1.0;
        options.soundings = 100; // small datagrams: none lost in the receive buffers
        options.httpPort = options.tcpPort = options.requestPort = options.coveragePort = 0;
        Feed feed(options);
        bool finished = false;
        QObject::connect(&feed, &Feed::finished, [&] { finished = true; });
        QString error;
        ASSERT_TRUE(feed.start(&error)) << error.toStdString();
        ASSERT_TRUE(corvtest::waitUntil([&] { return finished; }, 20000));
        const RecordingContents contents = readRecording(QFile::encodeName(recording).toStdString());
        EXPECT_TRUE(contents.error.empty()) << contents.error;
        // Every datagram recorded reaches the display.
        EXPECT_TRUE(corvtest::waitUntil([&] { return display.received.size() >= contents.datagrams.size(); }, 20000));
        original = display.received;
        ASSERT_EQ(contents.datagrams.size(), original.size());
    }

    DisplaySockets display(kPortAdd + 150);
    FeedOptions options;
    options.portAdd = kPortAdd + 150;
    options.replayPath = recording;
    options.httpPort = 0;
    Feed replay(options);
    bool finished = false;
    QObject::connect(&replay, &Feed::finished, [&] { finished = true; });
    QString error;
    ASSERT_TRUE(replay.start(&error)) << error.toStdString();
    ASSERT_TRUE(corvtest::waitUntil([&] { return finished && display.received.size() >= original.size(); }, 20000));
    ASSERT_EQ(display.received.size(), original.size());
    // Each socket gets the same datagrams in the same order; which of two sockets is read first
    // when both hold one is up to the event loop.
    for (const Channel channel : {Channel::Position, Channel::Depth, Channel::Control}) {
        std::vector<QByteArray> sent, replayed;
        for (const Received& datagram : original)
            if (datagram.channel == channel)
                sent.push_back(datagram.bytes);
        for (const Received& datagram : display.received)
            if (datagram.channel == channel)
                replayed.push_back(datagram.bytes);
        EXPECT_EQ(replayed, sent) << "channel " << static_cast<int>(channel);
    }
}

TEST(FeedTest, DamagedRecordingsAreRefusedWithTheirPlace)
{
    const std::string head = std::string("CORVFEED") + std::string("\x01\0\0\0", 4);
    auto record = [](std::uint32_t time, std::uint8_t channel, const std::string& bytes, std::uint32_t length) {
        std::string r;
        for (int n = 0; n < 4; ++n)
            r += static_cast<char>(time >> (8 * n));
        r += static_cast<char>(channel);
        for (int n = 0; n < 4; ++n)
            r += static_cast<char>(length >> (8 * n));
        return r + bytes;
    };
    const std::string good = record(5, 0, "ab", 2);
    struct Case {
        std::string input;
        std::size_t datagrams;
        std::string error; // beginning of the error text; empty: none
    } cases[] = {
        {head + good + record(9, 2, "xyz", 3), 2, ""},
        {"CORVFEEX" + head.substr(8), 0, "not a recording"},
        {std::string("CORVFEED\x02\0\0\0", 12), 0, "recording version 2"},
        {head + good + good.substr(0, 5), 1, "truncated record head"},
        {head + record(1, 3, "a", 1), 0, "unknown channel 3"},
        {head + record(1, 1, "", 70000), 0, "datagram of 70000 bytes"},
        {head + record(1, 1, "abc", 4), 0, "truncated datagram"},
        {head + record(9, 1, "a", 1) + record(8, 1, "b", 1), 1, "time goes back"},
    };
    for (const Case& c : cases) {
        const RecordingContents contents = parseRecording(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size());
        EXPECT_EQ(contents.datagrams.size(), c.datagrams) << c.error;
        if (c.error.empty())
            EXPECT_TRUE(contents.error.empty()) << contents.error;
        else
            EXPECT_EQ(contents.error.rfind(c.error, 0), 0u) << contents.error;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.feed"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nothing of the kind");
    file.close();
    FeedOptions options;
    options.replayPath = path;
    options.httpPort = 0;
    Feed feed(options);
    QString error;
    EXPECT_FALSE(feed.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a recording"))) << error.toStdString();
}

// The feed's help says where its survey lies and how planning starts.
TEST(FeedTest, HelpSaysWhereTheSurveyLiesAndHowPlanningStarts)
{
    QProcess feed;
    feed.start(qEnvironmentVariable("CORV_BIN_DIR") + QStringLiteral("/corv_live_feed"), {QStringLiteral("--help")});
    ASSERT_TRUE(feed.waitForFinished(30000));
    EXPECT_EQ(feed.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(feed.readAllStandardOutput()).simplified();
    EXPECT_TRUE(help.contains(QStringLiteral("The survey lies around E 500000, N 6700000 in UTM zone 31 N"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("Planning starts when the main station asks the display for a new plan line or polygon")))
        << help.toStdString();
}

TEST(FeedTest, RuntimeRequestsAndPageRequestsAreReadSafely)
{
    const SounderIdentity identity;
    struct Case {
        std::string request;
        std::optional<std::string> replyStart;
    } cases[] = {
        {"$TVQEL,261,TQ2200_101,RUNT_PARAM_PU_ANGLE_PORT_RX1,RUNT_PARAM_PU_ANGLE_STARB_RX1", "$TVQEL,401,TQ2200_101,[{"},
        {"$TVQEL,261,,X", "$TVQEL,401,TQ2200_101,[{"},
        {"$TVQEL,450,default,452,TQ2200_101\n\r", "$TVQEL,0,452,default:TQ2200_101,0*"},
        {"$TVQEL,450,default,465,TQ2200_101,1\n\r", std::nullopt},
        {"$TVQEL,262,TQ2200_101,RUNT_PARAM_PU_ANGLE_PORT_RX1=60", std::nullopt},
        {"$PQQEL,CVN_CLOSE_GRID", std::nullopt},
        {"", std::nullopt},
        {"$TVQEL,", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> reply = runtimeReply(c.request, identity);
        ASSERT_EQ(reply.has_value(), c.replyStart.has_value()) << c.request;
        if (reply) {
            EXPECT_EQ(reply->rfind(*c.replyStart, 0), 0u) << *reply;
        }
    }
    struct Page {
        std::string head;
        bool ok;
    } pages[] = {
        {"GET /pages/CorvaneDisplay.html HTTP/1.1\r\nHost: x", true},
        {"HEAD / HTTP/1.0", true},
        {"POST / HTTP/1.1", false},
        {"GET pages HTTP/1.1", false},
        {"GET /", false},
        {"", false},
    };
    for (const Page& p : pages)
        EXPECT_EQ(parseRequestHead(p.head).has_value(), p.ok) << p.head;
}
