// libFuzzer entry: the user-object database "userobjects.sqlite" from arbitrary bytes. The first
// byte chooses: odd, the bytes after it are the file itself; even, they are the rows of a sound
// file (fields split at '|', rows at '\n'), each field stored as text, integer, real, blob or
// NULL as the field's first character says.
#include "ObjectStore.h"

#include "fuzz_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstddef>
#include <cstdint>

namespace {

QString g_strFile;

QVariant fieldValue(const QByteArray& baField)
{
    const QByteArray baRest = baField.mid(1);
    switch (baField.isEmpty() ? 0 : baField.at(0)) {
    case 'i':
        return baRest.toLongLong();
    case 'r':
        return baRest.toDouble();
    case 'b':
        return baRest;
    case 'n':
        return QVariant(QVariant::String);
    default:
        return QString::fromUtf8(baRest);
    }
}

// Builds a file with the object table and the rows of 'baRows'.
void writeRows(const QByteArray& baRows)
{
    QFile::remove(g_strFile);
    {
        QSqlDatabase oDatabase = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz-writer"));
        oDatabase.setDatabaseName(g_strFile);
        if (oDatabase.open()) {
            QSqlQuery oQuery(oDatabase);
            oQuery.exec(QStringLiteral("CREATE TABLE dremm_objects (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, "
                                       "name TEXT, color TEXT, width INTEGER, points TEXT, link TEXT)"));
            oDatabase.transaction();
            for (const QByteArray& baRow : baRows.split('\n').mid(0, 64)) {
                const QList<QByteArray> lstFields = baRow.split('|');
                oQuery.prepare(QStringLiteral("INSERT INTO dremm_objects (id, kind, name, color, width, points, link) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?)"));
                for (int i = 0; i < 7; ++i)
                    oQuery.addBindValue(fieldValue(lstFields.value(i)));
                oQuery.exec();
            }
            oDatabase.commit();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fuzz-writer"));
}

const QByteArray s_aSeeds[] = {
    QByteArray(1, '\0') + "n|i1|tbuoy|t#ff0000|i3|t[1.5,2.5]|t",
    QByteArray(1, '\0') + "i1|i0|tA|t|i3|t[]|t\ni2|i3|tB|t|i-1|t[0,0,1e38,-1e38]|thttp://x",
    QByteArray(1, '\0') + "i9223372036854775807|i2147483648|b\xff\xfe|n|r1e308|t[1e39,1]|n",
    QByteArray(1, '\0') + "i-9223372036854775808|i-1|t\\u0000|t|i0|t[1,2,3]|t\nn|i4|t|t|i0|b[1,2]|t",
    QByteArray(1, '\0') + "n|i1|tA|t|i3|t[nan,1]|t\nn|i1|tA|t|i3|t" + QByteArray(3000, '[') + "|t",
    QByteArray(1, '\0') + "n|r0.5|tA|t|r2.5|t[\"1\",2]|t\nn|n|n|n|n|n|n",
    "\x01",
    "\x01SQLite format 3",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pnArgc, char*** ppszArgv)
{
    static QCoreApplication s_oApp(*pnArgc, *ppszArgv);
    g_strFile = corvtest::fuzzDataFile("userobjects.sqlite");
    corvtest::writeFuzzSeeds("userobj", s_aSeeds);
    // A whole sound file among the seeds, for the byte-wise half.
    writeRows("n|i1|tbuoy|t#ff0000|i3|t[1.5,2.5]|t\nn|i2|tline|t|i4|t[0,0,10,10]|tx");
    QFile oFile(g_strFile);
    if (oFile.open(QIODevice::ReadOnly))
        corvtest::writeFuzzSeeds("userobj-file", std::initializer_list<QByteArray>{"\x01" + oFile.readAll()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const QByteArray baRest(reinterpret_cast<const char*>(pData) + 1, static_cast<int>(nSize - 1));
    // The connection stays registered for the process; each input opens the file anew.
    QSqlDatabase::database(QStringLiteral("tvgpl"), false).close();
    if (pData[0] & 1) {
        QFile::remove(g_strFile);
        corvtest::writeFuzzFile(g_strFile, baRest.constData(), static_cast<std::size_t>(baRest.size()));
    } else {
        writeRows(baRest);
    }
    orlex_objects::ObjectStore oStore;
    for (const orlex_objects::StoredObject& oObject : oStore.readAll()) {
        if (oObject.nKind < 0 || oObject.nKind > 3 || oObject.points.size() % 2 != 0)
            __builtin_trap();
    }
    return 0;
}
