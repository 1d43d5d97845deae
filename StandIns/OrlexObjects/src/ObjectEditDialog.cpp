/*
 * Builds a modal form from an ObjectEditValues, shows it, and on OK writes the edited fields back
 * into the same struct. Every object gets name, colour and link rows. A point also gets latitude
 * and longitude boxes, while any other object gets north and east shift boxes that start at 0. The
 * colour text is checked with isColorText from the readers, both live to enable OK and again after
 * the dialog closes. Cancel leaves the struct untouched.
 */
#include "ObjectEditDialog.h"

#include "ObjectReaders.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace orlex_objects {

namespace {

// The range is symmetric, so 90 gives -90 to 90. The range and decimals are set before the value
// so that the value is clamped and rounded to them.
QDoubleSpinBox* spinBox(QWidget* pParent, const QString& strName, double dLimit, int nDecimals, double dValue)
{
    auto* pBox = new QDoubleSpinBox(pParent);
    pBox->setObjectName(strName);
    pBox->setRange(-dLimit, dLimit);
    pBox->setDecimals(nDecimals);
    pBox->setValue(dValue);
    return pBox;
}

} // namespace

bool editObjectValues(ObjectEditValues& values)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ObjectEditDialog"));
    dialog.setWindowTitle(QStringLiteral("Edit object"));
    // The layout and every widget are parented to the dialog on the stack, so they are all deleted
    // when this function returns.
    auto* pForm = new QFormLayout(&dialog);
    pForm->addRow(QStringLiteral("Kind"), new QLabel(values.strKind, &dialog));

    auto* pName = new QLineEdit(values.strName, &dialog);
    pName->setObjectName(QStringLiteral("name"));
    pName->setMaxLength(256);
    pForm->addRow(QStringLiteral("Name"), pName);

    auto* pColor = new QLineEdit(values.oColor.name(), &dialog);
    pColor->setObjectName(QStringLiteral("color"));
    // The validator also accepts partial input such as "#12", so the text can be an incomplete
    // colour while typing, which is why OK is toggled below.
    pColor->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{6}")), pColor));
    pForm->addRow(QStringLiteral("Colour (#rrggbb)"), pColor);

    auto* pLink = new QLineEdit(values.strLink, &dialog);
    pLink->setObjectName(QStringLiteral("link"));
    pLink->setMaxLength(1024);
    pForm->addRow(QStringLiteral("Media file or URL"), pLink);

    QDoubleSpinBox* pFirst = nullptr;
    QDoubleSpinBox* pSecond = nullptr;
    if (values.bPoint) {
        pFirst = spinBox(&dialog, QStringLiteral("latitude"), 90, 7, values.dLatitude);
        pSecond = spinBox(&dialog, QStringLiteral("longitude"), 180, 7, values.dLongitude);
        pForm->addRow(QStringLiteral("Latitude (degrees)"), pFirst);
        pForm->addRow(QStringLiteral("Longitude (degrees)"), pSecond);
    } else {
        pFirst = spinBox(&dialog, QStringLiteral("shiftNorth"), 100000, 2, 0);
        pSecond = spinBox(&dialog, QStringLiteral("shiftEast"), 100000, 2, 0);
        pForm->addRow(QStringLiteral("Move north (m)"), pFirst);
        pForm->addRow(QStringLiteral("Move east (m)"), pSecond);
    }

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    pForm->addRow(pButtons);
    QObject::connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(pButtons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK only with a complete colour.
    QObject::connect(pColor, &QLineEdit::textChanged, &dialog, [pButtons, pColor]() {
        pButtons->button(QDialogButtonBox::Ok)->setEnabled(isColorText(pColor->text()));
    });

    // The colour is checked again here, so an incomplete colour returns false and leaves values
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || !isColorText(pColor->text()))
        return false;
    // Fields are written only after acceptance; until here values still holds the caller's data.
    values.strName = pName->text();
    values.oColor = QColor(pColor->text());
    // The link is stored without surrounding spaces, so an all-blank entry becomes empty.
    values.strLink = pLink->text().trimmed();
    if (values.bPoint) {
        values.dLatitude = pFirst->value();
        values.dLongitude = pSecond->value();
    } else {
        // Shifts are metres relative to the current place, because the boxes started at 0 each
        // time the dialog opened.
        values.dShiftNorth = pFirst->value();
        values.dShiftEast = pSecond->value();
    }
    return true;
}

} // namespace orlex_objects
