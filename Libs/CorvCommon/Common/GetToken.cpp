/*
 * Keeps a process-wide map of named, typed tokens, and every getter refills it from a shared JSON
 * cache in the data folder before looking a name up. When that cache file is missing, init opens
 * the installation's SQLite database read-only, fills the map from three value tables plus
 * per-token descriptions, and writes the cache with saveJson. readJson and saveJson both take a
 * byte-range lock on a shared lock file first, which serialises cache access across processes. The
 * getters also hold m_mutex while the map is cleared and refilled. Misses are appended to a log
 * file opened once in init.
 */
#include "Common/GetToken.h"

#include "Common/CorvPaths.h"

#include <platform/lock_file.h>
#include <platform/paths.h>

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

// A namespace-scope object, so it is constructed during static initialisation and init runs before
// any application object exists.
CGetToken g_getToken;

namespace {

// Used only when the JSON cache is missing; unlike the cache path, it does not follow the
// ProgramData variable.
const char* const DatabasePath = "C:\\ProgramData\\Tavrin Nautic\\tqel\\tqel.db";
const char* const CacheName = "QelTokens.json";
const char* const LockPath = "c:\\temp\\token.lck";
const char* const MissingLogPath = "c:/temp/missingtokens.txt";

// 100 attempts 100 ms apart, with no sleep after the last, so a held lock is waited on for about
// 9.9 seconds before giving up.
const int LockAttempts = 100;
const auto LockRetryDelay = std::chrono::milliseconds(100);
// Every caller of acquireCacheLock locks this same range, bytes 0 to 255, and that shared range is
// what makes them exclude each other.
const std::uint64_t LockLength = 256;

// The cache is a small file; anything far larger is not one we wrote.
const qint64 MaxCacheBytes = 64 * 1024 * 1024;

// loadFromDatabase passes this language to getDescription, which also uses it to decide that the
// stored text is kept without re-encoding.
const int DescriptionLanguage = 3;

// Keeps a null name away from QString::fromUtf8 and the map lookup; it is treated as the empty
// name.
const char* safeName(const char* szName)
{
    return szName ? szName : "";
}

// Opens the cross-process lock file and locks its first bytes, retrying as long as another
// handle (another process or thread) holds them. Returns an unlocked file on failure.
std::unique_ptr<platform::LockFile> acquireCacheLock()
{
    // If the file cannot be opened, nullptr is returned at once with no retry; every caller treats
    // nullptr as failure.
    auto lock = std::make_unique<platform::LockFile>(platform::toNativePath(QString::fromLatin1(LockPath)));
    if (!lock->isOpen()) {
        qWarning("Error creating handle to new file.");
        return nullptr;
    }
    for (int nAttempt = 1; nAttempt <= LockAttempts; ++nAttempt) {
        // tryLock does not wait, so the loop does the waiting; readJson and saveJson keep the
        // returned object in a local until they return.
        if (lock->tryLock(0, LockLength)) {
            qDebug("File lock secured");
            return lock;
        }
        qDebug("File lock failed. Sleep some");
        if (nAttempt < LockAttempts)
            std::this_thread::sleep_for(LockRetryDelay);
    }
    qWarning("File lock failed. Giving up after 100 tries");
    return nullptr;
}

// Formats a value for the cache's Value field. Type 1 uses 6 significant digits, so 3.14159265 is
// written as 3.14159 and read back as that. Unknown types give an empty string.
QString valueText(const TokenRecord& record)
{
    switch (record.type) {
    case 1:
        return QString::number(record.doubleValue, 'g', 6);
    case 2:
        return QString::number(record.intValue);
    case 3:
        // Strings are held in the local 8-bit encoding, as loadFromDatabase and readJson store
        // them, and are turned back to QString here.
        return QString::fromLocal8Bit(record.stringValue.data(), static_cast<int>(record.stringValue.size()));
    default:
        return QString();
    }
}

} // namespace

CGetToken::CGetToken()
{
    // The second call covers, for example, a corrupt cache: the first readJson deletes a file that
    // is not a JSON object, so the second init finds no file and rebuilds it from the database.
    // The second result is not checked, and getters still call readJson on every use.
    if (init() == -1)
        init();
}

CGetToken::~CGetToken()
{
    if (!isValid())
        return;
    const QString strConnection = connectionName();
    // Compares drivers to tell whether the default connection registered in init still belongs to
    // this object.
    const bool bStillRegistered = QSqlDatabase::database(strConnection, false).driver() == driver();
    close();
    // Drops this object's own reference before removeDatabase, which would otherwise find the
    // connection still in use.
    static_cast<QSqlDatabase&>(*this) = QSqlDatabase();
    if (bStillRegistered)
        QSqlDatabase::removeDatabase(strConnection);
}

// Returns 0 when the cache reads after any rebuild, otherwise -1. The database is consulted only
// when the cache file does not exist.
int CGetToken::init()
{
    // Built before main: give the data folder its Windows environment first.
    platform::ensureWindowsEnvironment();

    // Opened once and appended to, so entries from earlier runs remain; if it fails to open, only
    // logMissing is disabled.
    if (!m_fileMissing.isOpen()) {
        m_fileMissing.setFileName(platform::toNativePath(QString::fromLatin1(MissingLogPath)));
        m_fileMissing.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }

    // Follows the ProgramData variable as it is at the time of the call.
    m_strCachePath = programDataPath() + QLatin1String(CacheName);

    if (!QFileInfo::exists(platform::toNativePath(m_strCachePath))) {
        // On the constructor's second call this reuses the connection instead of adding another
        // default one.
        if (!isValid())
            static_cast<QSqlDatabase&>(*this) = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        // Read only: the installation owns the database, and a missing file must not be created.
        setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        setDatabaseName(platform::toNativePath(QString::fromLatin1(DatabasePath)));
        if (!isOpen() && !open())
            return -1;
        // A map left non-empty by a first attempt is neither reloaded nor saved again, so readJson
        // then depends on whatever cache exists.
        if (m_mapTokens.empty()) {
            qDebug("Init tokens. Empty list");
            // A database with no token rows at all gives -1 and writes no cache.
            if (loadFromDatabase() == 0) {
                qWarning("No tokens in database");
                return -1;
            }
            // The result is not checked here; readJson below shows whether the cache now exists
            // and parses.
            saveJson();
        }
    }
    // The map is always replaced by what the cache holds, even straight after a rebuild, so floats
    // arrive rounded to 6 digits.
    return readJson() ? 0 : -1;
}

// Runs one query per value type. A failing query is logged and skipped so the other types still
// load. A name found in a later pass replaces the earlier record, so a string row overrides a
// float of the same name. Returns the map size, including entries that were already there.
int CGetToken::loadFromDatabase()
{
    struct Pass {
        int nType;
        const char* szSql;
    };
    static const Pass passes[] = {
        {1, "select value_id, token, float_values.value from token_value inner join float_values on token_value.value_id = float_values.id"},
        {2, "select value_id, token, integer_values.value from token_value inner join integer_values on token_value.value_id = integer_values.id"},
        {3, "select value_id, token, varchar_values.value from token_value inner join varchar_values on token_value.value_id = varchar_values.id"},
    };
    for (const Pass& pass : passes) {
        QSqlQuery query(*this);
        if (!query.exec(QString::fromLatin1(pass.szSql))) {
            qWarning().noquote() << QStringLiteral("CGetToken - token query failed: ") + query.lastError().text();
            continue;
        }
        while (query.next()) {
            TokenRecord record;
            const std::string strName = query.value(1).toString().toStdString();
            record.type = pass.nType;
            const QVariant value = query.value(2);
            // Floats are read through toFloat, so each value is narrowed to single precision
            // before it is widened to double.
            if (pass.nType == 1)
                record.doubleValue = static_cast<double>(value.toFloat());
            else if (pass.nType == 2)
                record.intValue = value.toInt();
            else
                record.stringValue = value.toString().toLocal8Bit().toStdString();
            // Each row costs three more queries; a missing description leaves the field empty and
            // the token is still kept.
            std::string strDescription;
            int nStatus = -1;
            getDescription(strName, DescriptionLanguage, strDescription, nStatus);
            if (nStatus == 0)
                record.description = strDescription;
            m_mapTokens[strName] = record;
        }
    }
    return static_cast<int>(m_mapTokens.size());
}

// Goes from the token name to its description id, then to the id for the requested language, then
// to the text. Any failed or empty step returns -1, leaving nStatus at -1 and strDescription
// untouched.
int CGetToken::getDescription(const std::string& strToken, int nLanguage, std::string& strDescription, int& nStatus)
{
    nStatus = -1;

    // Runs one look-up with its values bound; the result is column 0 of the last row.
    auto lastValue = [this](const QString& strSql, const QVariantList& values, int nFailCode, QVariant& result) {
        QSqlQuery query(*this);
        bool bOk = query.prepare(strSql);
        if (bOk) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            bOk = query.exec();
        }
        if (!bOk) {
            qDebug().noquote() << QStringLiteral("CGetToken - description query failed: ") + query.lastError().text();
            checkSqlError(nFailCode);
        }
        bool bFound = false;
        while (bOk && query.next()) {
            result = query.value(0);
            bFound = true;
        }
        // Succeeds only when a row was found and no error is reported. With the connection closed,
        // checkSqlError returns 505 rather than 0, so every look-up fails.
        return checkSqlError(505) == 0 && bFound;
    };

    QVariant id;
    // Stored names are compared with the upper-cased token name.
    if (!lastValue(QStringLiteral("select description_id from token_value where token=upper(?)"),
                   {QString::fromStdString(strToken)}, 508, id))
        return -1;
    // Bound as text, as the ids were always compared.
    QVariant languageId;
    if (!lastValue(QStringLiteral("select description_id from descriptions_language where id=? and language=?"),
                   {QString::number(id.toInt()), QString::number(nLanguage)}, 508, languageId))
        return -1;
    QVariant text;
    if (!lastValue(QStringLiteral("select description from descriptions where id=?"),
                   {QString::number(languageId.toInt())}, 508, text))
        return -1;

    // For DescriptionLanguage the UTF-8 bytes are kept. For any other language each byte is read
    // as a Latin-1 character and encoded again, so a two-byte character becomes four bytes.
    const QByteArray utf8 = text.toString().toUtf8();
    if (nLanguage == DescriptionLanguage)
        strDescription = utf8.toStdString();
    else
        strDescription = QString::fromLatin1(utf8).toUtf8().toStdString();
    nStatus = 0;
    return 0;
}

// Returns nCode when the connection is closed, -1 when an error is set, and 0 otherwise; callers
// compare the result with 0.
int CGetToken::checkSqlError(int nCode)
{
    if (!isOpen())
        return nCode;
    const QSqlError error = lastError();
    if (error.isValid()) {
        qDebug().noquote() << QStringLiteral("CGetToken - database error: ") + error.text();
        return -1;
    }
    return 0;
}

// Rebuilds the map from the cache while holding the lock. The old map is cleared only after the
// file has been opened, size-checked and parsed, so any earlier failure leaves it intact.
bool CGetToken::readJson()
{
    const std::unique_ptr<platform::LockFile> lock = acquireCacheLock();
    if (!lock)
        return false;
    qDebug("Read json file");
    try {
        QFile file(platform::toNativePath(m_strCachePath));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << QStringLiteral("Couldn't open file %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        if (file.size() > MaxCacheBytes) {
            qWarning().noquote() << QStringLiteral("CGetToken - cache file too large: %1").arg(file.fileName());
            return false;
        }
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        // A file that is not a JSON object, including a top-level array, is deleted so that a
        // later init rebuilds it from the database.
        if (!document.isObject()) {
            qWarning("CGetToken - isObject is false");
            file.close();
            file.remove();
            return false;
        }

        m_mapTokens.clear();
        const QJsonArray tokens = document.object().value(QLatin1String("tokens")).toArray();
        for (const QJsonValue& element : tokens) {
            const QJsonObject object = element.toObject();
            if (object.isEmpty())
                continue;
            TokenRecord record;
            const std::string strName = object.value(QLatin1String("Name")).toString().toStdString();
            record.description = object.value(QLatin1String("Descr")).toString().toStdString();
            // The type is not checked. An entry with any other type is kept without a value; the
            // typed getters never match it, but get_token_value returns it.
            record.type = object.value(QLatin1String("Type")).toInt();
            const QString strValue = object.value(QLatin1String("Value")).toString();
            if (record.type == 1) {
                record.doubleValue = strValue.toDouble();
            } else if (record.type == 2) {
                bool bOk = false;
                // A value that is not a decimal integer, such as "12a" or "1.5", becomes 0.
                const int nValue = strValue.toInt(&bOk, 10);
                record.intValue = bOk ? nValue : 0;
            } else if (record.type == 3) {
                record.stringValue = strValue.toLocal8Bit().toStdString();
            }
            // A later duplicate of a name replaces the earlier entry.
            m_mapTokens[strName] = record;
        }
    } catch (const std::exception& e) {
        qDebug("%s", e.what());
        return false;
    } catch (...) {
        qDebug("Unknown exception");
        return false;
    }

    // A missing or unusable tokens array counts as failure and leaves the map empty.
    if (m_mapTokens.empty()) {
        qDebug("token size is 0");
        return false;
    }
    qDebug("CGetToken - read OK");
    return true;
}

// Writes the whole map as indented JSON, with a version, the save time and a tokens array, under
// the same lock readJson takes.
bool CGetToken::saveJson()
{
    qDebug("saveJson");
    const std::unique_ptr<platform::LockFile> lock = acquireCacheLock();
    if (!lock)
        return false;
    // An empty map would leave a cache that every reader deletes; keep the file as it is.
    if (m_mapTokens.empty())
        return false;

    // Written to a temporary file and renamed, so readers never see a half-written cache.
    QSaveFile file(platform::toNativePath(m_strCachePath));
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Couldn't open save file.");
        return false;
    }
    QJsonArray tokens;
    for (const auto& entry : m_mapTokens) {
        const TokenRecord& record = entry.second;
        QJsonObject object;
        object.insert(QStringLiteral("Name"), QString::fromStdString(entry.first));
        object.insert(QStringLiteral("Descr"), QString::fromStdString(record.description));
        object.insert(QStringLiteral("Type"), record.type);
        object.insert(QStringLiteral("Value"), valueText(record));
        tokens.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), QStringLiteral("1"));
    // Local time; readJson never reads it back.
    root.insert(QStringLiteral("lastsave"), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
    root.insert(QStringLiteral("tokens"), tokens);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // commit replaces the cache only when every write succeeded; on failure the previous file
    // stays in place.
    if (!file.commit()) {
        qWarning("Couldn't open save file.");
        return false;
    }
    return true;
}

// Writes one line per miss and flushes it immediately, for example "getTokValueInt missing token
// FOO".
void CGetToken::logMissing(const char* szGetter, const char* szName)
{
    if (!m_fileMissing.isOpen())
        return;
    m_fileMissing.write(QByteArray(szGetter) + " missing token " + QByteArray(szName) + '\n');
    m_fileMissing.flush();
}

// A name that exists with another type is treated as missing and logged, so asking getTokValueInt
// for a type-1 token gives false.
bool CGetToken::lookup(const char* szName, int nType, TokenRecord& record, const char* szGetter)
{
    const auto it = m_mapTokens.find(szName);
    if (it != m_mapTokens.end() && it->second.type == nType) {
        record = it->second;
        return true;
    }
    qWarning().noquote() << QStringLiteral("CGetToken - Not found ") + QString::fromUtf8(szName);
    logMissing(szGetter, szName);
    return false;
}

// Every call re-reads the whole cache under m_mutex and the file lock, so a change made by another
// process is seen on the next call. The result 0 stands equally for missing, wrong type and
// unreadable.
double CGetToken::getTokValueDouble(const char* szName)
{
    szName = safeName(szName);
    qDebug().noquote() << QStringLiteral("Get token ") + QString::fromUtf8(szName);
    // Guards m_mapTokens, which readJson clears and refills.
    std::lock_guard<std::mutex> guard(m_mutex);
    TokenRecord record;
    if (!readJson() || !lookup(szName, 1, record, "getTokValueDouble"))
        return 0;
    return record.doubleValue;
}

int CGetToken::getTokValueInt(const char* szName)
{
    szName = safeName(szName);
    qDebug().noquote() << QStringLiteral("Get token ") + QString::fromUtf8(szName);
    std::lock_guard<std::mutex> guard(m_mutex);
    TokenRecord record;
    if (!readJson() || !lookup(szName, 2, record, "getTokValueInt"))
        return 0;
    return record.intValue;
}

std::string CGetToken::getTokValueStr(const char* szName)
{
    szName = safeName(szName);
    qDebug().noquote() << QStringLiteral("Get token ") + QString::fromUtf8(szName);
    std::lock_guard<std::mutex> guard(m_mutex);
    // Unlike the numeric getters, a read failure is logged on its own here.
    if (!readJson()) {
        qWarning("CGetToken - read failed");
        return std::string();
    }
    TokenRecord record;
    if (!lookup(szName, 3, record, "getTokValueStr"))
        return std::string();
    return record.stringValue;
}

// Takes no lock and reads only file metadata. For example, a 1234-byte file gives "1234:" followed
// by its modification time in milliseconds since the epoch.
QString CGetToken::cacheStamp() const
{
    const QFileInfo oCache(platform::toNativePath(m_strCachePath));
    if (!oCache.exists())
        return QString();
    return QStringLiteral("%1:%2").arg(oCache.size()).arg(oCache.lastModified().toMSecsSinceEpoch());
}

// Any type matches here; pRecord may be null to test for existence only.
int CGetToken::get_token_value(const char* szName, TokenRecord* pRecord)
{
    szName = safeName(szName);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!readJson())
        return -1;
    const auto it = m_mapTokens.find(szName);
    if (it == m_mapTokens.end()) {
        qWarning().noquote() << QStringLiteral("get_token_value - Not found ") + QString::fromUtf8(szName);
        logMissing("get_token_value", szName);
        return -1;
    }
    if (pRecord)
        *pRecord = it->second;
    return 0;
}
