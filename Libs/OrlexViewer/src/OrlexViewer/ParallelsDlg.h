// Asks for parallel lines (count and spacing to port and to starboard, reversed or not); also used
// to fill a polygon. Values that make no line are refused in the dialog, which stays open.
#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;

class CParallelsDlg : public QDialog
{
    Q_OBJECT
public:
    CParallelsDlg();

    // Filling a polygon: titled so, without line counts; one spacing (starboard, else port).
    void setFillPolygon();
    // Closes the dialog only when its values make lines; otherwise the fields at fault are
    // marked, the reason shown and the values kept.
    void accept() override;
    // Why the values were refused; empty when they were not.
    QString refusal() const;
    // The values refused elsewhere (by the planning library) after the dialog closed: said under
    // the fields, the fields named marked, as the dialog's own checks do; shown again, the dialog
    // has what was typed.
    void showRefusal(const QString& strText, const QList<QLineEdit*>& fields);

    QLineEdit* linesPort = nullptr;
    QLineEdit* linesStbd = nullptr;
    QLineEdit* distPort = nullptr;
    QLineEdit* distStbd = nullptr;
    QCheckBox* cmbReverse = nullptr;

private:
    bool m_bFill = false;
    QLabel* m_pRefusal = nullptr;
};
