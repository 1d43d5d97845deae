/*
 * Reads numbers typed by the operator by trying the point form first and then the desktop locale's
 * form. Decimals are read without group separators, whole numbers with them.
 */
#include "QtAppFramework/TypedNumbers.h"

#include <QLocale>

#include <cmath>

namespace {

// The desktop's reading without group separators; none where its decimal mark is the point.
bool desktopDecimal(const QString& strText, double& dValue)
{
    QLocale oDesktop;
    // When the desktop's mark is the point, the point reading has already failed, so a second
    // attempt would add nothing.
    if (oDesktop.decimalPoint() == QLatin1Char('.'))
        return false;
    oDesktop.setNumberOptions(QLocale::RejectGroupSeparator);
    bool bOk = false;
    dValue = oDesktop.toDouble(strText, &bOk);
    return bOk;
}

} // namespace

bool typedDecimal(const QString& strText, double& dValue)
{
    const QString strTrimmed = strText.trimmed();
    bool bOk = false;
    double dRead = strTrimmed.toDouble(&bOk);
    if (!bOk)
        bOk = desktopDecimal(strTrimmed, dRead);
    if (!bOk || !std::isfinite(dRead))
        return false;
    dValue = dRead;
    return true;
}

QString pointDecimalText(const QString& strText)
{
    bool bPoint = false;
    strText.trimmed().toDouble(&bPoint);
    double dValue = 0;
    // Text that already reads in point form, or does not read at all, comes back unchanged. Only a
    // desktop-form decimal is rewritten, in its shortest round-trip form.
    if (bPoint || !typedDecimal(strText, dValue))
        return strText;
    return QString::number(dValue, 'g', QLocale::FloatingPointShortest);
}

bool typedWholeNumber(const QString& strText, int& nValue)
{
    const QString strTrimmed = strText.trimmed();
    bool bOk = false;
    int nRead = strTrimmed.toInt(&bOk, 10);
    if (!bOk)
        nRead = QLocale().toInt(strTrimmed, &bOk);
    if (!bOk)
        return false;
    nValue = nRead;
    return true;
}

QValidator::State CDecimalSpinBox::validate(QString& strText, int& nPos) const
{
    const QChar cMark = locale().decimalPoint();
    // The point is turned into the desktop's mark only while group separators are hidden; for
    // example, "12.5" becomes "12,5" on a comma desktop.
    if (cMark != QLatin1Char('.') && !isGroupSeparatorShown())
        strText.replace(QLatin1Char('.'), cMark);
    return QDoubleSpinBox::validate(strText, nPos);
}
