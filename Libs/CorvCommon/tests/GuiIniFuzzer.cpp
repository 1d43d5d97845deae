// libFuzzer entry: arbitrary bytes as "gui.ini", every key of the table read and converted as
// its readers do, and the readers that write a default back.
#include "Common/GuiIni.h"

#include "fuzz_files.h"

#include <QCoreApplication>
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
    "[RUNTIME]\nCorvNoMCAST=@ByteArray(true)\nCorvMcastGrp=@ByteArray(\\0)\nCorvLayoutFile=@Rect(1 2 3 4)\n",
    "[RUNTIME]\nSendIP=\"a\\\"b\"\nMapPath=\"C:\\\\a, b\"\nPlanDir=a,b,c\n",
    QByteArray("[RUNTIME]\nCorvModel=2", 22) + QByteArray(1, '\0') + "200\n[GENERAL_DEFS]\nRawPath=\0\n",
    "[RUNTIME\nCorvModel\n=\n[]\n==\n%\n%%\n[%zz]\n",
    "[REMOTESETTINGS]\nSENDFILE_QUARANTINE_SEC=" + QByteArray(12000, '7') + "\n",
    "[GENERAL_DEFS]\nGridpath=@Size(2147483647 -1)\nRawPath=@Point(1e309 nan)\n",
};

// Qt's own QVariant reader (the "@Variant(" form, which the program never writes) sizes a list by
// the count stored before it: a count above 2^28 fails the allocation inside Qt and throws
// through it (a program reading such a file ends). The target leaves that form to Qt, also when
// its marker is written with escapes, which Qt decodes first.
bool holdsVariantForm(const QByteArray& baText)
{
    for (int nAt = baText.indexOf('@'); nAt >= 0; nAt = baText.indexOf('@', nAt + 1)) {
        const QByteArray baMarker = baText.mid(nAt + 1, 24);
        const int nOpen = baMarker.indexOf('(');
        if (baMarker.startsWith("Variant(") || baMarker.left(nOpen < 0 ? baMarker.size() : nOpen).contains('\\'))
            return true;
    }
    return false;
}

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
    g_strFile = corvtest::fuzzDataFile("gui.ini");
    corvtest::writeFuzzSeeds("guiini", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    // Qt's INI writer grows its text a byte at a time; with the address checks each step copies
    // the whole text (8 ms for 100 kB without them, minutes with them). A gui.ini is a few kB.
    if (nSize > MaxFileBytes)
        return 0;
    if (holdsVariantForm(QByteArray::fromRawData(reinterpret_cast<const char*>(pData), static_cast<int>(nSize))))
        return 0;
    QFile::remove(g_strFile);
    corvtest::writeFuzzFile(g_strFile, reinterpret_cast<const char*>(pData), nSize);
    corvtest::stampFuzzFile(g_strFile);
    readAll();
    return 0;
}
