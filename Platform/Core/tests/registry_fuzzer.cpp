// libFuzzer entry: arbitrary bytes as the machine's "registry.ini", read for the values the
// system asks for and for a key path and value name taken from the input's first line.
#include "platform/registry.h"

#include "fuzz_files.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strFile;

const QByteArray s_aSeeds[] = {
    "",
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel]\r\nT-Qel_Mode=1\r\n",
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\TQELDB]\nDatabase=\"C:\\data\\tqel.db\"\n",
    "[hkey_local_machine\\software\\t-qel]\n\"T-Qel_Mode\" = \"\n",
    "[\n]\n=\n==\n[]\n\"\n",
    QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel]\nT-Qel_Mode=1", 47) + QByteArray(1, '\0') + "2\n",
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel]\nT-Qel_Mode=" + QByteArray(100000, '9') + "\n",
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel]T-Qel_Mode=1",
    "\xef\xbb\xbf[HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel]\r\r\nT-Qel_Mode=\xff\xfe\n",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    const QString strRoot = corvtest::fuzzRunRoot();
    QDir().mkpath(strRoot + QStringLiteral("/c/ProgramData"));
    g_strFile = strRoot + QStringLiteral("/c/ProgramData/registry.ini");
    corvtest::writeFuzzSeeds("registry", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const char* pText = reinterpret_cast<const char*>(pData);
    corvtest::writeFuzzFile(g_strFile, pText, nSize);
    platform::machineRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\T-Qel"), QStringLiteral("T-Qel_Mode"));
    platform::machineRegistryValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI\\TQELDB"),
                                   QStringLiteral("Database"));
    // "[group]" and "key=" of the first line, so found values are read too.
    const QByteArray baFirst = QByteArray(pText, static_cast<int>(nSize)).split('\n').value(0);
    const int nEq = baFirst.indexOf('=');
    const QString strGroup = QString::fromUtf8(baFirst.mid(1, baFirst.indexOf(']') - 1));
    platform::machineRegistryValue(strGroup, QString::fromUtf8(nEq < 0 ? QByteArray() : baFirst.mid(nEq + 1)));
    return 0;
}
