// The installation's token database "C:\ProgramData\Tavrin Nautic\tqel\tqel.db", as a stand-in
// (not part of the system). A Windows installation always brings this file; Corv builds its token
// cache ("QelTokens.json" in the data folder) from it at its first start. corv_token_db writes it
// below CORV_WINROOT where it is missing, with the tokens Corv reads and no others. Each holds the
// value Corv works with when the token is missing (0 or empty), so Corv behaves as it does without
// the file, only without the warnings. An existing file is never touched.
//
//   corv_token_db    exit 0 when the file is there afterwards, 1 when it could not be written
#include <platform/paths.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

namespace {

const char* const DatabasePath = "C:\\ProgramData\\Tavrin Nautic\\tqel\\tqel.db";
// The language of the descriptions Corv reads.
const int DescriptionLanguage = 3;

enum class Type { Double, Int, Str };

struct Token {
    const char* name;
    Type type;
    const char* description;
};

const Token Tokens[] = {
    {"STORAGE_DIR", Type::Str, "Start folder of the terrain and GeoTIFF file dialogs"},
    {"ROZOVED_SAFETY_CONTOUR_RANGE_MAX", Type::Int, "Depth range of the safety contour band, cm"},
    {"CORV_GRID_PATH", Type::Str, "Drive letter of the survey grids on this station (empty: as received)"},
    {"ROZOVED_BOATVIEW_FORE_DIST", Type::Int, "Boat view distance ahead, cm"},
    {"ROZOVED_BOATVIEW_AFT_DIST", Type::Int, "Boat view distance astern, cm"},
    {"ROZOVED_BOATVIEW_PORT_DIST", Type::Int, "Boat view distance to port, cm"},
    {"ROZOVED_BOATVIEW_STBD_DIST", Type::Int, "Boat view distance to starboard, cm"},
    {"ROZOVED_BOATVIEW_SPEAR_LEN", Type::Int, "Boat view spear length, cm"},
    {"ROZOVED_MIN_SHIP_HULL_LEN", Type::Double, "Minimum drawn hull length"},
    {"ROZOVED_MARKER_BODY_LEN", Type::Double, "Vessel marker body length"},
    {"ROZOVED_MARKER_SPEAR_LEN", Type::Double, "Vessel marker spear length"},
    {"ROZOVED_MARKER_LINE_WIDTH", Type::Int, "Vessel marker line width"},
    {"ROZOVED_SHIP_SYMBOL_FILLED", Type::Int, "Vessel symbol filled (not used by the display)"},
    {"ROZOVED_SHIP_FBX", Type::Str, "Vessel model file"},
    {"ROZOVED_DEPTH_POINT_MAXNOPINGS", Type::Int, "Pings in the depth tail (not used by the display)"},
    {"CORRIDOR_ENABLE", Type::Int, "Activated lines carry a corridor (above 0: on)"},
    {"CORRIDOR_WIDTH_PORT", Type::Int, "Line corridor width to port"},
    {"CORRIDOR_WIDTH_STARB", Type::Int, "Line corridor width to starboard"},
    {"MAKEXYZ_UPDATE_COV_DEPTH", Type::Int, "Interval of the real-time depth updates, ms"},
    {"FOLLOW_VESSEL_INTERVAL", Type::Int, "Follow-vessel interval, s (0: 5 s)"},
    {"ROZOVED_CSI2_IPADDR", Type::Str, "Receiver of the bearing and waypoint sentences, host:port (empty: none)"},
    {"ROZOVED_COMPASS_USE_GEODESY_LIB", Type::Int, "Compass distance and heading on the ellipsoid (1) or in the plane (0)"},
};

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Removes a half-written file unless it was kept.
class PartFile {
public:
    explicit PartFile(QString path) : m_path(std::move(path)) { QFile::remove(m_path); }
    ~PartFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

bool fail(sqlite3* db, const char* what)
{
    std::fprintf(stderr, "corv_token_db: %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

int bindAt(sqlite3_stmt* statement, int index, int value)
{
    return sqlite3_bind_int(statement, index, value);
}

int bindAt(sqlite3_stmt* statement, int index, const char* value)
{
    return sqlite3_bind_text(statement, index, value, -1, SQLITE_STATIC);
}

// Runs one statement once with its values bound in order.
template <typename... Values>
bool run(sqlite3* db, const char* sql, Values... values)
{
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const Statement statement(raw);
    if (prepared != SQLITE_OK)
        return fail(db, sql);
    int index = 0;
    const bool bound = ((bindAt(raw, ++index, values) == SQLITE_OK) && ...);
    if (!bound || sqlite3_step(raw) != SQLITE_DONE)
        return fail(db, sql);
    return true;
}

const char* valueInsert(Type type)
{
    switch (type) {
    case Type::Double:
        return "insert into float_values (id, value) values (?, 0.0)";
    case Type::Int:
        return "insert into integer_values (id, value) values (?, 0)";
    case Type::Str:
        break;
    }
    return "insert into varchar_values (id, value) values (?, '')";
}

bool writeTokens(sqlite3* db)
{
    static const char* const schema[] = {
        "create table token_value (value_id integer, token text, description_id integer)",
        "create table float_values (id integer, value real)",
        "create table integer_values (id integer, value integer)",
        "create table varchar_values (id integer, value text)",
        "create table descriptions_language (id integer, language integer, description_id integer)",
        "create table descriptions (id integer, description text)",
    };
    if (!run(db, "begin"))
        return false;
    for (const char* sql : schema) {
        if (!run(db, sql))
            return false;
    }
    // One id per token: its value, its description entry and the description text.
    int id = 0;
    for (const Token& token : Tokens) {
        ++id;
        if (!run(db, "insert into token_value (value_id, token, description_id) values (?, ?, ?)", id, token.name, id)
            || !run(db, valueInsert(token.type), id)
            || !run(db, "insert into descriptions_language (id, language, description_id) values (?, ?, ?)", id,
                    DescriptionLanguage, id)
            || !run(db, "insert into descriptions (id, description) values (?, ?)", id, token.description))
            return false;
    }
    return run(db, "commit");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\nWrites the installation's token database below CORV_WINROOT where it is missing.\n", argv[0]);
        return 2;
    }
    const QString path = platform::toNativePath(QString::fromLatin1(DatabasePath));
    if (QFileInfo::exists(path)) {
        std::printf("corv_token_db: %s is there already; left as it is\n", qPrintable(path));
        return 0;
    }
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "corv_token_db: cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }

    // Written beside it and moved into place, so Corv never reads half a database.
    PartFile part(QStringLiteral("%1/.tqel.db.%2.part").arg(folder).arg(QCoreApplication::applicationPid()));
    {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(QFile::encodeName(part.path()).constData(), &raw,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const Database db(raw);
        if (opened != SQLITE_OK) {
            std::fprintf(stderr, "corv_token_db: cannot create %s: %s\n", qPrintable(part.path()),
                         raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
            return 1;
        }
        if (!writeTokens(db.get()))
            return 1;
    }
    QFile::setPermissions(part.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther);
    // Never replaces a file that appeared meanwhile.
    if (!QFile::rename(part.path(), path)) {
        if (QFileInfo::exists(path)) {
            std::printf("corv_token_db: %s appeared meanwhile; left as it is\n", qPrintable(path));
            return 0;
        }
        std::fprintf(stderr, "corv_token_db: cannot move the database to %s\n", qPrintable(path));
        return 1;
    }
    part.keep();
    std::printf("corv_token_db: wrote %s (%d tokens)\n", qPrintable(path), static_cast<int>(std::size(Tokens)));
    return 0;
}
