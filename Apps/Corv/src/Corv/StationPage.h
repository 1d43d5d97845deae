// The web dock's page: shows the processing station's page with the fewest rights that still
// show it (no local files, plugins, pop-ups, downloads, device permissions or modal dialogs).
#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

class CStationPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit CStationPage(QObject* poParent = nullptr);

    // Only plain web addresses are opened: no files, resources or other schemes.
    static bool isAllowedAddress(const QUrl& oUrl);
    // The profile of every station page: in memory only, downloads refused.
    static QWebEngineProfile* stationProfile();

protected:
    bool acceptNavigationRequest(const QUrl& oUrl, NavigationType eType, bool bMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType eType) override;
    // The page's alert, confirm and prompt boxes would be modal over the main window, as often as
    // the page asks: they are only logged (confirm and prompt answered "cancel"), and so are its
    // console messages, within the bound of the lines peers cause. No file is chosen for it.
    void javaScriptAlert(const QUrl& oOrigin, const QString& strMessage) override;
    bool javaScriptConfirm(const QUrl& oOrigin, const QString& strMessage) override;
    bool javaScriptPrompt(const QUrl& oOrigin, const QString& strMessage, const QString& strDefault, QString* pstrResult) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel eLevel, const QString& strMessage, int nLine,
                                  const QString& strSource) override;
    QStringList chooseFiles(FileSelectionMode eMode, const QStringList& lstOld, const QStringList& lstTypes) override;
};
