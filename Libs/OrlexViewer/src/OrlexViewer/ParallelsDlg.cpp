#include "OrlexViewer/ParallelsDlg.h"

#include "QtAppFramework/TypedNumbers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>

#include <cmath>
#include <vector>

namespace {

// The planning library's bounds: at most this many lines to a side, spacings in metres above 0
// and below kMaxSpacing.
constexpr int kMaxLines = 50;
constexpr double kMaxSpacing = 1e6;

const char* const s_szFault = "fault";

QString translated(const char* szText)
{
    return QCoreApplication::translate("dlgParallels", szText);
}

// What is wrong with the values, and the fields that hold it; no fields when nothing is.
struct Fault
{
    QString strText;
    std::vector<QLineEdit*> fields;
};

// A count as typed: empty is none; -1 when it is no whole number from 0 to kMaxLines.
int lineCount(const QLineEdit* pEdit)
{
    if (pEdit->text().isEmpty())
        return 0;
    bool bOk = false;
    const int nCount = pEdit->text().toInt(&bOk);
    return bOk && nCount >= 0 && nCount <= kMaxLines ? nCount : -1;
}

// A spacing as typed: "12.5", or "12,5" where the desktop writes a decimal comma.
bool isSpacing(const QLineEdit* pEdit)
{
    double dSpacing = 0;
    return typedDecimal(pEdit->text(), dSpacing) && dSpacing > 0 && dSpacing < kMaxSpacing;
}

// A spacing the side's lines need; szSide as in "the distance to port".
Fault spacingFault(QLineEdit* pEdit, const char* szSide)
{
    if (isSpacing(pEdit))
        return {};
    if (pEdit->text().isEmpty())
        return {translated("Give the distance %1.").arg(translated(szSide)), {pEdit}};
    return {translated("The distance %1 must be a number of metres above 0, not \"%2\".").arg(translated(szSide), pEdit->text()), {pEdit}};
}

void markField(QLineEdit* pEdit, bool bFault)
{
    if (pEdit->property(s_szFault).toBool() == bFault)
        return;
    pEdit->setProperty(s_szFault, bFault);
    // The style sheet's property rule is looked at again.
    pEdit->style()->unpolish(pEdit);
    pEdit->style()->polish(pEdit);
}

} // namespace

CParallelsDlg::CParallelsDlg() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("dlgParallels"));
    setWindowTitle(translated("Make Parallels"));
    resize(260, 162);
    // A field at fault is framed in red, over the application's style.
    setStyleSheet(QStringLiteral("QLineEdit[fault=\"true\"] { border: 2px solid #e0312b; }"
                                 "QLabel#refusal { color: #e0312b; }"));
    auto* pGrid = new QGridLayout(this);
    linesPort = new QLineEdit(this);
    linesStbd = new QLineEdit(this);
    distPort = new QLineEdit(this);
    distStbd = new QLineEdit(this);
    linesPort->setObjectName(QStringLiteral("linesPort"));
    linesStbd->setObjectName(QStringLiteral("linesStbd"));
    distPort->setObjectName(QStringLiteral("distPort"));
    distStbd->setObjectName(QStringLiteral("distStbd"));
    // An empty count makes no lines on its side.
    for (QLineEdit* pCount : {linesPort, linesStbd}) {
        pCount->setPlaceholderText(QStringLiteral("0"));
        pCount->setToolTip(translated("Empty: no lines to this side"));
    }
    pGrid->addWidget(new QLabel(translated("Lines to port:"), this), 0, 0);
    pGrid->addWidget(linesPort, 0, 1);
    pGrid->addWidget(new QLabel(translated("Distance:"), this), 0, 2);
    pGrid->addWidget(distPort, 0, 3);
    pGrid->addWidget(new QLabel(translated("Lines to stbd:"), this), 1, 0);
    pGrid->addWidget(linesStbd, 1, 1);
    pGrid->addWidget(new QLabel(translated("Distance:"), this), 1, 2);
    pGrid->addWidget(distStbd, 1, 3);
    cmbReverse = new QCheckBox(translated("Reverse Lines"), this);
    cmbReverse->setObjectName(QStringLiteral("cmbReverse"));
    pGrid->addWidget(cmbReverse, 2, 0, 1, 2);
    m_pRefusal = new QLabel(this);
    m_pRefusal->setObjectName(QStringLiteral("refusal"));
    m_pRefusal->setWordWrap(true);
    m_pRefusal->hide();
    pGrid->addWidget(m_pRefusal, 3, 0, 1, 4);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CParallelsDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pGrid->addWidget(pButtons, 4, 0, 1, 4);
    // Tab follows the rows as they read: count, then distance, port first.
    setTabOrder(linesPort, distPort);
    setTabOrder(distPort, linesStbd);
    setTabOrder(linesStbd, distStbd);
    setTabOrder(distStbd, cmbReverse);
    // A field typed into again is no longer marked.
    for (QLineEdit* pEdit : {linesPort, linesStbd, distPort, distStbd})
        connect(pEdit, &QLineEdit::textEdited, this, [pEdit] { markField(pEdit, false); });
}

void CParallelsDlg::setFillPolygon()
{
    m_bFill = true;
    setWindowTitle(QStringLiteral("Fill polygon"));
    linesPort->setEnabled(false);
    linesStbd->setEnabled(false);
}

QString CParallelsDlg::refusal() const
{
    return m_pRefusal->isHidden() ? QString() : m_pRefusal->text();
}

void CParallelsDlg::accept()
{
    Fault fault;
    if (m_bFill) {
        // The library takes the starboard distance, or the port one when that is empty.
        fault = spacingFault(distStbd->text().isEmpty() ? distPort : distStbd, "between the lines");
    } else {
        const int nPort = lineCount(linesPort);
        const int nStbd = lineCount(linesStbd);
        const QString strCount = translated("The number of lines %1 must be a whole number from 0 to %2, not \"%3\".");
        if (nPort < 0)
            fault = {strCount.arg(translated("to port")).arg(kMaxLines).arg(linesPort->text()), {linesPort}};
        else if (nStbd < 0)
            fault = {strCount.arg(translated("to starboard")).arg(kMaxLines).arg(linesStbd->text()), {linesStbd}};
        else if (nPort == 0 && nStbd == 0)
            fault = {translated("Give the number of lines to port or to starboard."), {linesPort, linesStbd}};
        if (fault.fields.empty() && nPort > 0)
            fault = spacingFault(distPort, "to port");
        if (fault.fields.empty() && nStbd > 0)
            fault = spacingFault(distStbd, "to starboard");
    }
    if (fault.fields.empty()) {
        showRefusal(QString(), {});
        QDialog::accept();
        return;
    }
    showRefusal(fault.strText, QList<QLineEdit*>(fault.fields.begin(), fault.fields.end()));
}

void CParallelsDlg::showRefusal(const QString& strText, const QList<QLineEdit*>& fields)
{
    for (QLineEdit* pEdit : {linesPort, linesStbd, distPort, distStbd})
        markField(pEdit, fields.contains(pEdit));
    m_pRefusal->setText(strText);
    m_pRefusal->setVisible(!strText.isEmpty());
    // The dialog grows to show the whole reason (the library's run over several lines).
    layout()->activate();
    const int nHeight = layout()->totalHeightForWidth(width());
    if (nHeight > height())
        resize(width(), nHeight);
    if (fields.isEmpty())
        return;
    fields.front()->setFocus();
    fields.front()->selectAll();
}
