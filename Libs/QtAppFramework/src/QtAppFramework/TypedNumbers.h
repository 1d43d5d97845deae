// Numbers the operator types, read the same way on every desktop: the point, the decimal mark of
// the program's files and datagrams, is always read as one, and so is the desktop's own decimal
// mark (QLocale(): the comma of a Norwegian or German desktop).
#pragma once

#include <QDoubleSpinBox>
#include <QString>

// A decimal number as typed into a field that shows numbers with a point: "12.5", or "12,5" where
// the desktop writes a decimal comma. Group separators are no part of such a field ("1,000" is no
// number on any desktop): false for them as for any text that is no finite number.
bool typedDecimal(const QString& strText, double& dValue);

// The point form of a number typedDecimal reads ("12,5" gives "12.5"); any other text as it is.
QString pointDecimalText(const QString& strText);

// A whole number as typed: "25000", or written with the desktop's group separators ("25 000" on a
// Norwegian desktop, "25.000" on a German one, "25,000" on an English one). False for a text that
// is no whole number, a fraction included.
bool typedWholeNumber(const QString& strText, int& nValue);

// A decimal spin box, which shows its value in the desktop's form without group separators: a point
// typed on a desktop whose decimal mark is a comma is that comma, not a key that does nothing ("12"
// and "5" then made 125) or a group separator (12.5 read as 125 on a German desktop).
class CDecimalSpinBox : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& strText, int& nPos) const override;
};
