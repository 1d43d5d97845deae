// libFuzzer entry: arbitrary datagrams through the runtime link's control dispatch (and the
// display-station configuration directly, which the dispatch first holds back on a timer) and
// through the depth and position handlers, with the GUI side recorded instead of posted.
#include "RecordingGuiSink.h"
#include "fuzz_clock.h"

#include "TqelRuntime/PuMsgModel.h"
#include "TqelRuntime/UlmaRuntime.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const char* const s_aszSeeds[] = {
    "$PQQEL,CVN_OPEN_GRID,C:/qeldata/grids/V/S",
    "$PQQEL,CVN_ACT_LINE,7,",
    "$PQQEL,DYN_OBJ,buoy,1.5,2.5,-3,G",
    "$PQQEL,CORR_WIDTH,12.5",
    "$PQQEL,TVGPL_TGM,GET_SELECTIONS,a",
    "$PQQEL,CVN_PROJECTION,<QEL_Projection>\r\nEPSG:4326\r\n+proj=merc +datum=WGS84 +units=cm\r\n",
    "$GPGGA,123519,6000.000,S,00500.000,W,1",
    "$PQTVQ,3,A,1,B,2,C,3",
    "$PSIMSSB,1,SSB1,A,x,R,x,x,1.0471975512,0.1745329252,12.5",
    "$ACTVESS,alpha",
    "$GUICONF,default,AB770_7,AB2200P_101:AB770_7,AB2200P_101:x,f5,f6,f7,-3,5,7,42,f12,a:b,D:\\grids\\S1,f15,f16",
    "$QELPLANFILE",
    "$TVQEL,0,450,default:S1,A:B,S2:S1",
    "$TVQEL,470,PU1,1700000000000,13,Disk,full",
    "$TVQEL,0,461,default:S1,f4,D:/Surveys/A,f6",
    "$TVQEL,401,x,[{\"id\":\"RUNT_PARAM_PU_ANGLE_PORT_RX1\",\"value\":65}]",
};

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
    // Files the handlers write (gui.ini on nearly every configuration datagram) stay in the run's
    // folder (fuzz_environment.cpp), in memory where there is such a file system: a disk write per
    // input was most of the time of an input.
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    // The bounds of work and lines count inputs, not the machine's speed.
    corvtest::useFuzzClock();
    // Names looked up without case read their folder's listing at every look: whether a listing
    // is kept depends on the time since the folder changed.
    platform::setFolderListingsKeptForTests(false);
    // Processing-unit messages go to a table on a thread of its own. The table is moved to this
    // thread, which takes what an input sent it within that input: on the table's thread, its
    // work (and its memory) would fall into whichever input ran when it came.
    CPuMsgModel* poTable = runtime()->puMsgModel();
    QMetaObject::invokeMethod(
        poTable, [poTable] { poTable->moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
    if (const char* szSeedDir = std::getenv("CORV_FUZZ_SEED_DIR")) {
        int nSeed = 0;
        for (const char* szSeed : s_aszSeeds) {
            QFile oFile(QStringLiteral("%1/ctrl-seed-%2").arg(QLatin1String(szSeedDir)).arg(nSeed++));
            if (oFile.open(QIODevice::WriteOnly))
                oFile.write(szSeed);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    corvtest::stepFuzzClock();
    CUlmaRuntime* poRuntime = runtime();
    QByteArray baDatagram(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    baDatagram.append("\n\r");
    if (baDatagram.startsWith("$GUICONF"))
        poRuntime->processGUISetup(baDatagram);
    poRuntime->processCtrlDatagrams(baDatagram, QStringLiteral("127.0.0.1"));
    // The same bytes as they arrive on the depth and position sockets.
    QByteArray baDepth(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    poRuntime->processRTDepths(baDepth);
    QByteArray baPosition(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
    poRuntime->processShipPosition(baPosition, QStringLiteral("127.0.0.1"));
    QCoreApplication::sendPostedEvents(poRuntime->puMsgModel());
    return 0;
}
