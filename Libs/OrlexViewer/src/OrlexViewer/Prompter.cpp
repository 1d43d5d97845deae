#include "OrlexViewer/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSpacerItem>
#include <QToolTip>
#include <QWindow>

namespace {

CPrompter* s_pInstalled = nullptr;

// Room a window manager's title bar takes besides the title: the window icon, its buttons and
// their spacing (about eight bar heights).
constexpr int kTitleBarButtonsWidth = 160;

// The width a window's contents need for the window manager to show its whole title.
int titleWidth(const QWidget& window, const QString& strTitle, const QMargins& margins)
{
    QFont titleFont = window.font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(strTitle) + kTitleBarButtonsWidth - margins.left() - margins.right();
}

// A message box no narrower than its title (a short text gives a small box, and the window
// manager would cut the title).
QMessageBox::StandardButton execBox(QMessageBox::Icon eIcon, QWidget* pParent, const QString& strTitle,
                                    const QString& strText, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(eIcon, strTitle, strText, buttons, pParent);
    if (auto* pLayout = qobject_cast<QGridLayout*>(box.layout()))
        pLayout->addItem(new QSpacerItem(titleWidth(box, strTitle, pLayout->contentsMargins()), 0, QSizePolicy::Minimum,
                                         QSizePolicy::Minimum),
                         pLayout->rowCount(), 0, 1, pLayout->columnCount());
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace

QMessageBox::StandardButton CPrompter::question(QWidget* pParent, const QString& strTitle, const QString& strText,
                                                QMessageBox::StandardButtons buttons)
{
    return execBox(QMessageBox::Question, pParent, strTitle, strText, buttons);
}

QAction* CPrompter::popup(QMenu& menu, const QPoint& oGlobalPos)
{
    return menu.exec(oGlobalPos);
}

void CPrompter::toolTip(const QPoint& oGlobalPos, const QString& strText, QWidget* pWidget, int nMsecDisplayTime)
{
    if (strText.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(oGlobalPos, strText, pWidget, QRect(), nMsecDisplayTime);
    // The tip lies beside the pointer, over the viewer's window (another process's): the pointer
    // passes through it, or moves and clicks over the tip would never reach the view.
    for (QWidget* pTop : QApplication::topLevelWidgets()) {
        QWindow* pWindow = pTop->windowHandle();
        if (pTop->inherits("QTipLabel") && pWindow && !pWindow->flags().testFlag(Qt::WindowTransparentForInput))
            pWindow->setFlag(Qt::WindowTransparentForInput, true);
    }
}

QMessageBox::StandardButton CPrompter::warning(QWidget* pParent, const QString& strTitle, const QString& strText,
                                               QMessageBox::StandardButtons buttons)
{
    return execBox(QMessageBox::Warning, pParent, strTitle, strText, buttons);
}

int CPrompter::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

bool CPrompter::getInt(QWidget* pParent, const QString& strTitle, const QString& strLabel, int nValue, int nMin,
                       int nMax, int nStep, int& nResult)
{
    QInputDialog dialog(pParent);
    dialog.setWindowTitle(strTitle);
    dialog.setLabelText(strLabel);
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(nMin, nMax);
    dialog.setIntStep(nStep);
    dialog.setIntValue(nValue);
    // The small form would leave the window manager too narrow a title bar for the whole title.
    // The dialog takes its size from its layout: the label is widened.
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    if (auto* pLabel = dialog.findChild<QLabel*>())
        pLabel->setMinimumWidth(titleWidth(dialog, strTitle, margins));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    nResult = dialog.intValue();
    return true;
}

QString CPrompter::saveFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                const QString& strFilter)
{
    return QFileDialog::getSaveFileName(pParent, strCaption, strDir, strFilter);
}

QString CPrompter::openFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                const QString& strFilter)
{
    return QFileDialog::getOpenFileName(pParent, strCaption, strDir, strFilter);
}

void CPrompter::information(QWidget* pParent, const QString& strTitle, const QString& strText)
{
    execBox(QMessageBox::Information, pParent, strTitle, strText, QMessageBox::Ok);
}

QString CPrompter::existingDirectory(QWidget* pParent, const QString& strCaption, const QString& strDir)
{
    return QFileDialog::getExistingDirectory(pParent, strCaption, strDir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

CPrompter& CPrompter::current()
{
    static CPrompter s_default;
    return s_pInstalled ? *s_pInstalled : s_default;
}

CPrompter* CPrompter::install(CPrompter* pPrompter)
{
    CPrompter* pPrevious = s_pInstalled;
    s_pInstalled = pPrompter;
    return pPrevious;
}
