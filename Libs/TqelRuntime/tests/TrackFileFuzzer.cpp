// libFuzzer entry: arbitrary bytes as a ship-track file, read through the track loader, alone
// and beside a second file that takes what is left of the load's budget.
#include "TqelRuntime/HandleTracks.h"

#include "fuzz_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strFolder;

// Builds a track file as a 16-byte header, with heading at offset 8 and speed at offset 12 as
// little-endian int32, then one 16-byte record per point with its pair at the same offsets; two
// points give 48 bytes.
QByteArray trackFile(qint32 nHeading, qint32 nSpeed, std::initializer_list<std::pair<qint32, qint32>> points)
{
    QByteArray baFile(16, '\0');
    qToLittleEndian<qint32>(nHeading, baFile.data() + 8);
    qToLittleEndian<qint32>(nSpeed, baFile.data() + 12);
    for (const auto& point : points) {
        QByteArray baPoint(16, '\0');
        qToLittleEndian<qint32>(point.first, baPoint.data() + 8);
        qToLittleEndian<qint32>(point.second, baPoint.data() + 12);
        baFile += baPoint;
    }
    return baFile;
}

// Seeds include an empty file, 15 bytes (one short of a header), extreme int32 values, a track
// with 15 trailing bytes that do not fill a record, and 4097 records.
const QByteArray s_aSeeds[] = {
    "",
    QByteArray(15, '\0'),
    trackFile(90, 512, {{6000000, 50000}, {6000100, 50100}}),
    trackFile(INT32_MIN, INT32_MAX, {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 0}}),
    trackFile(0, 0, {{1, 1}}) + QByteArray(15, '\xff'),
    QByteArray(16 * 4097, '\x7f'),
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    // Static, so the application outlives this call and still exists for every input that follows.
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    const QString strRoot = corvtest::fuzzRunRoot();
    g_strFolder = strRoot + QStringLiteral("/tracks");
    QDir().mkpath(g_strFolder);
    corvtest::writeFuzzSeeds("track", s_aSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const QString strFirst = g_strFolder + QStringLiteral("/line_0001.shipstrack");
    const QString strSecond = g_strFolder + QStringLiteral("/line_0002.shipstrack");
    corvtest::writeFuzzFile(strFirst, reinterpret_cast<const char*>(pData), nSize);
    // The second file: the input from its middle on.
    corvtest::writeFuzzFile(strSecond, reinterpret_cast<const char*>(pData) + nSize / 2, nSize - nSize / 2);
    CHandleTracks* poTracks = CHandleTracks::instance();
    // The result of loading the first file alone is ignored.
    poTracks->loadTracks({strFirst});
    if (const TrackSet* poSet = poTracks->loadTracks({strFirst, g_strFolder + QStringLiteral("/x.coverage"), strSecond})) {
        for (const TrackRecord& oRecord : *poSet) {
            // Every loaded record must hold three times as many points as indices, and the trap
            // reports any other count as a crash.
            if (oRecord.points.size() != oRecord.indices.size() * 3)
                __builtin_trap();
        }
    }
    return 0;
}
