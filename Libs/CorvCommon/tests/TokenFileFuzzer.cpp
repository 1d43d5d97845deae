// libFuzzer entry: arbitrary bytes as the token cache "QelTokens.json", read through every getter.
#include "Common/GetToken.h"

#include "fuzz_files.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strCache;

const QByteArray s_aSeeds[] = {
    "",
    "{}",
    "{\"tokens\":[]}",
    "{\"tokens\":[{\"Name\":\"T\",\"Type\":2,\"Value\":\"2147483647\"},{\"Name\":\"D\",\"Type\":1,\"Value\":\"1e308\"},"
    "{\"Name\":\"S\",\"Type\":3,\"Value\":\"text\",\"Descr\":\"d\"}]}",
    "{\"tokens\":[{\"Name\":\"T\",\"Type\":2,\"Value\":\"-2147483649\"},{\"Name\":\"D\",\"Type\":1,\"Value\":\"nan\"}]}",
    "{\"tokens\":[{\"Name\":\"T\",\"Type\":9223372036854775807,\"Value\":\"1\"},{\"Name\":\"T\",\"Type\":-1}]}",
    QByteArray("{\"tokens\":[{\"Name\":\"T\\u0000X\",\"Type\":3,\"Value\":\"a\\u0000b\"}]}"),
    QByteArray("{\"tokens\":[{\"Name\":\"S\",\"Type\":3,\"Value\":\"") + QByteArray(70000, 'x') + "\"}]}",
    QByteArray(2000, '[') + QByteArray(2000, ']'),
    "{\"tokens\":{\"Name\":\"T\"}}",
    "{\"tokens\":[1,\"x\",null,[],{}]}",
    QByteArray("{\"tokens\":[{\"Name\":\"T\",\"Type\":2,\"Value\":\"1\"}]", 30) + QByteArray(1, '\0') + "}",
};

} // namespace

// Qt 5.15's JSON parser itself leaks on some malformed documents, and Debian's Qt has no symbols
// to name it by: leaks allocated inside QtCore are not the token store's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core\n";
}

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    g_strCache = corvtest::fuzzDataFile("QelTokens.json");
    // A cache that is no JSON object is removed, and the getters after it look for it without
    // case: its folder's listing is read at every look, since whether a listing is kept depends
    // on the time since the folder changed.
    platform::setFolderListingsKeptForTests(false);
    corvtest::writeFuzzSeeds("token", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    corvtest::writeFuzzFile(g_strCache, reinterpret_cast<const char*>(pData), nSize);
    TokenRecord oRecord;
    g_getToken.get_token_value("T", &oRecord);
    g_getToken.get_token_value("", &oRecord);
    g_getToken.getTokValueInt("T");
    g_getToken.getTokValueDouble("D");
    g_getToken.getTokValueStr("S");
    return 0;
}
