// Reads tokens through the process-wide store of a fresh process and prints what it got, one
// line per argument: "int:NAME", "double:NAME", "str:NAME" or "rec:NAME".
#include "Common/GetToken.h"

#include <QCoreApplication>
#include <QString>

#include <clocale>
#include <cstdio>

// Each argument is "kind:NAME" and is split at its first colon only. For example, "str:A:B" asks
// for kind str with name "A:B". An empty name is passed through as is.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // As the program does.
    std::setlocale(LC_NUMERIC, "C");
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString kind = arg.section(QLatin1Char(':'), 0, 0);
        const QByteArray name = arg.section(QLatin1Char(':'), 1).toLocal8Bit();
        QString result;
        if (kind == QLatin1String("int")) {
            result = QString::number(g_getToken.getTokValueInt(name.constData()));
        } else if (kind == QLatin1String("double")) {
            // Seventeen significant digits print a double so that it round-trips exactly; a parent
            // process can then compare values bit for bit.
            result = QString::number(g_getToken.getTokValueDouble(name.constData()), 'g', 17);
        } else if (kind == QLatin1String("str")) {
            result = QString::fromLocal8Bit(g_getToken.getTokValueStr(name.constData()).c_str());
        } else if (kind == QLatin1String("rec")) {
            TokenRecord record;
            const int rc = g_getToken.get_token_value(name.constData(), &record);
            // The record line is: return code, type, int, double and string value separated by
            // spaces, then "|" and the description. The description comes last because it may
            // itself contain spaces.
            result = QStringLiteral("%1 %2 %3 %4 %5|%6")
                         .arg(rc)
                         .arg(record.type)
                         .arg(record.intValue)
                         .arg(record.doubleValue, 0, 'g', 17)
                         .arg(QString::fromLocal8Bit(record.stringValue.c_str()), QString::fromStdString(record.description));
        } else {
            std::fprintf(stderr, "unknown request %s\n", argv[i]);
            // Lines already printed for earlier arguments stay on stdout; the exit code 2 marks
            // the bad request.
            return 2;
        }
        std::printf("%s=%s\n", name.constData(), result.toLocal8Bit().constData());
        // Flushed after each line so that a parent reading the pipe gets every finished result,
        // even if a later request crashes the process.
        std::fflush(stdout);
    }
    return 0;
}
