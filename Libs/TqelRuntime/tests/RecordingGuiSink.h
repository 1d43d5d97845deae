// A GUI sink that records every call of the runtime link as one text line, thread-safely.
#pragma once

#include "TqelRuntime/RuntimeGuiSink.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Every override except pushDepthTail becomes one text line through add; the depth tails and the
// newest projection continuation are stored apart for takeTails and useProjection. One mutex
// guards all three stores, so the link's thread can record while the test thread reads.
class RecordingGuiSink : public CRuntimeGuiSink {
public:
    QStringList calls() const
    {
        QMutexLocker oLock(&m_oMutex);
        return m_lstCalls;
    }
    // Copy and clear happen under one lock, so no line added in between is lost. Callers that
    // poll, for example while waiting for a marker call, must add up successive takes.
    QStringList take()
    {
        QMutexLocker oLock(&m_oMutex);
        QStringList lstCalls = m_lstCalls;
        m_lstCalls.clear();
        return lstCalls;
    }

    void showWarning(const QString& strTitle, const QString& strText) override { add("showWarning", {strTitle, strText}); }
    void updateVessel(int nEast, int nNorth, int nHeading, const QString& strName) override
    {
        add("updateVessel", {QString::number(nEast), QString::number(nNorth), QString::number(nHeading), strName});
    }
    // The Refusal argument is not recorded, so two calls that differ only in it give the same
    // line.
    void openPlanJob(const QString& strFile, Refusal) override { add("openPlanJob", {strFile}); }
    void activatePlanLine(int nLine, Refusal) override { add("activatePlanLine", {QString::number(nLine)}); }
    // QString::number on a bool writes "1" or "0", the form the tests expect, as in
    // "surveyLoadGrid(C:/x|0)".
    void setLoggingState(bool bOn) override { add("setLoggingState", {QString::number(bOn)}); }
    void addDynamicObject(const QString& strName, const QString& strCsv) override { add("addDynamicObject", {strName, strCsv}); }
    void addSoundingObject(const QString& strName, const QString& strCsv) override { add("addSoundingObject", {strName, strCsv}); }
    void setCorridorWidth(float fWidth) override { add("setCorridorWidth", {QString::number(static_cast<double>(fWidth))}); }
    void updateProj(const QString& strPath) override { add("updateProj", {strPath}); }
    void updateCorvAddr(const QString& strGroup) override { add("updateCorvAddr", {strGroup}); }
    void moveToVessel(bool bFollow, int nX, int nY) override
    {
        add("moveToVessel", {QString::number(bFollow), QString::number(nX), QString::number(nY)});
    }
    void addTvgplObject(const QString& strKind) override { add("addTvgplObject", {strKind}); }
    void selectTvgplObjects(const QString& strDatagram) override { add("selectTvgplObjects", {strDatagram}); }
    void surveyLoadGrid(const QString& strFolder, bool bRealTime) override
    {
        add("surveyLoadGrid", {strFolder, QString::number(bRealTime)});
    }
    void closeAllSurveys() override { add("closeAllSurveys", {}); }
    // The points are moved into m_lstTails instead of being written as text, so the caller's
    // vector is left moved-from.
    void pushDepthTail(std::vector<double>&& adPoints, const QString& strTailName) override
    {
        QMutexLocker oLock(&m_oMutex);
        m_lstTails.push_back({strTailName, std::move(adPoints)});
    }
    // Written as hex so that a binary datagram stays on one line; for example, the bytes 0x24 0x0A
    // become "240a".
    void addPositionDatagram(const QByteArray& baDatagram) override { add("addPositionDatagram", {QString::fromLatin1(baDatagram.toHex())}); }
    void applySurveyProjection(const QString& strProjFile, const QString& strSurveyFolder,
                               std::function<void(const QString&)> fnUse) override
    {
        // The call is recorded before the continuation is stored. Each call replaces the earlier
        // continuation, and the sink never runs it itself.
        add("applySurveyProjection", {strProjFile, strSurveyFolder});
        QMutexLocker oLock(&m_oMutex);
        m_fnUseProjection = std::move(fnUse);
    }

    // The depth-tail hand-overs since the last call.
    struct Tail {
        QString name;
        std::vector<double> points;
    };
    std::vector<Tail> takeTails()
    {
        QMutexLocker oLock(&m_oMutex);
        // Hands out the collected tails and leaves an empty vector, in one locked step.
        return std::exchange(m_lstTails, {});
    }
    // The continuation of the last applySurveyProjection.
    std::function<void(const QString&)> useProjection()
    {
        QMutexLocker oLock(&m_oMutex);
        // The function stays set until the next applySurveyProjection, and it is empty before the
        // first one.
        return m_fnUseProjection;
    }

protected:
    // For example, "surveyLoadGrid" with {"C:/a", "0"} gives "surveyLoadGrid(C:/a|0)", and no
    // arguments give "closeAllSurveys()".
    void add(const char* szName, const QStringList& lstArgs)
    {
        QMutexLocker oLock(&m_oMutex);
        m_lstCalls << QLatin1String(szName) + QLatin1Char('(') + lstArgs.join(QLatin1Char('|')) + QLatin1Char(')');
    }

private:
    // Declared mutable so that the const calls() can lock it.
    mutable QMutex m_oMutex;
    QStringList m_lstCalls;
    std::vector<Tail> m_lstTails;
    std::function<void(const QString&)> m_fnUseProjection;
};
