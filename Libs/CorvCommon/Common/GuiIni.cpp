/*
 * Reads and writes gui.ini keys through QSettings in INI format, opening the file afresh on every
 * call. A fixed table supplies each known group and key's default, which value() uses when the
 * file lacks the key. Some readers write a default back when nothing is stored, and others check
 * the range of what they read.
 */
#include "Common/GuiIni.h"

#include "Common/CorvPaths.h"

#include <platform/paths.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QSettings>

namespace GuiIni {

namespace {

// SendIP marker; readSendIp replaces it with the host's first IPv4 address.
const QString NotSet = QStringLiteral("NOT_SET");

} // namespace

const std::vector<KeyInfo>& keyTable()
{
    // Built once, on first use.
    static const std::vector<KeyInfo> table = {
        {GroupRuntime, "CorvModel", 2200},
        {GroupRuntime, "CorvLayoutFile", QStringLiteral("defaultCorv.cvn")},
        {GroupRuntime, "MapPath", QVariant()},
        {GroupRuntime, "TIFFPath", QVariant()},
        {GroupRuntime, "imageryFactor", 10},
        {GroupRuntime, "tileSize", 127},
        {GroupRuntime, "cacheSize", 128u},
        {GroupRuntime, "CORR_WIDTH", 2.0},
        {GroupRuntime, "CorvNoMCAST", false},
        {GroupRuntime, "CorvPortAdd", 0},
        {GroupRuntime, "CorvPosPort", 25125},
        {GroupRuntime, "CorvTailPort", 25130},
        {GroupRuntime, "CorvMcastGrp", QString()},
        {GroupRuntime, "CorvMcastGrpActive", QString()},
        {GroupRuntime, "SendIP", NotSet},
        {GroupRuntime, "ActiveSounder", QVariant()},
        {GroupRuntime, "PlanDir", QString()},
        {GroupRuntime, "GRIDENGINE", 1},
        {GroupGeneralDefs, "Gridpath", QString()},
        {GroupGeneralDefs, "RawPath", QStringLiteral("C:/qeldata")},
        {GroupRemoteSettings, "SENDFILE_QUARANTINE_SEC", 30},
    };
    return table;
}

QVariant defaultValue(const QString& group, const QString& key)
{
    // Exact, case-sensitive match; an unknown pair gives an invalid QVariant.
    for (const KeyInfo& info : keyTable()) {
        if (group == QLatin1String(info.group) && key == QLatin1String(info.key))
            return info.defaultValue;
    }
    return QVariant();
}

QString localPath()
{
    // The path stored by the main window takes over once set; until then the ProgramData-based
    // path is used.
    const QString path = g_strGuiIniPath.empty() ? guiIniPath() : QString::fromStdString(g_strGuiIniPath);
    return platform::toNativePath(path);
}

QVariant value(const QString& group, const QString& key, const QVariant& fallback)
{
    // A new QSettings on each call re-reads the file, so changes made by other processes are seen.
    QSettings settings(localPath(), QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.value(key, fallback);
}

QVariant value(const QString& group, const QString& key)
{
    return value(group, key, defaultValue(group, key));
}

bool setValue(const QString& group, const QString& key, const QVariant& value)
{
    QSettings settings(localPath(), QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
    // false when the write failed, for example when the file is read-only.
    return settings.status() == QSettings::NoError;
}

QString localHostFirstIPv4()
{
    // Blocks until the host's own name resolves.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return QString();
}

QString readSendIp()
{
    const QString key = QStringLiteral("SendIP");
    QString ip = value(QLatin1String(GroupRuntime), key).toString();
    // A key missing from the file yields the marker through the table default. If no IPv4 address
    // is found, the marker itself is returned.
    if (ip == NotSet) {
        const QString local = localHostFirstIPv4();
        if (!local.isEmpty()) {
            ip = local;
            setValue(QLatin1String(GroupRuntime), key, ip);
        }
    }
    return ip;
}

int readGridEngine()
{
    const QString key = QStringLiteral("GRIDENGINE");
    const QVariant stored = value(QLatin1String(GroupRuntime), key, QVariant());
    // A missing key is written as 1; a stored value that is not a number gives 0.
    if (!stored.isValid()) {
        setValue(QLatin1String(GroupRuntime), key, 1);
        return 1;
    }
    return stored.toInt();
}

int readPortAdd()
{
    // The lowest and highest fixed ports the offset moves.
    constexpr int kLowestPort = 25125;
    constexpr int kHighestPort = 25135;
    const QVariant stored = value(QLatin1String(GroupRuntime), QStringLiteral("CorvPortAdd"), 0);
    bool bOk = false;
    const qlonglong nAdd = stored.toLongLong(&bOk);
    // Keeps 25125..25135 inside 1..65535, so accepts -25124 to 40400; 40401 would move 25135 to
    // 65536.
    if (bOk && nAdd >= 1 - kLowestPort && nAdd <= 65535 - kHighestPort)
        return static_cast<int>(nAdd);
    qWarning("gui.ini [RUNTIME] CorvPortAdd=%s moves the station ports out of range: 0 is used",
             qPrintable(stored.toString().left(40)));
    return 0;
}

int readSendFileQuarantineSec()
{
    const QString key = QStringLiteral("SENDFILE_QUARANTINE_SEC");
    const QVariant stored = value(QLatin1String(GroupRemoteSettings), key, QVariant());
    if (!stored.isValid()) {
        setValue(QLatin1String(GroupRemoteSettings), key, 30);
        return 30;
    }
    bool bOk = false;
    const int seconds = stored.toInt(&bOk);
    // A value that is not an integer gives 1, not 30; zero and negative values pass through
    // unchanged.
    return bOk ? seconds : 1;
}

} // namespace GuiIni
