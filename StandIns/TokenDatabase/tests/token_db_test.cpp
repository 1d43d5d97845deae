// The token database stand-in: every token the program's sources read is in it, of the type its
// getter asks for, and reads back through the token store of a fresh process (the store's probe)
// with the value the program takes when the token is missing; what is already there stays.
#include <platform/paths.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

namespace {

// The Windows data folder as the test expects to find it below platform::winRoot(), with the drive
// as the folder "c"; the tool and the probe must resolve the same place for these checks to mean
// anything.
QString dataFolder()
{
    return platform::winRoot() + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel");
}

QString databasePath()
{
    return dataFolder() + QStringLiteral("/tqel.db");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, so the final check in the first test
    // passes whether the missing-token file is absent or empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The mkpath result is not checked; a folder that cannot be made shows up as a failed open. In
    // the third case this makes "Tavrin Nautic" and then writes a plain file named "tqel" where
    // the data folder belongs.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One token read in the sources: the getter, the name and where.
struct Read {
    QString getter;
    QString name;
    QString where;
};

// Every token read in the program's sources (Apps and Libs without their tests, the token store
// itself left out). A read whose name is not a literal goes to *unreadable.
std::vector<Read> tokenReads(QStringList* unreadable)
{
    // Only these four getter names are matched, which is why the lookup in the getters table
    // further down always finds an entry.
    static const QRegularExpression call(
        QStringLiteral(R"(\b(getTokValueInt|getTokValueDouble|getTokValueStr|get_token_value)\s*\()"));
    // \G anchors the match at the offset passed to match(), just after the opening parenthesis, so
    // only a string literal as the first argument counts: getTokValueInt("CORRIDOR_ENABLE", ...)
    // yields CORRIDOR_ENABLE, while getTokValueInt(name) lands in *unreadable.
    static const QRegularExpression literal(QStringLiteral(R"(\G\s*"([A-Za-z0-9_]+)\")"));
    // Slashes on both sides keep a folder such as "testdata" from matching.
    static const QRegularExpression testFolder(QStringLiteral("/(tests|test|bench|fuzz)/"));
    std::vector<Read> reads;
    // Keyed by getter and name: the same token read through two getters gives two reads, while a
    // repeat through one getter keeps only its first location.
    std::set<std::pair<QString, QString>> seen;
    for (const char* top : {"Apps", "Libs"}) {
        QDirIterator files(QStringLiteral(SOURCE_DIR "/") + QLatin1String(top), {"*.cpp", "*.h"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString rel = QDir(QStringLiteral(SOURCE_DIR)).relativeFilePath(path);
            if (rel.startsWith(QLatin1String("Libs/CorvCommon/")) || testFolder.match(rel).hasMatch())
                continue;
            const QString text = QString::fromUtf8(readFile(path));
            auto calls = call.globalMatch(text);
            while (calls.hasNext()) {
                const QRegularExpressionMatch match = calls.next();
                // The line number is the count of newlines before the match, plus one.
                const int line = text.leftRef(match.capturedStart()).count(QLatin1Char('\n')) + 1;
                const QString where = QStringLiteral("%1:%2").arg(rel).arg(line);
                const QRegularExpressionMatch name = literal.match(text, match.capturedEnd());
                if (!name.hasMatch()) {
                    unreadable->append(where);
                    continue;
                }
                if (seen.insert({match.captured(1), name.captured(1)}).second)
                    reads.push_back({match.captured(1), name.captured(1), where});
            }
        }
    }
    return reads;
}

struct Outcome {
    int exit = -1;
    QStringList lines; // standard output
    QString err;
};

Outcome runProgram(const QString& program, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child processes get a fixed ProgramData, every debug category switched on and bare
    // messages, so their standard error carries the plain log texts the first test searches.
    env.insert(QStringLiteral("ProgramData"), QStringLiteral("C:\\ProgramData"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{message}"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Outcome result;
    // After 60 s the child is killed and the outcome keeps exit -1, so the caller's ASSERT_EQ on
    // the exit code fails with the "did not finish" text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not finish: ") + program;
        return result;
    }
    // A crash also reads as -1 rather than as whatever exit code Qt reports.
    result.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    // Output ending in a newline splits into a trailing empty element; dropping it lets the line
    // count be compared with the number of requests.
    if (!result.lines.isEmpty() && result.lines.last().isEmpty())
        result.lines.removeLast();
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Files whose name says they were left half-written.
QStringList partFiles()
{
    // Hidden is needed because the tool's part file name starts with a dot.
    return QDir(dataFolder()).entryList({"*.part"}, QDir::Files | QDir::Hidden);
}

void emptyRoot()
{
    // Each test, and each case in the second one, starts from an empty root, with no database,
    // cache or missing-token file.
    QDir(platform::winRoot()).removeRecursively();
    QDir().mkpath(platform::winRoot());
}

class TokenDatabase : public ::testing::Test {
protected:
    void SetUp() override { emptyRoot(); }
};

TEST_F(TokenDatabase, EveryTokenTheSourcesReadComesBackWithItsMissingValue)
{
    QStringList unreadable;
    const std::vector<Read> reads = tokenReads(&unreadable);
    EXPECT_TRUE(unreadable.isEmpty())
        << "token reads without a literal name: " << unreadable.join(QStringLiteral(", ")).toStdString();
    ASSERT_FALSE(reads.empty()) << "no token reads found below " << SOURCE_DIR;

    const Outcome made = runProgram(QStringLiteral(TOKEN_DB), {});
    ASSERT_EQ(made.exit, 0) << made.err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(databasePath()));
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(' ').toStdString();

    // Each token through the getter the sources use (its answer for a missing token), then its
    // whole record: found, of the getter's type, with nothing but a description.
    struct Getter {
        const char* name;
        const char* request; // of the probe, none for the record getter
        const char* answer;
        const char* type;
    };
    // The type column is matched exactly for the three typed getters; a token read only through
    // get_token_value may be of any of the three types.
    static const Getter getters[] = {
        {"getTokValueDouble", "double", "0", "1"},
        {"getTokValueInt", "int", "0", "2"},
        {"getTokValueStr", "str", "", "3"},
        {"get_token_value", nullptr, nullptr, "[123]"},
    };
    QStringList requests;
    QStringList expected; // a line of the probe, or a pattern of it for the records
    // Kept parallel to requests, so a failing probe line can be reported with the source location
    // of its read.
    std::vector<const Read*> of;
    for (const Read& read : reads) {
        const Getter* getter = std::find_if(std::begin(getters), std::end(getters),
                                            [&](const Getter& g) { return read.getter == QLatin1String(g.name); });
        // A read through a typed getter adds two requests, e.g. "int:CORRIDOR_ENABLE" expecting
        // "CORRIDOR_ENABLE=0" and "rec:CORRIDOR_ENABLE" expecting "^CORRIDOR_ENABLE=0 2 0 0
        // \|\S.*$"; a get_token_value read adds only the record request.
        if (getter->request) {
            requests << QStringLiteral("%1:%2").arg(QLatin1String(getter->request), read.name);
            expected << QStringLiteral("%1=%2").arg(read.name, QLatin1String(getter->answer));
            of.push_back(&read);
        }
        requests << QStringLiteral("rec:") + read.name;
        expected << QStringLiteral(R"(^%1=0 %2 0 0 \|\S.*$)").arg(read.name, QLatin1String(getter->type));
        of.push_back(&read);
    }
    const Outcome probe = runProgram(QStringLiteral(TOKEN_PROBE), requests);
    ASSERT_EQ(probe.exit, 0) << probe.err.toStdString();
    // The probe answers with one line per request, in request order, which is what the index-based
    // loop below relies on.
    ASSERT_EQ(probe.lines.size(), requests.size()) << probe.lines.join('\n').toStdString();
    for (int i = 0; i < requests.size(); ++i) {
        const QString& line = probe.lines.at(i);
        const bool bRecord = requests.at(i).startsWith(QLatin1String("rec:"));
        EXPECT_TRUE(bRecord ? QRegularExpression(expected.at(i)).match(line).hasMatch() : line == expected.at(i))
            << of[static_cast<std::size_t>(i)]->where.toStdString() << ": " << line.toStdString() << ", expected "
            << expected.at(i).toStdString();
    }

    for (const char* warning : {"Not found", "read failed", "No tokens in database", "isObject is false"})
        EXPECT_FALSE(probe.err.contains(QLatin1String(warning))) << warning << "\n" << probe.err.toStdString();
    // The cache counts as built from the database only if this message appears and the JSON cache
    // file exists afterwards.
    EXPECT_TRUE(probe.err.contains(QStringLiteral("Init tokens. Empty list")))
        << "the cache was not built from the database";
    EXPECT_TRUE(QFileInfo::exists(dataFolder() + QStringLiteral("/QelTokens.json")));
    EXPECT_EQ(readFile(platform::winRoot() + QStringLiteral("/c/temp/missingtokens.txt")), QByteArray());
}

TEST_F(TokenDatabase, WritesOnlyWhereNothingIsThere)
{
    const QByteArray theirs = "the installation's own file";
    // Same path in other letter case; this case expects the tool to treat such a file as already
    // there and leave it unchanged.
    const QString otherCase = platform::winRoot() + QStringLiteral("/c/programdata/TAVRIN NAUTIC/TQEL/TQEL.DB");
    struct Case {
        const char* what;
        std::function<bool()> prepare;
        int exit;
        QString path;       // the file to check afterwards
        // Empty content means the file must not exist afterwards; the failing case also has to
        // explain itself on standard error.
        QByteArray content; // its content, empty: must not exist
    };
    const Case cases[] = {
        {"a database there already", [&] { return writeFile(databasePath(), theirs); }, 0, databasePath(), theirs},
        {"there already, spelt in other case", [&] { return writeFile(otherCase, theirs); }, 0, otherCase, theirs},
        {"a file in place of the data folder", [] { return writeFile(dataFolder(), "x"); }, 1, databasePath(), {}},
    };
    for (const Case& c : cases) {
        emptyRoot();
        ASSERT_TRUE(c.prepare()) << c.what;
        const Outcome made = runProgram(QStringLiteral(TOKEN_DB), {});
        EXPECT_EQ(made.exit, c.exit) << c.what << ": " << made.err.toStdString();
        if (c.content.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.path)) << c.what;
            EXPECT_FALSE(made.err.isEmpty()) << c.what << ": a failure says why";
        } else {
            EXPECT_EQ(readFile(c.path), c.content) << c.what;
        }
        // Whatever the outcome, no half-written part file may remain in the data folder.
        EXPECT_TRUE(partFiles().isEmpty()) << c.what;
    }
}

} // namespace
