#include "OrlexViewer/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QToolTip>
#include <QWindow>

#include <algorithm>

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

QMessageBox::StandardButton execBox(QMessageBox::Icon eIcon, QWidget* pParent, const QString& strTitle,
                                    const QString& strText, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(eIcon, strTitle, strText, buttons, pParent);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
        box.setEscapeButton(defaultButton);
    }
    CPrompter::fitToTitle(box);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

// The small form of an input dialog would leave the window manager too narrow a title bar for the
// whole title. The dialog takes its size from its layout: the label is widened.
void widenToTitle(QInputDialog& dialog, const QString& strTitle)
{
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    if (auto* pLabel = dialog.findChild<QLabel*>())
        pLabel->setMinimumWidth(titleWidth(dialog, strTitle, margins));
}

} // namespace

void CPrompter::fitToTitle(QMessageBox& box)
{
    if (auto* pLayout = qobject_cast<QGridLayout*>(box.layout()))
        pLayout->addItem(new QSpacerItem(titleWidth(box, box.windowTitle(), pLayout->contentsMargins()), 0,
                                         QSizePolicy::Minimum, QSizePolicy::Minimum),
                         pLayout->rowCount(), 0, 1, pLayout->columnCount());
}

QMessageBox::StandardButton CPrompter::question(QWidget* pParent, const QString& strTitle, const QString& strText,
                                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return execBox(QMessageBox::Question, pParent, strTitle, strText, buttons, defaultButton);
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
    widenToTitle(dialog, strTitle);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    nResult = dialog.intValue();
    return true;
}

QString CPrompter::chooseItem(QWidget* pParent, const QString& strTitle, const QString& strLabel, const QStringList& items)
{
    QInputDialog dialog(pParent);
    dialog.setWindowTitle(strTitle);
    dialog.setLabelText(strLabel);
    // The list form starts with no entry current and OK disabled; the combo box form would show
    // the first entry chosen, and Enter would take it.
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    widenToTitle(dialog, strTitle);
    auto* pList = dialog.findChild<QListView*>();
    auto* pButtons = dialog.findChild<QDialogButtonBox*>();
    QPushButton* pOk = pButtons ? pButtons->button(QDialogButtonBox::Ok) : nullptr;
    if (!pList || !pOk)
        return QString();
    const auto chosen = [pList] {
        const QModelIndexList rows = pList->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data().toString();
    };
    // The dialog enables OK for an entry made current (as the keyboard does without choosing it);
    // OK follows the choice.
    const auto followChoice = [pOk, chosen] { pOk->setEnabled(!chosen().isEmpty()); };
    QObject::connect(pList->selectionModel(), &QItemSelectionModel::currentRowChanged, pOk, followChoice);
    QObject::connect(pList->selectionModel(), &QItemSelectionModel::selectionChanged, pOk, followChoice);
    QObject::connect(pList, &QListView::doubleClicked, &dialog, [&dialog, chosen] {
        if (!chosen().isEmpty())
            dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return chosen();
}

QString CPrompter::saveFileName(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                const QString& strFilter, const QStringList& lstKept)
{
    // A name with a dot of its own ("line.2") is not completed by the dialog.
    return askSaveFile(pParent, strCaption, strDir, strFilter,
                       [&strFilter, &lstKept](const QString& strChosen, const QString& strChosenFilter) {
                           return withFilterExtension(strChosen, strFilter, strChosenFilter, lstKept);
                       })
        .second;
}

QString CPrompter::saveFileNameFor(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                   const QString& strFilter, const std::function<QString(const QString&)>& fnWritten)
{
    return askSaveFile(pParent, strCaption, strDir, strFilter,
                       [&fnWritten](const QString& strChosen, const QString&) { return fnWritten(strChosen); })
        .first;
}

std::pair<QString, QString> CPrompter::askSaveFile(QWidget* pParent, const QString& strCaption, const QString& strDir,
                                                   const QString& strFilter,
                                                   const std::function<QString(const QString&, const QString&)>& fnWritten)
{
    QFileDialog dialog(pParent, strCaption, strDir, strFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Opened on a file: its name given, under the first filter that lists it.
    if (const QFileInfo oOffered(strDir); !strDir.isEmpty() && !oOffered.isDir()) {
        for (const QString& strNameFilter : dialog.nameFilters()) {
            const QStringList lstExtensions = filterExtensions(strNameFilter);
            if (std::any_of(lstExtensions.begin(), lstExtensions.end(), [&oOffered](const QString& strExtension) {
                    return oOffered.fileName().endsWith(QLatin1Char('.') + strExtension, Qt::CaseInsensitive);
                })) {
                dialog.selectNameFilter(strNameFilter);
                break;
            }
        }
        dialog.selectFile(oOffered.fileName());
    }
    // The question comes below, about the file that is really written: the dialog would ask about
    // the name as typed (a desktop's own dialog before its default suffix is added), and a caller
    // may complete the name further.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A name typed without an extension gets the chosen filter's.
    const auto extensionOf = [](const QString& strNameFilter) { return filterExtensions(strNameFilter).value(0); };
    dialog.setDefaultSuffix(extensionOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, extensionOf](const QString& strNameFilter) { dialog.setDefaultSuffix(extensionOf(strNameFilter)); });
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString strChosen = dialog.selectedFiles().first();
        const QString strWritten = fnWritten(strChosen, dialog.selectedNameFilter());
        // Not replaced: the dialog again, as the dialog itself does.
        if (!QFileInfo::exists(strWritten)
            || question(pParent, strCaption,
                        QObject::tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(strWritten).fileName()),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   == QMessageBox::Yes)
            return {strChosen, strWritten};
    }
}

QStringList CPrompter::filterExtensions(const QString& strFilter)
{
    static const QRegularExpression s_oPattern(QStringLiteral("\\*\\.([^\\s;()*]+)"));
    QStringList lstExtensions;
    for (QRegularExpressionMatchIterator it = s_oPattern.globalMatch(strFilter); it.hasNext();)
        lstExtensions << it.next().captured(1);
    return lstExtensions;
}

QString CPrompter::withFilterExtension(const QString& strFile, const QString& strFilter, const QString& strChosenFilter,
                                       const QStringList& lstKept)
{
    const QStringList lstExtensions = filterExtensions(strFilter);
    for (const QString& strExtension : lstExtensions + lstKept)
        if (strFile.endsWith(QLatin1Char('.') + strExtension, Qt::CaseInsensitive))
            return strFile;
    const QString strExtension = filterExtensions(strChosenFilter).value(0, lstExtensions.value(0));
    return strFile.isEmpty() || strExtension.isEmpty() ? strFile : strFile + QLatin1Char('.') + strExtension;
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
