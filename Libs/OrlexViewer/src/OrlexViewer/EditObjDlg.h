// Edits the vertices of a plan line or polygon as a table in one of three coordinate formats, with
// a free runtime-parameter text.
#pragma once

#include <QDialog>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

class CEditObjDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CEditObjDlg(int nPoints);

    // (east, north) pairs; unless bKeepStored they become the dialog's points.
    void setPoints(std::vector<float>& points, bool bKeepStored);
    void setRuntimeParams(const QString& strText);
    QString getRuntimeParams() const;
    // After accept: east, north, east, north, ... as text, in metres. Rows with a cell missing or
    // empty are left out.
    const QStringList& coordinateList() const { return m_result; }
    // Why the last accept kept the dialog open (a cell that is no number); empty when it did not.
    QString refusal() const;
    QTableWidget* table() const { return m_pTable; }
    QButtonGroup* formatButtons() const { return m_pFormatGroup; }

signals:
    void clicked(int nRadio);

public slots:
    void onAddPoint();
    void onDeletePoint(int nRow);
    void onRadio(int nRadio);
    void accept() override;

private:
    void showPairs(const std::vector<double>& values);
    void fitTable();

    std::vector<float> m_points;
    // The first rows, which show the stored points; a deleted point leaves both.
    int m_nPoints = 0;
    QStringList m_result;
    QTableWidget* m_pTable = nullptr;
    QPlainTextEdit* m_pRuntime = nullptr;
    QLabel* m_pRefusal = nullptr;
    QButtonGroup* m_pFormatGroup = nullptr;
    int m_nFormat = 2;
};
