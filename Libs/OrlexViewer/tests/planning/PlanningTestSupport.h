// What the planning tests share: the planning library's request log, gui.ini and token set-up,
// a prompter that answers dialogs and menus, and a receiver of display-station datagrams.
#pragma once

#include "OrlexViewer/Prompter.h"

#include "Common/CorvPaths.h"
#include "platform/paths.h"
#include "test_wait.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSettings>
#include <QUdpSocket>

#include <functional>

namespace plantest {

// Every helper's file name is resolved in the folder named by CORV_TEST_SCRATCH, so two helpers
// using the same name share one file.
inline QString scratch(const QString& strName)
{
    return QDir(qEnvironmentVariable("CORV_TEST_SCRATCH")).filePath(strName);
}

// Writes a file of the test's scratch folder; its path, empty when it cannot be written.
inline QString writeScratchFile(const QString& strName, const QByteArray& baContent)
{
    const QString strPath = scratch(strName);
    QFile file(strPath);
    // Truncate drops an older file's content. A failed open and a short write both give the empty
    // path, which callers check with isEmpty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(baContent) != baContent.size())
        return QString();
    return strPath;
}

// The planning library writes one JSON line per call to this file.
inline QString requestLogPath()
{
    return scratch(QStringLiteral("planning-requests.jsonl"));
}

// Points CORV_PLANNING_LOG at the scratch log and deletes any earlier log, so loggedCalls sees
// only calls made after this; startStationView calls it before the server and the view start.
inline void startRequestLog()
{
    qputenv("CORV_PLANNING_LOG", requestLogPath().toUtf8());
    QFile::remove(requestLogPath());
}

// Calls logged since the last clear, optionally of one kind only.
inline QList<QJsonObject> loggedCalls(const QString& strCall = QString())
{
    QList<QJsonObject> calls;
    QFile file(requestLogPath());
    // No log file, because nothing was logged yet or it was cleared, gives an empty list rather
    // than an error.
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    // Splitting on newlines leaves an empty piece after the final newline; it, and any line that
    // is not a JSON object, parses to an empty object and is dropped below, so two logged lines
    // give three pieces but two entries.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!entry.isEmpty() && (strCall.isEmpty() || entry.value(QStringLiteral("call")).toString() == strCall))
            calls.append(entry);
    }
    return calls;
}

// The texts of the logged Planning_request calls.
inline QStringList loggedRequests()
{
    QStringList texts;
    for (const QJsonObject& entry : loggedCalls(QStringLiteral("Planning_request")))
        texts << entry.value(QStringLiteral("text")).toString();
    return texts;
}

inline void clearRequestLog()
{
    QFile::remove(requestLogPath());
}

inline QString localGuiIni()
{
    const QString strPath = platform::toNativePath(guiIniPath());
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    return strPath;
}

inline void setRuntimeKey(const QString& strKey, const QVariant& value)
{
    // Each call opens the ini afresh and writes under the RUNTIME group, e.g.
    // setRuntimeKey("CorvPortAdd", 1640) sets RUNTIME/CorvPortAdd to 1640; sync puts it on disk
    // before returning, ahead of the viewer started next.
    QSettings settings(localGuiIni(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("RUNTIME/") + strKey, value);
    settings.sync();
}

inline void writeTokens(const QJsonArray& tokens)
{
    QDir().mkpath(platform::winRoot() + QStringLiteral("/c/temp"));
    const QString strPath = platform::toNativePath(programDataPath() + QStringLiteral("QelTokens.json"));
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    // A file that cannot be opened is skipped silently; the tokens array is wrapped with a fixed
    // version and lastsave.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QJsonDocument(QJsonObject{{"version", "1"}, {"lastsave", "20240101_120000"}, {"tokens", tokens}}).toJson());
}

inline QJsonObject intToken(const char* szName, int nValue)
{
    // The value is stored as decimal text with Type 2 and an empty Descr, e.g. intToken("Depth",
    // 5) gives Value "5".
    return QJsonObject{{"Name", szName}, {"Descr", ""}, {"Type", 2}, {"Value", QString::number(nValue)}};
}

// Answers file dialogs, dialogs and menus from what the test sets.
class ScriptedPrompter : public CPrompter
{
public:
    // Records "title|text" and the parent, then answers questionAnswer only when the offered
    // buttons contain it, else No; e.g. questionAnswer Yes with Ok|Cancel offered gives No. The
    // default button is ignored.
    QMessageBox::StandardButton question(QWidget* pParent, const QString& strTitle, const QString& strText,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) override
    {
        questions << strTitle + QStringLiteral("|") + strText;
        questionParents << pParent;
        return buttons.testFlag(questionAnswer) ? questionAnswer : QMessageBox::No;
    }
    // Records every entry's text, separators as "-", and returns the last non-separator entry
    // whose text equals menuChoice, or null when none does.
    QAction* popup(QMenu& menu, const QPoint&) override
    {
        QStringList texts;
        QAction* pChosen = nullptr;
        for (QAction* pAction : menu.actions()) {
            texts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
            if (!pAction->isSeparator() && pAction->text() == menuChoice)
                pChosen = pAction;
        }
        menus << texts;
        return pChosen;
    }
    void toolTip(const QPoint&, const QString& strText, QWidget*, int nMsecDisplayTime) override
    {
        // Empty tips are not recorded, which keeps tips and tipTimes the same length and in step.
        if (!strText.isEmpty()) {
            tips << strText;
            tipTimes << nMsecDisplayTime;
        }
    }
    void information(QWidget*, const QString& strTitle, const QString& strText) override
    {
        // Information and warning boxes land in the same list as "title|text"; warning always
        // answers Ok.
        boxes << strTitle + QStringLiteral("|") + strText;
    }
    QMessageBox::StandardButton warning(QWidget*, const QString& strTitle, const QString& strText,
                                        QMessageBox::StandardButtons) override
    {
        boxes << strTitle + QStringLiteral("|") + strText;
        return QMessageBox::Ok;
    }
    int execDialog(QDialog& dialog) override
    {
        // Counts the dialog, lets fillDialog set its widgets, then rejects without calling accept
        // when acceptDialog is false; otherwise it returns the result that accept() left.
        ++dialogsShown;
        if (fillDialog)
            fillDialog(dialog);
        if (!acceptDialog)
            return QDialog::Rejected;
        dialog.accept();
        return dialog.result();
    }
    // All three file dialogs record "caption|dir" and return the same fileAnswer; only the open
    // dialog also records its filter, so fileFilters can be shorter than fileDialogs.
    QString saveFileName(QWidget*, const QString& strCaption, const QString& strDir, const QString&, const QStringList&) override
    {
        fileDialogs << strCaption + QStringLiteral("|") + strDir;
        return fileAnswer;
    }
    QString openFileName(QWidget*, const QString& strCaption, const QString& strDir, const QString& strFilter) override
    {
        fileDialogs << strCaption + QStringLiteral("|") + strDir;
        fileFilters << strFilter;
        return fileAnswer;
    }
    QString existingDirectory(QWidget*, const QString& strCaption, const QString& strDir) override
    {
        fileDialogs << strCaption + QStringLiteral("|") + strDir;
        return fileAnswer;
    }

    // The entry text that popup returns; contextMenu sets it for one menu and clears it
    // afterwards.
    QString menuChoice;
    QMessageBox::StandardButton questionAnswer = QMessageBox::No;
    QStringList questions;
    QList<QWidget*> questionParents;
    QList<QStringList> menus;
    QStringList tips;
    QList<int> tipTimes;
    QStringList boxes;
    QStringList fileDialogs;
    QStringList fileFilters; // of the open dialogs
    QString fileAnswer;
    bool acceptDialog = true;
    int dialogsShown = 0;
    std::function<void(QDialog&)> fillDialog;
};

// Display-station datagrams on 127.0.0.1 at a port.
class DatagramReceiver
{
public:
    // Loopback only; false when the port cannot be bound.
    bool bind(quint16 nPort) { return m_socket.bind(QHostAddress::LocalHost, nPort); }
    // Every datagram that arrives within the time.
    QList<QByteArray> collect(int nMs)
    {
        QList<QByteArray> received;
        // The condition never holds, so the wait lasts the full nMs while each check drains
        // whatever has arrived; anything arriving later stays queued for the next call.
        corvtest::waitUntil(
            [&] {
                while (m_socket.hasPendingDatagrams()) {
                    // The buffer is sized from the pending datagram, so each one is read whole
                    // into an entry of its own.
                    QByteArray data(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
                    m_socket.readDatagram(data.data(), data.size());
                    received << data;
                }
                return false;
            },
            nMs);
        return received;
    }
    // Waits for the next datagram; empty when none arrives.
    QByteArray next(int nMs = 5000)
    {
        // A timeout gives the empty array, which a received empty datagram would also give.
        if (!corvtest::waitUntil([&] { return m_socket.hasPendingDatagrams(); }, nMs))
            return QByteArray();
        QByteArray data(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
        m_socket.readDatagram(data.data(), data.size());
        return data;
    }

private:
    QUdpSocket m_socket;
};

} // namespace plantest
