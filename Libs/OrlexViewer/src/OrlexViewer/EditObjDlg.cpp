/*
 * Shows the stored (east, north) points of a plan object in a table and, when the format radio
 * changes, redraws them as degrees, as degrees and minutes, or as the projected pair. Each redraw
 * converts from the stored points, not from the table. Deleting one of the first m_nPoints rows
 * also removes that pair from the stored points, so later format changes still match the table. On
 * OK every filled row is parsed, converted back to the projected pair if needed and collected as
 * text. A cell that does not parse keeps the dialog open and names its row.
 */
#include "OrlexViewer/EditObjDlg.h"

#include "Projection/Projection.h"
#include "QtAppFramework/TypedNumbers.h"
#include "SurveyUtils/Navigation.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

// m_nPoints is clamped at 0, and the table starts with that many empty rows for setPoints to fill.
CEditObjDlg::CEditObjDlg(int nPoints) : QDialog(nullptr), m_nPoints(std::max(nPoints, 0))
{
    setWindowTitle(QStringLiteral("Edit object"));
    auto* pLayout = new QHBoxLayout(this);

    auto* pFormats = new QGroupBox(QStringLiteral("Coordinate system"), this);
    auto* pFormatLayout = new QVBoxLayout(pFormats);
    m_pFormatGroup = new QButtonGroup(this);
    // Button ids 0, 1 and 2 are the format numbers that onRadio and accept use; id 2 starts
    // checked, which matches m_nFormat's initial 2.
    const char* const aNames[] = {"DD.MMMMM", "DDMM.SSSS", "ProjCoord"};
    for (int i = 0; i < 3; ++i) {
        auto* pButton = new QRadioButton(QLatin1String(aNames[i]), pFormats);
        pButton->setChecked(i == 2);
        m_pFormatGroup->addButton(pButton, i);
        pFormatLayout->addWidget(pButton);
    }
    pFormatLayout->addStretch();
    // idClicked comes only from clicks, so the initial setChecked does not run onRadio.
    connect(m_pFormatGroup, &QButtonGroup::idClicked, this, &CEditObjDlg::onRadio);
    pLayout->addWidget(pFormats);

    auto* pFrame = new QFrame(this);
    auto* pFrameLayout = new QVBoxLayout(pFrame);
    m_pTable = new QTableWidget(m_nPoints, 3, pFrame);
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("East"), QStringLiteral("North"), QStringLiteral("Delete")});
    pFrameLayout->addWidget(m_pTable);
    auto* pAdd = new QPushButton(QStringLiteral("Add"), pFrame);
    connect(pAdd, &QPushButton::clicked, this, &CEditObjDlg::onAddPoint);
    pFrameLayout->addWidget(pAdd);
    // Hidden until accept refuses a cell; refusal() reads it back.
    m_pRefusal = new QLabel(pFrame);
    m_pRefusal->setObjectName(QStringLiteral("refusal"));
    m_pRefusal->setStyleSheet(QStringLiteral("color: #e0312b;"));
    m_pRefusal->setWordWrap(true);
    m_pRefusal->hide();
    pFrameLayout->addWidget(m_pRefusal);
    pFrameLayout->addWidget(new QLabel(QStringLiteral("Runtime params"), pFrame));
    m_pRuntime = new QPlainTextEdit(pFrame);
    pFrameLayout->addWidget(m_pRuntime);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, pFrame);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CEditObjDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CEditObjDlg::reject);
    pFrameLayout->addWidget(pButtons);
    pLayout->addWidget(pFrame, 1);
}

void CEditObjDlg::fitTable()
{
    m_pTable->resizeRowsToContents();
    m_pTable->resizeColumnsToContents();
    // Wide enough for every column, with room for the vertical scroll bar.
    m_pTable->setMinimumWidth(m_pTable->verticalHeader()->width() + m_pTable->horizontalHeader()->length()
                              + 2 * m_pTable->frameWidth() + m_pTable->verticalScrollBar()->sizeHint().width());
}

void CEditObjDlg::setPoints(std::vector<float>& points, bool bKeepStored)
{
    // With bKeepStored the stored points stay as they were and only the table shows these values;
    // a later format change redisplays the stored ones.
    if (!bKeepStored)
        m_points = points;
    std::vector<double> values(points.begin(), points.end());
    showPairs(values);
}

void CEditObjDlg::showPairs(const std::vector<double>& values)
{
    // Only the first m_nPoints rows are filled, one pair per row, and a trailing odd value is
    // ignored. Example: five values with m_nPoints 3 fill rows 0 and 1, then stop at row 2 because
    // index 5 is past the end.
    for (int nRow = 0; nRow < m_nPoints && nRow < m_pTable->rowCount(); ++nRow) {
        const std::size_t i = static_cast<std::size_t>(nRow) * 2;
        if (i + 1 >= values.size())
            break;
        // Six decimals in every format; the new items replace whatever the row held, typed edits
        // included.
        m_pTable->setItem(nRow, 0, new QTableWidgetItem(QString::number(values[i], 'f', 6)));
        m_pTable->setItem(nRow, 1, new QTableWidgetItem(QString::number(values[i + 1], 'f', 6)));
        // Each row gets its Delete button once and keeps it across format changes.
        if (!m_pTable->cellWidget(nRow, 2)) {
            auto* pDelete = new QPushButton(QStringLiteral("Del"));
            // The button deletes the row it sits in now, wherever earlier deletions moved it.
            connect(pDelete, &QPushButton::clicked, this, [this, pDelete] {
                for (int nAt = 0; nAt < m_pTable->rowCount(); ++nAt)
                    if (m_pTable->cellWidget(nAt, 2) == pDelete) {
                        onDeletePoint(nAt);
                        return;
                    }
            });
            m_pTable->setCellWidget(nRow, 2, pDelete);
        }
    }
    fitTable();
}

void CEditObjDlg::setRuntimeParams(const QString& strText)
{
    m_pRuntime->setPlainText(strText);
}

QString CEditObjDlg::getRuntimeParams() const
{
    return m_pRuntime->toPlainText();
}

void CEditObjDlg::onAddPoint()
{
    // Appended after the stored rows, empty and without a Delete button; it is not in m_points and
    // only accept reads it.
    m_pTable->insertRow(m_pTable->rowCount());
    fitTable();
}

void CEditObjDlg::onDeletePoint(int nRow)
{
    if (nRow < 0 || nRow >= m_pTable->rowCount())
        return;
    // A stored point deleted stays deleted when the format changes, and its neighbours are not
    // written into the rows below them.
    if (nRow < m_nPoints) {
        // Example: three stored points (six floats) and row 1 deleted: floats 2 and 3 go,
        // m_nPoints becomes 2, and the old row 2 moves up to row 1 with its pair now at floats 2
        // and 3.
        const std::size_t i = static_cast<std::size_t>(nRow) * 2;
        if (i + 1 < m_points.size())
            m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(i), m_points.begin() + static_cast<std::ptrdiff_t>(i + 2));
        --m_nPoints;
    }
    // A row added by onAddPoint only leaves the table.
    m_pTable->removeRow(nRow);
}

void CEditObjDlg::onRadio(int nRadio)
{
    qDebug() << "Radio " << nRadio;
    // Kept for accept, which reads the table in this format.
    m_nFormat = nRadio;
    // Any id but 0 and 1 is the projected format, where the stored values are shown unchanged.
    if (nRadio != 0 && nRadio != 1) {
        m_pTable->setHorizontalHeaderLabels({QStringLiteral("East"), QStringLiteral("North"), QStringLiteral("Delete")});
        std::vector<double> values(m_points.begin(), m_points.end());
        showPairs(values);
        return;
    }
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("Lat"), QStringLiteral("Lon"), QStringLiteral("Delete")});
    std::vector<double> values;
    // Each stored pair is east then north; both are scaled by 100 and passed north first. Example:
    // (5123.45, 65432.10) goes in as north 6543210, east 512345.
    for (std::size_t i = 0; i + 1 < m_points.size(); i += 2) {
        double dLatitude = 0;
        double dLongitude = 0;
        CProjection::instance()->toGeographic(static_cast<double>(m_points[i + 1]) * 100.0,
                                              static_cast<double>(m_points[i]) * 100.0, dLatitude, dLongitude);
        if (nRadio == 1) {
            double dLat = 0;
            double dLon = 0;
            // Format 1 passes the degrees on to degreesToDdmm; format 0 shows them as they are.
            degreesToDdmm(dLatitude, dLongitude, &dLat, &dLon);
            dLatitude = dLat;
            dLongitude = dLon;
        }
        values.push_back(dLatitude);
        values.push_back(dLongitude);
    }
    // Only stored points are converted; text in rows added by onAddPoint stays as typed and is now
    // read in the new format.
    showPairs(values);
}

void CEditObjDlg::accept()
{
    QStringList lstResult;
    for (int nRow = 0; nRow < m_pTable->rowCount(); ++nRow) {
        const QTableWidgetItem* pFirst = m_pTable->item(nRow, 0);
        const QTableWidgetItem* pSecond = m_pTable->item(nRow, 1);
        // A row with either cell missing or blank is skipped without complaint.
        if (!pFirst || !pSecond || pFirst->text().trimmed().isEmpty() || pSecond->text().trimmed().isEmpty())
            continue;
        // A number as typed on this desktop ("12,5" too where it writes a decimal comma); any
        // other text keeps the dialog open with the row named, never a point at 0.
        double dFirst = 0;
        double dSecond = 0;
        const bool bFirst = typedDecimal(pFirst->text(), dFirst);
        if (!bFirst || !typedDecimal(pSecond->text(), dSecond)) {
            // The first cell that does not parse is named and selected; when both are bad, the
            // first column is the one reported.
            const QString strBad = bFirst ? pSecond->text() : pFirst->text();
            m_pRefusal->setText(tr("Point %1: \"%2\" is no number.").arg(nRow + 1).arg(strBad));
            m_pRefusal->show();
            m_pTable->setCurrentCell(nRow, bFirst ? 1 : 0);
            return;
        }
        // Formats 0 and 1 go back through toProjected and give east then north, divided by 100 and
        // written with two decimals, which undoes onRadio's scaling.
        if (m_nFormat == 0 || m_nFormat == 1) {
            double dLatitude = dFirst;
            double dLongitude = dSecond;
            if (m_nFormat == 1) {
                double dLat = 0;
                double dLon = 0;
                ddmmToDegrees(dLatitude, dLongitude, &dLat, &dLon);
                dLatitude = dLat;
                dLongitude = dLon;
            }
            double dNorth = 0;
            double dEast = 0;
            CProjection::instance()->toProjected(dLatitude, dLongitude, dNorth, dEast);
            lstResult << QString::number(dEast / 100.0, 'f', 2) << QString::number(dNorth / 100.0, 'f', 2);
        } else {
            // In the projected format the typed text itself is kept, through pointDecimalText,
            // with no rounding.
            lstResult << pointDecimalText(pFirst->text()) << pointDecimalText(pSecond->text());
        }
    }
    // m_result changes only here, so a refused accept leaves the previous result in place.
    m_pRefusal->hide();
    m_result = lstResult;
    done(QDialog::Accepted);
}

QString CEditObjDlg::refusal() const
{
    return m_pRefusal->isHidden() ? QString() : m_pRefusal->text();
}
