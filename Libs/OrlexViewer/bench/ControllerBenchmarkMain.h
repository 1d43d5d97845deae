// The main of the benchmarks that run the controller against the stand-in server: a scratch root
// and pipe folder of their own, as the tests have, then the benchmarks named on the command line.
#pragma once

#include "OrlexViewer/OrlexViewer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

inline int runControllerBenchmarks(int argc, char** argv)
{
    QTemporaryDir scratch;
    const QByteArray baScratch = scratch.path().toUtf8();
    qputenv("CORV_WINROOT", baScratch + "/root");
    qputenv("DREMM_PIPE_DIR", baScratch + "/pipes");
    qputenv("CORV_TEST_SCRATCH", baScratch);
    if (qEnvironmentVariableIsEmpty("CORV_BIN_DIR"))
        qputenv("CORV_BIN_DIR", CORV_BIN_DIR);
    qputenv("CAMTIMER", "3600000");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(scratch.path() + QStringLiteral("/pipes"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    COrlexViewer::destroyInstance();
    return 0;
}
