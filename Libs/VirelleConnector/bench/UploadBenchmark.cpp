// A 51 MB batch of terrain tiles collected and uploaded to a loopback collector: throughput and
// the peak memory the upload adds, as a multiple of the batch; beside it the floor, the same
// files read and posted bare to the same collector over one connection.
#include "../tests/HttpPeer.h"
#include "VirelleConnector/EdgeConnector.h"
#include "VirelleConnector/VirelleConnector.h"
#include "proc_status.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include <malloc.h>

namespace {

constexpr int s_nTiles = 51;
constexpr int s_nTileBytes = 1000 * 1000;

qint64 statusKb(const char* field)
{
    return std::max<qint64>(0, corvtest::processStatusKb(field));
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Serves events until 'loop' is quit (when the work is done) or 'timeoutMs' ran out; whether
// 'done' holds. No polling: a wait that sleeps between polls holds up every hand-over between
// the upload's thread and this one.
bool runUntil(QEventLoop& loop, const std::function<bool()>& done, int timeoutMs)
{
    QTimer oLimit;
    oLimit.setSingleShot(true);
    QObject::connect(&oLimit, &QTimer::timeout, &loop, &QEventLoop::quit);
    oLimit.start(timeoutMs);
    if (!done())
        loop.exec();
    return done();
}

// The collector on a thread of its own, as a collector is another host: its reading holds up
// neither the uploader's thread nor the bare poster.
class CollectorThread
{
public:
    CollectorThread()
    {
        m_oAnchor.moveToThread(&m_oThread);
        m_oThread.start();
        QMetaObject::invokeMethod(
            &m_oAnchor,
            [this] {
                m_poPeer = std::make_unique<HttpPeer>();
                m_poPeer->keepBodies = false;
            },
            Qt::BlockingQueuedConnection);
    }
    ~CollectorThread()
    {
        QMetaObject::invokeMethod(&m_oAnchor, [this] { m_poPeer.reset(); }, Qt::BlockingQueuedConnection);
        m_oThread.quit();
        m_oThread.wait();
    }
    CollectorThread(const CollectorThread&) = delete;
    CollectorThread& operator=(const CollectorThread&) = delete;
    quint16 port() const { return m_poPeer->port(); }

private:
    QThread m_oThread;
    QObject m_oAnchor; // lives in m_oThread: the peer is made and destroyed there
    std::unique_ptr<HttpPeer> m_poPeer;
};

// The batch's tiles in a folder of their own, and the peak memory a run adds over the batch.
struct Batch
{
    static constexpr qint64 nBytes = qint64(s_nTiles) * s_nTileBytes;
    QTemporaryDir oDir;
    QString strTerrain = QDir(oDir.path()).filePath("survey/terrain/zMedian");
    qint64 nBaseKb = 0;

    Batch()
    {
        QDir().mkpath(strTerrain);
        QByteArray baTile(s_nTileBytes, 'x');
        for (int i = 0; i < s_nTiles; ++i) {
            QFile oFile(QStringLiteral("%1/t%2.tiff").arg(strTerrain).arg(i));
            oFile.open(QIODevice::WriteOnly);
            baTile[0] = char(i);
            oFile.write(baTile);
        }
    }

    // The run starts: freed heap of the set-up is not counted in the base.
    void startPeak()
    {
        QCoreApplication::processEvents();
        malloc_trim(0);
        nBaseKb = statusKb("VmRSS");
        resetPeak();
    }

    void report(benchmark::State& state) const
    {
        state.SetBytesProcessed(state.iterations() * nBytes);
        state.counters["peak_over_batch"] = double(statusKb("VmHWM") - nBaseKb) * 1024.0 / double(nBytes);
    }
};

void BM_UploadBatch(benchmark::State& state)
{
    Batch oBatch;
    for (auto _ : state) {
        CollectorThread oPeer;
        CEdgeConnector oClient;
        oClient.setHostPort(oPeer.port());
        CVirelleConnector oUploader;
        oUploader.setEdgeConnector(&oClient);
        oUploader.setTerrainFolder(QFileInfo(oBatch.strTerrain).path());
        oUploader.setDataKinds({CVirelleConnector::s_nKindTerrain});
        int nFinished = 0;
        QEventLoop oLoop;
        QObject::connect(&oClient, &CEdgeConnector::edgeUploadFinished, [&] {
            if (++nFinished == s_nTiles)
                oLoop.quit();
        });
        oBatch.startPeak();
        oUploader.transferFileDataInternal();
        if (!runUntil(oLoop, [&] { return nFinished == s_nTiles; }, 120000))
            state.SkipWithError("uploads did not finish");
    }
    oBatch.report(state);
}

// The floor: each file read whole and posted as a plain body (its own bytes, no record) to the
// same collector, one after another on one connection, until every answer has come.
void BM_BarePostBatch(benchmark::State& state)
{
    Batch oBatch;
    for (auto _ : state) {
        CollectorThread oPeer;
        QTcpSocket oSocket;
        oSocket.connectToHost(QHostAddress::LocalHost, oPeer.port());
        if (!oSocket.waitForConnected(10000)) {
            state.SkipWithError("no connection");
            break;
        }
        int nAnswers = 0;
        QByteArray baAnswers;
        QEventLoop oLoop;
        QObject::connect(&oSocket, &QTcpSocket::readyRead, [&] {
            baAnswers += oSocket.readAll();
            for (int nAt; (nAt = baAnswers.indexOf("\r\n\r\nok")) >= 0;) {
                baAnswers.remove(0, nAt + 6);
                ++nAnswers;
            }
            if (nAnswers == s_nTiles)
                oLoop.quit();
        });
        oBatch.startPeak();
        const QDir oTerrain(oBatch.strTerrain);
        const QStringList files = oTerrain.entryList({QStringLiteral("*.tiff")}, QDir::Files);
        for (const QString& strName : files) {
            QFile oFile(oTerrain.filePath(strName));
            if (!oFile.open(QIODevice::ReadOnly))
                break;
            const QByteArray baBody = oFile.readAll();
            oSocket.write("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(baBody.size()) + "\r\n\r\n");
            oSocket.write(baBody);
        }
        if (files.size() != s_nTiles || !runUntil(oLoop, [&] { return nAnswers == s_nTiles; }, 120000))
            state.SkipWithError("posts did not finish");
    }
    oBatch.report(state);
}

// One run each. The uploader works on this thread and its client on a thread of its own: the
// rate is over the wall-clock time, not this thread's CPU time.
BENCHMARK(BM_UploadBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BarePostBatch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication oApp(argc, argv);
    qputenv("CORV_WINROOT", QDir::temp().filePath("corv-upload-bench").toUtf8());
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Q_UNUSED(previous);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
