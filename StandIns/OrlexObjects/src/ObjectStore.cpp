/*
 * Keeps library objects as rows of the dremm_objects SQLite table, reached through a named Qt SQL
 * connection. Every public method first calls ensureOpen, which opens the database file if the
 * connection is not open yet and creates the table. Only success is remembered, so a failed
 * attempt is retried on the next call. Points are stored as compact JSON number arrays: pointsText
 * writes them and readPoints checks them on the way back. Text columns pass through text() so that
 * no bound value is null, and failures show up as a warning plus 0, false or an empty list.
 */
#include "ObjectStore.h"

#include "Common/CorvPaths.h"
#include "SurveyUtils/UserObjDB.h"

#include <platform/paths.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

#include <cmath>

namespace orlex_objects {

namespace {

// SQLite stores a null text as NULL.
QString text(const QString& str)
{
    // Every text column is declared NOT NULL, so a null QString, which would bind as NULL and make
    // the statement fail, is bound as an empty string instead.
    return str.isNull() ? QStringLiteral("") : str;
}

// Name of the Qt SQL connection that database() looks up.
const char* const s_szConnection = "tvgpl";

// Example: {12.5f, 48.25f} becomes the text [12.5,48.25]. Each float is widened to double first,
// so a float with no short exact decimal may be written with more digits.
QString pointsText(const std::vector<float>& points)
{
    QJsonArray array;
    for (float f : points)
        array.append(static_cast<double>(f));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Accepts only an even-length JSON array whose entries are all finite numbers. For example,
// "[1,2,3]" fails on the length and "[1,\"a\"]" fails on the entry, so readAll leaves such a row
// out.
bool readPoints(const QString& strText, std::vector<float>& points)
{
    const QJsonDocument document = QJsonDocument::fromJson(strText.toUtf8());
    if (!document.isArray())
        return false;
    const QJsonArray array = document.array();
    if (array.size() % 2 != 0)
        return false;
    for (const QJsonValue& value : array) {
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return false;
        points.push_back(static_cast<float>(value.toDouble()));
    }
    return true;
}

// Fetches the named connection without opening it. If no connection of that name has been added,
// the handle is invalid, and ensureOpen treats that as failure.
QSqlDatabase database()
{
    return QSqlDatabase::database(QLatin1String(s_szConnection), false);
}

// Turns a query error into a warning, so callers see only true or false.
bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    qWarning().noquote() << "COrlexObjs: user-object database:" << query.lastError().text();
    return false;
}

} // namespace

bool ObjectStore::ensureOpen()
{
    // Only success is cached; after a failure the next call tries the whole sequence again.
    if (m_bTableReady)
        return true;
    CUserObjDB opener;
    opener.open();
    QSqlDatabase db = database();
    if (!db.isValid())
        return false;
    if (!db.isOpen()) {
        // No database yet: this library makes it, so objects are kept.
        db.setDatabaseName(platform::toNativePath(programDataPath() + QStringLiteral("userobjects.sqlite")));
        if (!db.open()) {
            qWarning().noquote() << "COrlexObjs: cannot open the user-object database:" << db.lastError().text();
            return false;
        }
    }
    QSqlQuery query(db);
    // IF NOT EXISTS keeps the rows already stored. kind and points have no default, so every
    // insert must supply them.
    query.prepare(QStringLiteral("CREATE TABLE IF NOT EXISTS dremm_objects (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "kind INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '', "
                                 "width INTEGER NOT NULL DEFAULT 3, points TEXT NOT NULL, link TEXT NOT NULL DEFAULT '')"));
    m_bTableReady = exec(query);
    return m_bTableReady;
}

bool ObjectStore::isOpen()
{
    // Not a pure query: it opens the database and creates the table when they are not ready yet.
    return ensureOpen();
}

std::int64_t ObjectStore::insert(int nKind, const QString& strName, const QString& strColor, int nWidth,
                                 const std::vector<float>& points, const QString& strLink)
{
    if (!ensureOpen())
        return 0;
    // Ids come from AUTOINCREMENT and start at 1, so the 0 returned on failure cannot be confused
    // with a stored row.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("INSERT INTO dremm_objects (kind, name, color, width, points, link) VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(nKind);
    query.addBindValue(text(strName));
    query.addBindValue(text(strColor));
    query.addBindValue(nWidth);
    query.addBindValue(pointsText(points));
    query.addBindValue(text(strLink));
    if (!exec(query))
        return 0;
    return query.lastInsertId().toLongLong();
}

bool ObjectStore::update(std::int64_t nRowId, const QString& strName, const QString& strColor,
                         const std::vector<float>& points, const QString& strLink)
{
    if (!ensureOpen())
        return false;
    QSqlQuery query(database());
    // kind and width are not rewritten; they keep the values given at insert.
    query.prepare(QStringLiteral("UPDATE dremm_objects SET name = ?, color = ?, points = ?, link = ? WHERE id = ?"));
    query.addBindValue(text(strName));
    query.addBindValue(text(strColor));
    query.addBindValue(pointsText(points));
    query.addBindValue(text(strLink));
    query.addBindValue(static_cast<qlonglong>(nRowId));
    return exec(query);
}

bool ObjectStore::remove(std::int64_t nRowId)
{
    if (!ensureOpen())
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("DELETE FROM dremm_objects WHERE id = ?"));
    query.addBindValue(static_cast<qlonglong>(nRowId));
    // An id with no matching row deletes nothing and still counts as success.
    return exec(query);
}

std::vector<StoredObject> ObjectStore::readAll()
{
    std::vector<StoredObject> rows;
    if (!ensureOpen())
        return rows;
    QSqlQuery query(database());
    // ORDER BY id yields rows in insertion order, so objects come back in the order they were
    // stored.
    query.prepare(QStringLiteral("SELECT id, kind, name, color, width, points, link FROM dremm_objects ORDER BY id"));
    if (!exec(query))
        return rows;
    while (query.next()) {
        StoredObject row;
        row.nRowId = query.value(0).toLongLong();
        row.nKind = query.value(1).toInt();
        row.strName = query.value(2).toString();
        row.strColor = query.value(3).toString();
        row.nWidth = query.value(4).toInt();
        row.strLink = query.value(6).toString();
        // Short-circuit evaluation refuses a kind outside 0..3 before its points are parsed. A
        // damaged row is skipped; the rest of the read goes on.
        if (row.nKind < 0 || row.nKind > 3 || !readPoints(query.value(5).toString(), row.points)) {
            qWarning().noquote() << "COrlexObjs: stored object" << row.nRowId << "is damaged";
            continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace orlex_objects
