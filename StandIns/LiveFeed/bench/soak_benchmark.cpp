// Soak and latency of the live path (not part of the tests): the feed plays five vessels at
// 20 Hz and 20 depth datagrams a second of 1,199 soundings to the program, which drives the
// viewer-server stand-in. Run under a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build-bench/bin/live_feed_soak_benchmark
// LIVE_SOAK_SECONDS sets the length (default 600), LIVE_SOAK_RATE multiplies the rates,
// LIVE_SOAK_BURST=1 sends every interval's positions and depth datagram together (a stress run)
// instead of each source at its own phase, LIVE_SOAK_KEEP=1 keeps the logs, LIVE_SOAK_LATENCIES
// names a file for every datagram's send time (steady clock, ns) and latencies, to set the
// slowest beside a trace of the processes. CORV_BIN_DIR: the folder of the program and the
// stand-in (default: the benchmark's own).
// The feed runs on a thread of its own, which sleeps between its datagrams as separate senders
// would; this thread reads the stand-in's log, and after the feed stopped gives the last
// datagrams 2.5 s. Counters: latency percentiles from a position datagram leaving the feed to the
// server reading the vessel's move, and from a depth datagram to the server reading its soundings
// (the "logged" ones end when the stand-in has logged it); "depths_merged": datagrams whose
// soundings went out in a message together with the one before (the runtime hands the soundings
// of datagrams read in the same millisecond over together), counted read; "depths_unread": not
// read within 2 s, of which "depths_late" were read later; the soundings sent and read (every
// message's count); the kernel's UDP receive drops and the feed's send errors; the program's
// memory after the first minute and at the end. The floor beside them ("floor_wake_*"): how late
// a thread of this process that sleeps 4 ms at a time wakes, over the same run: what the machine
// (a busy or virtual one) adds to any thread's way, the program's or not.
#include "proc_status.h"
#include "feed.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

using namespace livefeed;

namespace {

struct Pending {
    double east, north;
    qint64 sentNs;
    bool matched = false;
};

struct Latency {
    double readUs, loggedUs;
    qint64 sentNs;
};

// Records of the stand-in's log as they are appended.
class LogTail {
public:
    explicit LogTail(QString path) : m_file(std::move(path)) {}
    template <class F>
    void poll(F&& onRecord)
    {
        if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
            return;
        m_buffer += m_file.readAll();
        int start = 0;
        for (int end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n', start)) {
            const QByteArray line = m_buffer.mid(start, end - start);
            start = end + 1;
            if (line.contains("PositionUpdateMessage") || line.contains("AddToPointBufferMessage"))
                onRecord(QJsonDocument::fromJson(line).object());
        }
        m_buffer.remove(0, start);
    }

private:
    QFile m_file;
    QByteArray m_buffer;
};

QJsonArray levelOf(const QJsonObject& record, int index)
{
    return record.value(QStringLiteral("body")).toObject().value(QStringLiteral("levels")).toArray().at(index).toArray();
}

QJsonObject fieldOf(const QJsonArray& level, int id)
{
    for (const QJsonValue& f : level)
        if (f.toObject().value(QStringLiteral("id")).toInt() == id)
            return f.toObject();
    return QJsonObject();
}

QJsonValue valueOf(const QJsonArray& level, int id)
{
    return fieldOf(level, id).value(QStringLiteral("v"));
}

// A vessel move or sounding the stand-in read, waiting for its datagram's send to be counted
// (the feed's thread reports its sends through this thread's event queue). A point-buffer message
// holds the soundings of 'datagrams' depth datagrams: the runtime hands the soundings of datagrams
// read in the same millisecond to the tail together.
struct Seen {
    double x, y, readUs, loggedUs;
    int datagrams = 1;
};

// The datagrams sent after 'afterNs' that a message read at 'readUs' holds besides its first.
struct Merged {
    qint64 afterNs;
    int count;
    double readUs, loggedUs;
};

// Marks the first unmatched datagram within 5 cm as read and keeps its latencies; what the
// message holds besides it is owed to the datagrams sent next.
bool match(std::deque<Pending>& pending, const Seen& seen, std::vector<Latency>& out, std::vector<Merged>* merged)
{
    for (Pending& p : pending) {
        if (!p.matched && std::fabs(p.east - seen.x) < 0.05 && std::fabs(p.north - seen.y) < 0.05) {
            p.matched = true;
            out.push_back({seen.readUs - p.sentNs / 1000.0, seen.loggedUs - p.sentNs / 1000.0, p.sentNs});
            if (merged && seen.datagrams > 1)
                merged->push_back({p.sentNs, seen.datagrams - 1, seen.readUs, seen.loggedUs});
            return true;
        }
    }
    return false;
}

// Matches what was seen; what has no datagram yet waits, at most 2 s after it was read.
void matchAll(std::deque<Pending>& pending, std::vector<Seen>& seen, std::vector<Latency>& out, double nowUs,
              std::vector<Merged>* merged = nullptr)
{
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [&](const Seen& s) { return match(pending, s, out, merged) || nowUs - s.readUs > 2e6; }),
               seen.end());
}

// Gives the datagrams a message held besides its first their read time, in the order they were
// sent; a datagram whose send is not counted yet gets it on a later call, within 2 s.
void matchMerged(std::deque<Pending>& pending, std::vector<Merged>& merged, std::vector<Latency>& out, std::uint64_t& count,
                 double nowUs)
{
    for (Merged& m : merged) {
        for (Pending& p : pending) {
            if (m.count == 0)
                break;
            if (p.matched || p.sentNs <= m.afterNs)
                continue;
            p.matched = true;
            out.push_back({m.readUs - p.sentNs / 1000.0, m.loggedUs - p.sentNs / 1000.0, p.sentNs});
            --m.count;
            ++count;
        }
    }
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const Merged& m) { return m.count == 0 || nowUs - m.readUs > 2e6; }),
                 merged.end());
}

// How often the stand-in's log is read. The latencies come from the records' own times; a
// reader waking every half millisecond took a tenth of a core beside the processes it measures.
constexpr unsigned long kPollMs = 10;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Which of 'unread' have their first sounding somewhere in the stand-in's whole log.
std::vector<bool> foundInLog(const QString& path, const std::vector<Pending>& unread)
{
    std::vector<bool> found(unread.size(), false);
    LogTail whole(path);
    whole.poll([&](const QJsonObject& record) {
        if (!record.value(QStringLiteral("type")).toString().endsWith(QLatin1String(".AddToPointBufferMessage")))
            return;
        const QJsonArray values = valueOf(levelOf(record, 2), 0).toArray();
        for (int n = 0; n + 2 < values.size(); n += 3) {
            const double x = values.at(n).toDouble(), y = values.at(n + 1).toDouble();
            for (std::size_t u = 0; u < unread.size(); ++u)
                if (std::fabs(unread[u].east - x) < 0.05 && std::fabs(unread[u].north - y) < 0.05)
                    found[u] = true;
        }
    });
    return found;
}

// The kernel's UDP receive-buffer drops so far (this network namespace's).
double udpReceiveDrops()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    for (int n = 0; n + 1 < lines.size(); ++n) {
        if (!lines[n].startsWith("Udp:") || !lines[n + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[n].simplified().split(' ');
        const QList<QByteArray> values = lines[n + 1].simplified().split(' ');
        const int at = names.indexOf("RcvbufErrors");
        return at > 0 && at < values.size() ? values[at].toDouble() : -1;
    }
    return -1;
}

double sortedPercentile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

double percentile(const std::vector<Latency>& latencies, double Latency::*which, double q)
{
    std::vector<double> values;
    values.reserve(latencies.size());
    for (const Latency& l : latencies)
        values.push_back(l.*which);
    std::sort(values.begin(), values.end());
    return sortedPercentile(values, q);
}

// One line a datagram: its kind, its send (steady clock, ns), the time to the stand-in's read and
// to its log line (us).
void writeLatencies(const QString& path, const std::vector<Latency>& positions, const std::vector<Latency>& depths)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    for (const auto& [kind, latencies] : {std::pair{"position", &positions}, std::pair{"depth", &depths}})
        for (const Latency& l : *latencies)
            file.write(QStringLiteral("%1 %2 %3 %4\n").arg(QLatin1String(kind)).arg(l.sentNs).arg(l.readUs, 0, 'f', 1).arg(l.loggedUs, 0, 'f', 1).toLatin1());
}

double rssMb(qint64 pid)
{
    const qint64 kb = corvtest::processStatusKb("VmRSS", pid);
    return kb < 0 ? -1 : kb / 1024.0;
}

// Wakes every 4 ms until stopped and keeps how late each wake-up came (us).
class WakeFloor
{
public:
    WakeFloor()
        : m_thread([this] {
              while (!m_stop.load(std::memory_order_relaxed)) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(4));
                  const auto late = std::chrono::steady_clock::now() - before - std::chrono::milliseconds(4);
                  m_lateUs.push_back(std::chrono::duration<double, std::micro>(late).count());
              }
          })
    {
    }
    ~WakeFloor() { stop(); }
    // The wake-ups' lateness, sorted; the thread has ended.
    const std::vector<double>& stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            std::sort(m_lateUs.begin(), m_lateUs.end());
        }
        return m_lateUs;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<double> m_lateUs;
    std::thread m_thread;
};

void BM_LiveSoak(benchmark::State& state)
{
    const double seconds = qEnvironmentVariableIsSet("LIVE_SOAK_SECONDS") ? qEnvironmentVariable("LIVE_SOAK_SECONDS").toDouble() : 600;
    const QString bin = qEnvironmentVariableIsSet("CORV_BIN_DIR") ? qEnvironmentVariable("CORV_BIN_DIR")
                                                                   : QCoreApplication::applicationDirPath();
    for (auto _ : state) {
        QTemporaryDir scratch;
        // LIVE_SOAK_KEEP=1 keeps the program's and the stand-in's logs.
        if (qEnvironmentVariableIntValue("LIVE_SOAK_KEEP") != 0) {
            scratch.setAutoRemove(false);
            std::fprintf(stderr, "logs kept in %s\n", qPrintable(scratch.path()));
        }
        const QString root = scratch.filePath(QStringLiteral("root"));
        const QString data = root + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel");
        QDir().mkpath(data + QStringLiteral("/proj4"));
        QDir().mkpath(scratch.filePath(QStringLiteral("work")));
        QDir().mkpath(scratch.filePath(QStringLiteral("pipes")));
        QFile::link(QStringLiteral("/usr/share/proj/proj.db"), data + QStringLiteral("/proj4/proj.db"));
        {
            QSettings gui(data + QStringLiteral("/gui.ini"), QSettings::IniFormat);
            gui.setValue(QStringLiteral("RUNTIME/CorvNoMCAST"), true);
            gui.setValue(QStringLiteral("RUNTIME/CorvPortAdd"), 1480);
        }
        qputenv("CORV_WINROOT", root.toUtf8());
        const QString log = scratch.filePath(QStringLiteral("standin.log"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DREMM_PIPE_DIR"), scratch.filePath(QStringLiteral("pipes")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("ORLEXDIR"), bin);
        env.insert(QStringLiteral("ORLEX_STANDIN_LOG"), log);
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(scratch.filePath(QStringLiteral("work")));
        program.start(bin + QStringLiteral("/Corv"), {QStringLiteral("-logfile"), scratch.filePath(QStringLiteral("corv.log"))});
        if (!program.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        LogTail tail(log);
        bool live = false;
        while (!live && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QFile f(log);
            live = f.open(QIODevice::ReadOnly) && f.readAll().contains("SetCameraDataMessage");
            QThread::msleep(200);
        }
        if (!live) {
            state.SkipWithError("the program did not reach its live view");
            return;
        }

        FeedOptions options;
        options.portAdd = 1480;
        // LIVE_SOAK_RATE multiplies both rates (4: 80 positions a second per vessel and 80 depth
        // datagrams a second).
        const int rate = std::max(1, qEnvironmentVariableIsSet("LIVE_SOAK_RATE") ? qEnvironmentVariableIntValue("LIVE_SOAK_RATE") : 1);
        options.positionRate = 20 * rate;
        options.depthRate = 20 * rate;
        options.soundings = 1199;
        options.depthForm = DepthForm::Geographic;
        options.survey.vessels = 5;
        options.leadIn = 3;
        // The fixed ports stay free for tests that run meanwhile; the program's link retries.
        options.httpPort = options.tcpPort = options.requestPort = options.coveragePort = 0;
        options.burst = qEnvironmentVariableIntValue("LIVE_SOAK_BURST") != 0;
        WakeFloor wakeFloor;
        QThread feedThread;
        feedThread.start();
        auto* feed = new Feed(options);
        feed->moveToThread(&feedThread);
        QObject reader; // the sends are counted on this thread
        std::deque<Pending> positions, depths;
        std::uint64_t positionsSent = 0, depthsSent = 0, positionsLost = 0, depthsLost = 0, depthsMerged = 0;
        std::vector<Merged> depthsOwed;
        std::uint64_t soundingsRead = 0;
        std::vector<Latency> positionLatency, depthLatency;
        std::vector<Seen> positionsSeen, depthsSeen;
        QObject::connect(feed, &Feed::positionSent, &reader, [&](int, quint16, double east, double north, qint64 ns) {
            positions.push_back({east, north, ns});
            ++positionsSent;
        });
        QObject::connect(feed, &Feed::depthSent, &reader, [&](int, quint16, double east, double north, qint64 ns) {
            depths.push_back({east, north, ns});
            ++depthsSent;
        });
        std::uint64_t sendErrors = 0;
        const double dropsBefore = udpReceiveDrops();
        auto endFeed = [&] {
            QMetaObject::invokeMethod(feed, [feed, &sendErrors] { sendErrors = feed->counters().sendErrors; delete feed; },
                                      Qt::BlockingQueuedConnection);
            feedThread.quit();
            feedThread.wait();
        };
        QString error;
        bool started = false;
        QMetaObject::invokeMethod(feed, [&] { started = feed->start(&error); }, Qt::BlockingQueuedConnection);
        if (!started) {
            endFeed();
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // What was not read within 2 s counts as lost.
        std::vector<Pending> unreadDepths;
        auto expire = [](std::deque<Pending>& pending, std::uint64_t& lost, std::vector<Pending>* unread, qint64 nowNs) {
            while (!pending.empty() && nowNs - pending.front().sentNs > 2'000'000'000) {
                if (!pending.front().matched) {
                    ++lost;
                    if (unread)
                        unread->push_back(pending.front());
                }
                pending.pop_front();
            }
        };
        auto onRecord = [&](const QJsonObject& record) {
            if (record.value(QStringLiteral("dir")).toString() != QLatin1String("in"))
                return;
            const double loggedUs = record.value(QStringLiteral("monoUs")).toDouble();
            const double readUs = record.value(QStringLiteral("readUs")).toDouble(loggedUs);
            const QString type = record.value(QStringLiteral("type")).toString();
            if (type.endsWith(QLatin1String(".PositionUpdateMessage"))) {
                const QJsonArray values = valueOf(levelOf(record, 2), 0).toArray();
                for (const QJsonValue& v : values) {
                    const QJsonArray xyz = v.toObject().value(QStringLiteral("levels")).toArray().at(0).toArray();
                    positionsSeen.push_back({valueOf(xyz, 0).toDouble(), valueOf(xyz, 1).toDouble(), readUs, loggedUs});
                }
            } else {
                // The log keeps the first values of a long list and its length ("n").
                const QJsonObject list = fieldOf(levelOf(record, 2), 0);
                const QJsonArray values = list.value(QStringLiteral("v")).toArray();
                const int soundings = list.value(QStringLiteral("n")).toInt(values.size()) / 3;
                soundingsRead += static_cast<std::uint64_t>(soundings);
                const int datagrams = std::max(1, static_cast<int>(std::lround(static_cast<double>(soundings) / options.soundings)));
                if (values.size() >= 3)
                    depthsSeen.push_back({values.at(0).toDouble(), values.at(1).toDouble(), readUs, loggedUs, datagrams});
            }
        };
        double rssMinute = -1, rssEnd = -1, rssPeak = 0;
        QElapsedTimer run;
        run.start();
        qint64 lastSample = 0;
        while (run.elapsed() < static_cast<qint64>((options.leadIn + seconds) * 1000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tail.poll(onRecord);
            const qint64 nowNs = steadyNs();
            QCoreApplication::processEvents(); // sends counted after the log was read
            matchAll(positions, positionsSeen, positionLatency, nowNs / 1000.0);
            matchAll(depths, depthsSeen, depthLatency, nowNs / 1000.0, &depthsOwed);
            matchMerged(depths, depthsOwed, depthLatency, depthsMerged, nowNs / 1000.0);
            expire(positions, positionsLost, nullptr, nowNs);
            expire(depths, depthsLost, &unreadDepths, nowNs);
            if (run.elapsed() - lastSample >= 5000) {
                lastSample = run.elapsed();
                const double rss = rssMb(program.processId());
                rssPeak = std::max(rssPeak, rss);
                if (rssMinute < 0 && run.elapsed() >= static_cast<qint64>((options.leadIn + 60) * 1000))
                    rssMinute = rss;
                rssEnd = rss;
            }
            QThread::msleep(kPollMs);
        }
        endFeed();
        // The last datagrams get the same 2 s as every other before what is left counts.
        QElapsedTimer drain;
        drain.start();
        while (drain.elapsed() < 2500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tail.poll(onRecord);
            const double nowUs = steadyNs() / 1000.0;
            matchAll(positions, positionsSeen, positionLatency, nowUs);
            matchAll(depths, depthsSeen, depthLatency, nowUs, &depthsOwed);
            matchMerged(depths, depthsOwed, depthLatency, depthsMerged, nowUs);
            QThread::msleep(kPollMs);
        }
        for (const Pending& p : positions)
            positionsLost += p.matched ? 0 : 1;
        for (const Pending& p : depths)
            if (!p.matched)
                unreadDepths.push_back(p);
        // An unread datagram whose soundings are in the log after all was late, not lost.
        const std::vector<bool> late = foundInLog(log, unreadDepths);
        const std::uint64_t depthsLate = static_cast<std::uint64_t>(std::count(late.begin(), late.end(), true));
        depthsLost = unreadDepths.size() - depthsLate;
        const qint64 endNs = steadyNs();
        for (std::size_t u = 0; u < unreadDepths.size(); ++u)
            std::fprintf(stderr, "depth datagram sent %.3f s before the end (steady clock %.0f us, first sounding %.2f %.2f): %s\n",
                         (endNs - unreadDepths[u].sentNs) / 1e9, unreadDepths[u].sentNs / 1e3, unreadDepths[u].east, unreadDepths[u].north, late[u] ? "late" : "not in the log");
        if (qEnvironmentVariableIsSet("LIVE_SOAK_LATENCIES"))
            writeLatencies(qEnvironmentVariable("LIVE_SOAK_LATENCIES"), positionLatency, depthLatency);
        state.SetIterationTime(run.elapsed() / 1000.0);
        state.counters["positions_sent"] = static_cast<double>(positionsSent);
        state.counters["positions_unread"] = static_cast<double>(positionsLost);
        state.counters["position_p50_us"] = percentile(positionLatency, &Latency::readUs, 0.50);
        state.counters["position_p99_us"] = percentile(positionLatency, &Latency::readUs, 0.99);
        state.counters["position_logged_p99_us"] = percentile(positionLatency, &Latency::loggedUs, 0.99);
        state.counters["depths_sent"] = static_cast<double>(depthsSent);
        state.counters["depths_unread"] = static_cast<double>(depthsLost);
        state.counters["depths_merged"] = static_cast<double>(depthsMerged);
        state.counters["depths_late"] = static_cast<double>(depthsLate);
        state.counters["soundings_sent"] = static_cast<double>(depthsSent * static_cast<std::uint64_t>(options.soundings));
        state.counters["soundings_read"] = static_cast<double>(soundingsRead);
        state.counters["send_errors"] = static_cast<double>(sendErrors);
        state.counters["udp_rcvbuf_drops"] = udpReceiveDrops() - dropsBefore;
        state.counters["depth_p50_us"] = percentile(depthLatency, &Latency::readUs, 0.50);
        state.counters["depth_p99_us"] = percentile(depthLatency, &Latency::readUs, 0.99);
        state.counters["depth_logged_p99_us"] = percentile(depthLatency, &Latency::loggedUs, 0.99);
        state.counters["rss_after_1min_MB"] = rssMinute;
        state.counters["rss_end_MB"] = rssEnd;
        state.counters["rss_peak_MB"] = rssPeak;
        const std::vector<double>& wakeLate = wakeFloor.stop();
        state.counters["floor_wake_p50_us"] = sortedPercentile(wakeLate, 0.50);
        state.counters["floor_wake_p99_us"] = sortedPercentile(wakeLate, 0.99);
        program.terminate();
        if (!program.waitForFinished(20000))
            program.kill();
        program.waitForFinished(5000);
    }
}

BENCHMARK(BM_LiveSoak)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
