// libFuzzer entry: files as a main station sends them to a remote station, through the link's
// record decoding and the storing of tiles, grid files and plans. The input is the record's name,
// folder and bytes, one line each (or, when it starts with the record's own first byte, a whole
// record). Whatever it holds, nothing is written outside the data folder's grid root and plans.
#include "QelRecord/QelData.h"
#include "RecordingGuiSink.h"
#include "fuzz_clock.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

QString s_strRoot;

CUlmaRuntime* runtime()
{
    static auto s_poSink = std::make_shared<RecordingGuiSink>();
    // On the heap: the link compares the addresses of its members (its mutex's locker), and
    // libFuzzer learns from compares; a static's address moves with the program's load address.
    static const auto s_poRuntime = std::make_unique<CUlmaRuntime>(3, s_poSink);
    s_poSink->take();
    return s_poRuntime.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    // The run's folder (fuzz_environment.cpp) stands for the Windows drives.
    s_strRoot = qEnvironmentVariable("CORV_WINROOT");
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    // The bounds of lines and store turns count inputs, not the machine's speed.
    corvtest::useFuzzClock();
    // Names looked up without case read their folder's listing at every look: whether a listing
    // is kept depends on the time since the folder changed.
    platform::setFolderListingsKeptForTests(false);
    // Small quotas: the run's disk use stays small, and the quota's edge is reached.
    runtime()->setReceivedTileQuota(256 * 1024, 64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    corvtest::stepFuzzClock();
    CUlmaRuntime* poRuntime = runtime();
    const QByteArray baInput(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    QByteArray baRecord;
    if (!baInput.isEmpty() && (static_cast<unsigned char>(baInput.at(0)) & 0xE0) == 0xA0) {
        baRecord = baInput;
    } else {
        const QList<QByteArray> lstParts = baInput.split('\n');
        CQelData oRecord;
        oRecord.MessageType = QString::fromUtf8(lstParts.value(0));
        oRecord.SourcePath = QString::fromUtf8(lstParts.value(1));
        oRecord.VesselID = QStringLiteral("default");
        oRecord.Data = baInput.mid(lstParts.value(0).size() + lstParts.value(1).size() + 2);
        baRecord = oRecord.serialize();
    }
    poRuntime->handlePUDataTCP(new std::string(baRecord.constData(), static_cast<std::size_t>(baRecord.size())));
    // The storing runs on the link's thread, here this one.
    QCoreApplication::sendPostedEvents();

    // Every file of the run stays below the grid root or the plans folder; the token store's log
    // and lock in C:\temp are the program's own, written from its start.
    static const QString s_strGrids = QDir(s_strRoot).absoluteFilePath(QStringLiteral("c/qeldata/Grids"));
    static const QString s_strData = QDir(s_strRoot).absoluteFilePath(QStringLiteral("c/ProgramData"));
    static const QStringList s_lstTokenFiles = {QDir(s_strRoot).absoluteFilePath(QStringLiteral("c/temp/missingtokens.txt")),
                                                QDir(s_strRoot).absoluteFilePath(QStringLiteral("c/temp/token.lck"))};
    QDirIterator oWalk(s_strRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (oWalk.hasNext()) {
        const QString strFile = oWalk.next();
        if (!strFile.startsWith(s_strGrids) && !strFile.startsWith(s_strData) && !s_lstTokenFiles.contains(strFile))
            __builtin_trap();
    }
    return 0;
}
