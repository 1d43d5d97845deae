// What the controller puts in front of the operator (question boxes, pop-up menus, tool tips),
// behind one replaceable object so that tests can answer without a modal loop.
#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QAction;
class QDialog;
class QMenu;
class QWidget;

class CPrompter
{
public:
    virtual ~CPrompter() = default;

    // Enter answers with the default button; a question whose Yes destroys or replaces something
    // passes the answer that keeps it (No), which Escape gives too.
    virtual QMessageBox::StandardButton question(QWidget* pParent, const QString& strTitle, const QString& strText,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The chosen action; null when the menu was closed without a choice.
    virtual QAction* popup(QMenu& menu, const QPoint& oGlobalPos);
    // An empty text hides the tip.
    virtual void toolTip(const QPoint& oGlobalPos, const QString& strText, QWidget* pWidget, int nMsecDisplayTime = -1);
    virtual QMessageBox::StandardButton warning(QWidget* pParent, const QString& strTitle, const QString& strText,
                                                QMessageBox::StandardButtons buttons);
    // Runs the dialog modally; QDialog::Accepted or Rejected.
    virtual int execDialog(QDialog& dialog);
    // False when cancelled.
    virtual bool getInt(QWidget* pParent, const QString& strTitle, const QString& strLabel, int nValue, int nMin,
                        int nMax, int nStep, int& nResult);
    // Empty when cancelled. A name given without an extension of the filter (or of lstKept, which
    // the filter does not show) gets the chosen filter's first one. The operator is asked before
    // an existing file of that name is replaced. A strDir that names a file (a folder's file, or
    // one to be made there) opens the dialog on it: its name given, under the filter that lists it.
    virtual QString saveFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                 const QString& strFilter, const QStringList& lstKept = QStringList());
    // The same dialog for a caller that completes the name itself: fnWritten gives the file a
    // chosen name is written to, which is the one the operator is asked about. Empty when
    // cancelled, else the name as chosen (with the extension the dialog adds to a bare name).
    virtual QString saveFileNameFor(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                    const QString& strFilter, const std::function<QString(const QString&)>& fnWritten);
    virtual QString openFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                 const QString& strFilter);
    // One entry chosen from a list, for a command that destroys or unloads what is chosen: none is
    // preselected, and OK (with Enter) waits until the operator picks one; a double click on an
    // entry chooses it. Empty when cancelled.
    virtual QString chooseItem(QWidget* pParent, const QString& strTitle, const QString& strLabel,
                               const QStringList& items);
    // An information box with an OK button.
    virtual void information(QWidget* pParent, const QString& strTitle, const QString& strText);
    // A folder chosen in a folder dialog (folders only, symbolic links not resolved); empty when
    // cancelled.
    virtual QString existingDirectory(QWidget* pParent, const QString& strCaption, const QString& strDir);

    // The extensions a file dialog's filter names, in order ("Jobs (*.asciiplan)" names
    // "asciiplan").
    static QStringList filterExtensions(const QString& strFilter);
    // strFile as it is when it ends in one of the filter's extensions (or of lstKept), else with
    // the chosen filter's first extension (the filter's first when none was chosen) added.
    static QString withFilterExtension(const QString& strFile, const QString& strFilter,
                                       const QString& strChosenFilter = QString(), const QStringList& lstKept = QStringList());

    // Widens a message box to its title, so that the window manager shows the whole title (a
    // short text gives a narrow box, whose title the manager cuts).
    static void fitToTitle(QMessageBox& box);

    // The prompter in use; the default one shows real boxes and menus.
    static CPrompter& current();
    // Installs a prompter (null restores the default) and returns the one it replaces; the caller
    // keeps ownership.
    static CPrompter* install(CPrompter* pPrompter);

private:
    // The save dialog of both: the name chosen and the file it is written to.
    std::pair<QString, QString> askSaveFile(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                            const QString& strFilter,
                                            const std::function<QString(const QString&, const QString&)>& fnWritten);
};
