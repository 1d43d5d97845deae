// libFuzzer entry: arbitrary bytes as "gui.ini", every key of the table read and converted as
// its readers do, and the readers that write a default back.
#include "Common/GuiIni.h"

#include "fuzz_files.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strFile;
constexpr std::size_t MaxFileBytes = 16 * 1024;

const QByteArray s_aSeeds[] = {
    "",
    "[RUNTIME]\r\nCorvModel=2200\r\nCorvPortAdd=0\r\nSendIP=NOT_SET\r\nGRIDENGINE=1\r\n"
    "[REMOTESETTINGS]\r\nSENDFILE_QUARANTINE_SEC=30\r\n",
    "[RUNTIME]\nCorvPortAdd=2147483647\nCorvPosPort=-2147483648\ntileSize=99999999999999999999\nimageryFactor=1e309\n"
    "CORR_WIDTH=nan\ncacheSize=-1\n",
    "[RUNTIME]\nCorvNoMCAST=@Variant(\\0\\0\\0\\x1\\x1)\nCorvMcastGrp=@ByteArray(\\0)\nCorvLayoutFile=@Rect(1 2 3 4)\n",
    "[RUNTIME]\nSendIP=\"a\\\"b\"\nMapPath=\"C:\\\\a, b\"\nPlanDir=a,b,c\n",
    QByteArray("[RUNTIME]\nCorvModel=2", 22) + QByteArray(1, '\0') + "200\n[GENERAL_DEFS]\nRawPath=\0\n",
    "[RUNTIME\nCorvModel\n=\n[]\n==\n%\n%%\n[%zz]\n",
    "[REMOTESETTINGS]\nSENDFILE_QUARANTINE_SEC=" + QByteArray(12000, '7') + "\n",
    "[GENERAL_DEFS]\nGridpath=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\0\\0\\0\\0\\xff\\xff\\xff\\xff)\n",
};

void readAll()
{
    for (const GuiIni::KeyInfo& info : GuiIni::keyTable()) {
        const QVariant value = GuiIni::value(QLatin1String(info.group), QLatin1String(info.key));
        value.toInt();
        value.toUInt();
        value.toFloat();
        value.toBool();
        value.toString();
    }
    GuiIni::readGridEngine();
    GuiIni::readSendFileQuarantineSec();
    GuiIni::readSendIp();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    g_strFile = corvtest::fuzzDataFile("guiini-fuzz", "gui.ini");
    corvtest::writeFuzzSeeds("guiini", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Qt's INI writer grows its text a byte at a time; with the address checks each step copies
    // the whole text (8 ms for 100 kB without them, minutes with them). A gui.ini is a few kB.
    if (nSize > MaxFileBytes)
        return 0;
    QFile::remove(g_strFile);
    corvtest::writeFuzzFile(g_strFile, reinterpret_cast<const char*>(pData), nSize);
    readAll();
    return 0;
}
