/*
 * Shows the processing station's pages while keeping them confined. Every page shares one
 * in-memory profile that cancels downloads, and each page switches off local file access, plugins,
 * pop-ups, clipboard, full screen and similar features and denies feature permissions. Navigation
 * is limited to http and https addresses with a host, and new windows are refused. JavaScript
 * dialogs, console messages and file choices are written to the log instead of shown, each subject
 * to peerLineAllowed.
 */
#include "StationPage.h"

#include "QtAppFramework/PeerLineGate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

QWebEngineProfile* CStationPage::stationProfile()
{
    // Off the record (no name): nothing of the page is kept on disk.
    static QWebEngineProfile* s_poProfile = [] {
        auto* poProfile = new QWebEngineProfile(QCoreApplication::instance());
        poProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        poProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // Cancelling the item means the file is never written; the URL is only logged.
        QObject::connect(poProfile, &QWebEngineProfile::downloadRequested, poProfile, [](QWebEngineDownloadItem* poItem) {
            qWarning().noquote() << "Station page: download refused:" << poItem->url().toString();
            poItem->cancel();
        });
        return poProfile;
    }();
    return s_poProfile;
}

// stationProfile() runs before the base page is built, so the first page to be constructed creates
// the shared profile.
CStationPage::CStationPage(QObject* poParent) : QWebEnginePage(stationProfile(), poParent)
{
    QWebEngineSettings* poSettings = settings();
    for (const QWebEngineSettings::WebAttribute eOff :
         {QWebEngineSettings::LocalContentCanAccessFileUrls, QWebEngineSettings::LocalContentCanAccessRemoteUrls,
          QWebEngineSettings::PluginsEnabled, QWebEngineSettings::JavascriptCanOpenWindows,
          QWebEngineSettings::JavascriptCanAccessClipboard, QWebEngineSettings::JavascriptCanPaste,
          QWebEngineSettings::FullScreenSupportEnabled, QWebEngineSettings::ScreenCaptureEnabled,
          QWebEngineSettings::AllowRunningInsecureContent, QWebEngineSettings::AllowGeolocationOnInsecureOrigins,
          QWebEngineSettings::AllowWindowActivationFromJavaScript, QWebEngineSettings::PdfViewerEnabled,
          QWebEngineSettings::DnsPrefetchEnabled})
        poSettings->setAttribute(eOff, false);
    // Audio and video on the page start only after the operator acts on it.
    poSettings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // Camera, microphone, location, notifications and the like: always refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& oOrigin, Feature eFeature) {
        setFeaturePermission(oOrigin, eFeature, PermissionDeniedByUser);
    });
}

bool CStationPage::isAllowedAddress(const QUrl& oUrl)
{
    const QString strScheme = oUrl.scheme().toLower();
    // A file, data or other scheme is refused, and so is an http address with no host.
    return oUrl.isValid() && (strScheme == QLatin1String("http") || strScheme == QLatin1String("https")) && !oUrl.host().isEmpty();
}

bool CStationPage::acceptNavigationRequest(const QUrl& oUrl, NavigationType eType, bool bMainFrame)
{
    // This check covers every frame, not only the main one, so an embedded frame cannot load a
    // local file either.
    if (!isAllowedAddress(oUrl)) {
        qWarning().noquote() << "Station page: not opened:" << oUrl.toString();
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(oUrl, eType, bMainFrame);
}

QWebEnginePage* CStationPage::createWindow(WebWindowType)
{
    // Returning no page drops the request, so a link that asks for a new tab or window does
    // nothing.
    return nullptr;
}

namespace {

void logPageLine(const QString& strWhat, const QUrl& oOrigin, const QString& strMessage, bool bWarning = true)
{
    // The check comes before any formatting, so a page that floods its console costs little once
    // the bound refuses further lines.
    if (!peerLineAllowed(PeerRoad::Page, PeerSender::Other))
        return;
    const QString strLine =
        QStringLiteral("Station page %1 (%2): %3").arg(strWhat, cutForLog(oOrigin.toString(), 100), cutForLog(strMessage));
    if (bWarning)
        qWarning().noquote() << strLine;
    else
        qDebug().noquote() << strLine;
}

} // namespace

void CStationPage::javaScriptAlert(const QUrl& oOrigin, const QString& strMessage)
{
    logPageLine(QStringLiteral("alert not shown"), oOrigin, strMessage);
}

bool CStationPage::javaScriptConfirm(const QUrl& oOrigin, const QString& strMessage)
{
    logPageLine(QStringLiteral("confirm not shown"), oOrigin, strMessage);
    // The page sees the confirm as cancelled.
    return false;
}

bool CStationPage::javaScriptPrompt(const QUrl& oOrigin, const QString& strMessage, const QString&, QString*)
{
    // The page sees the prompt as cancelled, and its default text is ignored.
    logPageLine(QStringLiteral("prompt not shown"), oOrigin, strMessage);
    return false;
}

void CStationPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel eLevel, const QString& strMessage, int nLine,
                                            const QString& strSource)
{
    // Only error-level console messages are logged as warnings; all other levels go to debug
    // output.
    logPageLine(QStringLiteral("console"), QUrl(strSource), QStringLiteral("line %1: %2").arg(nLine).arg(strMessage),
                eLevel == ErrorMessageLevel);
}

QStringList CStationPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    // An empty list tells the page that no file was chosen.
    logPageLine(QStringLiteral("file choice refused"), url(), QString());
    return QStringList();
}
