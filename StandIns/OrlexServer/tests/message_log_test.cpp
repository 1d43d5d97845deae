/*
 * Checks MessageLog, which turns a LogRecord into one line of compact JSON, gives it the next
 * sequence number and appends it to a file. A line must equal Qt's own compact form of the object
 * it parses to. Lines written between hold() and release() reach the file only at the release.
 * Numbering runs whether or not a file is open.
 */
#include "message_log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orlex_standin;

namespace {

// A file that cannot be opened reads as empty.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MessageLog, LinesAreQtsCompactJsonInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("log.jsonl");
    MessageLog log(path);
    ASSERT_TRUE(log.isOpen());
    const Value body = structValue({{{1, doubleValue(0.5)}, {2, stringValue("x")}}});
    const Value header = structValue({{}, {}});
    LogRecord full;
    full.dir = "in";
    // A quote in the type and a non-ASCII letter and newline in the text check the escaping.
    full.type = "Tavrin.Dremm.Orlex.T\"";
    full.text = "caf\xc3\xa9\n";
    full.hex = "00ff";
    full.length = 40;
    full.offset = 1e6;
    full.readUs = 123456789.5;
    full.body = &body;
    full.header = &header;
    LogRecord bare;
    bare.dir = "event";

    std::string line;
    // write returns the record's number, 1 for the first, and leaves the whole line in 'line'.
    EXPECT_EQ(log.write(full, line), 1);
    const QByteArray first = QByteArray::fromStdString(line);
    const QJsonObject object = QJsonDocument::fromJson(first).object();
    // Writing the parsed object back must give the same bytes: key order, escapes and number
    // format as Qt writes them, then a newline.
    EXPECT_EQ(first, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    // QJsonObject lists keys sorted, so this names every field written, including seq, time and
    // monoUs added by the log.
    EXPECT_EQ(object.keys(), (QStringList{"body", "dir", "header", "hex", "length", "monoUs", "offset", "readUs", "seq",
                                          "text", "time", "type"}));
    EXPECT_EQ(object.value("text").toString(), QString::fromUtf8("caf\xc3\xa9\n"));
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(object.value("time").toString()).hasMatch())
        << object.value("time").toString().toStdString();

    // Held lines wait for the release; unheld ones are written at once.
    log.hold();
    // Held, the line is numbered and returned, but the file still holds only the first.
    EXPECT_EQ(log.write(bare, line), 2);
    const QByteArray second = QByteArray::fromStdString(line);
    EXPECT_EQ(second, QJsonDocument(QJsonDocument::fromJson(second).object()).toJson(QJsonDocument::Compact) + '\n');
    EXPECT_EQ(fileText(path), first);
    log.release();
    EXPECT_EQ(fileText(path), first + second);
    // After the release, writes go straight to the file again.
    log.write(bare, line);
    EXPECT_EQ(fileText(path).count('\n'), 3);
}

TEST(MessageLog, WithoutAPathRecordsAreStillNumbered)
{
    MessageLog log(QString{});
    EXPECT_FALSE(log.isOpen());
    std::string line;
    LogRecord record;
    record.dir = "event";
    // Numbers go on although nothing reaches a file.
    EXPECT_EQ(log.write(record, line), 1);
    EXPECT_EQ(log.write(record, line), 2);
    EXPECT_NE(line.find("\"seq\":2,"), std::string::npos);
}

} // namespace
