// A selection of state.range(0) points (MAXPOINTS set to it) handed to the controller as the
// point-cloud hand-off does, two generated files of half each, against the stand-in server: the
// time until the server has read every point, whether the view was lost, the largest queue the
// link held, and how far the process's peak memory grew over its memory before the points were
// made (the points themselves take 24 bytes each).
#include "../tests/controller/ControllerHarness.h"
#include "ControllerBenchmarkMain.h"

#include "OrlexQtClient/MessageDispatcher.h"
#include "OrlexViewer/OrlexDataManager.h"
#include "OrlexViewer/OrlexViewer.h"
#include "proc_status.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Turns a kB field of the process status, as processStatusKb returns it, into MB by dividing by
// 1024.
double statusMb(const char* szField)
{
    return static_cast<double>(corvtest::processStatusKb(szField)) / 1024.0;
}

// Writing 5 to clear_refs makes Linux reset the peak resident size (VmHWM) to the current one, so
// a later VmHWM reading covers only what follows; if the file cannot be opened, the peak still
// includes earlier highs.
void resetPeakRss()
{
    QFile oClear(QStringLiteral("/proc/self/clear_refs"));
    if (oClear.open(QIODevice::WriteOnly))
        oClear.write("5");
}

struct Session
{
    viewertest::ControllerHarness harness;
    COrlexViewer* pViewer = nullptr;

    Session()
    {
        if (!harness.startServer())
            std::abort();
        pViewer = harness.startLiveView(3);
        harness.sync();
        // A survey file with x and y from 0 to 100 and z from -50 to -10 is written here, opened,
        // waited for up to 10 s and then made active.
        const QString strFolder = QDir(qEnvironmentVariable("CORV_TEST_SCRATCH")).filePath(QStringLiteral("surveys/Points"));
        QDir().mkpath(strFolder + QStringLiteral("/Terrain"));
        QFile file(strFolder + QStringLiteral("/standin_survey.json"));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(QJsonDocument(QJsonObject{{"minX", 0}, {"maxX", 100}, {"minY", 0}, {"maxY", 100}, {"zMin", -50}, {"zMax", -10}}).toJson());
        file.close();
        COrlexDataManager* pSurveys = pViewer->getDataManager();
        pSurveys->openSurvey(strFolder, false);
        if (!viewertest::waitUntil([&] { return !pSurveys->getSurveys().isEmpty(); }, 10000))
            std::abort();
        pSurveys->setActiveSurvey(strFolder);
    }
};

// Built on first use, after the QApplication exists, and never deleted, so the harness is not torn
// down during static destruction.
Session& session()
{
    static Session* s_pSession = new Session();
    return *s_pSession;
}

// Three doubles per point, numbered upward from dFirst: points(2, 0) holds 0 to 5. The second half
// starts at 1.5 times the count, just past the first half's last value, so the halves never repeat
// a value.
std::shared_ptr<const std::vector<double>> points(std::size_t nPoints, double dFirst)
{
    auto pPoints = std::make_shared<std::vector<double>>(nPoints * 3);
    for (std::size_t n = 0; n < pPoints->size(); ++n)
        (*pPoints)[n] = dFirst + static_cast<double>(n);
    return pPoints;
}

void BM_PointSelection(benchmark::State& state)
{
    const std::size_t nPoints = static_cast<std::size_t>(state.range(0));
    // Set before session() so that the first run also builds the session with it.
    qputenv("MAXPOINTS", QByteArray::number(static_cast<qlonglong>(nPoints)));
    Session& s = session();
    // Each half is counted in messages of at most 100,000 points, rounded up: 10,000,000 points
    // give two halves of 50 messages, so 100 in all.
    const int nMessages = static_cast<int>((nPoints / 2 + 99999) / 100000) * 2;
    for (auto _ : state) {
        // Earlier traffic is flushed before the mark, so only this round's messages are counted.
        s.harness.sync();
        const qint64 nFrom = s.harness.mark();
        const double dBeforeMb = statusMb("VmRSS");
        // Reset after the RSS reading, so peak_growth_MB measures from that reading.
        resetPeakRss();
        auto pFirst = points(nPoints / 2, 0);
        auto pSecond = points(nPoints - nPoints / 2, 1.5 * static_cast<double>(nPoints));
        // Started after the points exist, so generating them is not timed.
        const auto tStart = std::chrono::steady_clock::now();
        s.pViewer->showPointData(std::move(pFirst), true);
        s.pViewer->showPointData(std::move(pSecond), false);
        std::size_t nLargestQueue = 0;
        const bool bAll = viewertest::waitUntil(
            [&] {
                // The queue is only sampled at each poll, so the largest value is a lower bound.
                nLargestQueue = std::max(nLargestQueue, s.pViewer->getDispatcher()->queuedBytes());
                return s.harness.received(QStringLiteral("AddToPointBufferMessage"), nFrom).size() >= nMessages;
            },
            600000);
        const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        state.counters["all_read"] = bAll ? 1 : 0;
        state.counters["lost"] = s.pViewer->isViewerLost() ? 1 : 0;
        state.counters["seconds"] = dSeconds;
        state.counters["points_MB"] = static_cast<double>(nPoints) * 24.0 / 1e6;
        state.counters["largest_queue_MB"] = static_cast<double>(nLargestQueue) / 1e6;
        state.counters["peak_growth_MB"] = statusMb("VmHWM") - dBeforeMb;
        state.counters["rss_before_MB"] = dBeforeMb;
    }
}

// Real time, because the transfer happens on other threads and in the server rather than on this
// thread's CPU.
BENCHMARK(BM_PointSelection)->Arg(10000000)->Arg(20000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return runControllerBenchmarks(argc, argv);
}
