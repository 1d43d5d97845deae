// A depth datagram of 1,199 soundings in the position form through the runtime link: read,
// projected in one batch and posted to the GUI thread, once per datagram (update interval 0);
// beside it the floor, PROJ's batch call alone on the same soundings and transformation.
#include "Common/CorvPaths.h"
#include "Projection/QelProjection.h"
#include "TqelRuntime/RuntimeGuiSink.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <proj.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int Soundings = 1199;

QByteArray positionForm(quint16 nSequence)
{
    QByteArray baBytes(32 + 40 * Soundings, '\0');
    char* pBytes = baBytes.data();
    qToLittleEndian<quint16>(nSequence, pBytes + 24);
    qToLittleEndian<quint16>(Soundings, pBytes + 26);
    for (int i = 0; i < Soundings; ++i) {
        char* pRecord = pBytes + 32 + 40 * i;
        qToLittleEndian<double>(60.0 + i * 1e-6, pRecord);
        qToLittleEndian<double>(5.0 + i * 1e-6, pRecord + 8);
        qToLittleEndian<qint32>(2500 + i, pRecord + 16);
    }
    return baBytes;
}

void DepthDatagramToGuiThread(benchmark::State& oState)
{
    int nArgc = 1;
    char szName[] = "depth_datagram_benchmark";
    char* aszArgv[] = {szName, nullptr};
    static QCoreApplication s_oApp(nArgc, aszArgv);
    QTemporaryDir oRoot;
    qputenv("CORV_WINROOT", oRoot.path().toLocal8Bit());
    qputenv("ProgramData", "C:\\ProgramData");
    platform::ensureWindowsEnvironment();

    // The posting sink queues each hand-over on this (the GUI) thread; no viewer takes it.
    CUlmaRuntime oLink(3, std::make_shared<CPostingGuiSink>());
    const QString strFile = programDataPath() + QStringLiteral("merc.txt");
    QDir().mkpath(platform::toNativePath(programDataPath()));
    QFile oFile(platform::toNativePath(strFile));
    if (!oFile.open(QIODevice::WriteOnly)) {
        oState.SkipWithError("no data folder");
        return;
    }
    oFile.write("<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n");
    oFile.close();
    oLink.setProjFile(strFile.toStdString());
    qint64 nNow = 1700000000000;
    oLink.setClock([&nNow] { return nNow; });

    quint16 nSequence = 0;
    QByteArray baDatagram = positionForm(nSequence);
    for (auto _ : oState) {
        nNow += 1;
        ++nSequence;
        baDatagram[24] = static_cast<char>(nSequence & 0xFF); // little-endian
        baDatagram[25] = static_cast<char>(nSequence >> 8);
        oLink.processRTDepths(baDatagram);
        oState.PauseTiming();
        QCoreApplication::processEvents();
        oState.ResumeTiming();
    }
    oState.SetItemsProcessed(oState.iterations() * Soundings);
}

// The floor: the datagram's soundings through proj_trans_generic on the transformation the link
// makes from its projection file (the same texts, normalised for visualisation), each time from
// fresh copies of the input, as the link's batch converts in place.
void ProjBatchFloor(benchmark::State& oState)
{
    PJ_CONTEXT* poContext = proj_context_create();
    PJ* poPlain = proj_create_crs_to_crs(poContext, "EPSG:4326", "+proj=merc +datum=WGS84 +units=cm", nullptr);
    PJ* poTransformation = poPlain ? proj_normalize_for_visualization(poContext, poPlain) : nullptr;
    if (!poTransformation) {
        oState.SkipWithError("no transformation");
        return;
    }
    std::vector<double> vLongitudes(Soundings), vLatitudes(Soundings), vEasts(Soundings), vNorths(Soundings);
    for (int i = 0; i < Soundings; ++i) {
        vLatitudes[static_cast<std::size_t>(i)] = 60.0 + i * 1e-6;
        vLongitudes[static_cast<std::size_t>(i)] = 5.0 + i * 1e-6;
    }
    for (auto _ : oState) {
        std::copy(vLongitudes.begin(), vLongitudes.end(), vEasts.begin());
        std::copy(vLatitudes.begin(), vLatitudes.end(), vNorths.begin());
        proj_trans_generic(poTransformation, PJ_FWD, vEasts.data(), sizeof(double), Soundings, vNorths.data(),
                           sizeof(double), Soundings, nullptr, 0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(vEasts.data());
        benchmark::DoNotOptimize(vNorths.data());
    }
    oState.SetItemsProcessed(oState.iterations() * Soundings);
    proj_destroy(poTransformation);
    proj_destroy(poPlain);
    proj_context_destroy(poContext);
}

BENCHMARK(DepthDatagramToGuiThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(ProjBatchFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
