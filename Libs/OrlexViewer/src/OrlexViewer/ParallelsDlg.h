// Asks for parallel lines (count and spacing to port and to starboard, reversed or not); also used
// to fill a polygon. Values that make no line are refused in the dialog, which stays open.
#pragma once

#include <QDialog>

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

    QLineEdit* linesPort = nullptr;
    QLineEdit* linesStbd = nullptr;
    QLineEdit* distPort = nullptr;
    QLineEdit* distStbd = nullptr;
    QCheckBox* cmbReverse = nullptr;

private:
    bool m_bFill = false;
    QLabel* m_pRefusal = nullptr;
};
