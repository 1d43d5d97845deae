#include "QtAppFramework/OutputWindow.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

COutputWindow::COutputWindow(const QString& strTitle, QWidget* parent, Qt::WindowFlags flags,
                             Qt::DockWidgetAreas areas)
    : CAppDockWidget(strTitle, parent, flags, areas)
{
    auto* poOuter = new QWidget(this);
    auto* poOuterLayout = new QHBoxLayout(poOuter);
    poOuterLayout->setSpacing(0);
    poOuterLayout->setContentsMargins(0, 4, 0, 4);

    setAllowedAreas(Qt::BottomDockWidgetArea);
    setContentsMargins(1, 0, 0, 0);

    m_poText = new QPlainTextEdit();
    m_poText->setFont(QFont(QStringLiteral("Lato"), 8));
    m_poText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_poText->setReadOnly(true);
    m_poText->setMaximumBlockCount(MaxLines);

    auto* poInner = new QWidget(poOuter);
    auto* poInnerLayout = new QHBoxLayout(poInner);
    poInnerLayout->setSpacing(0);
    poInnerLayout->setContentsMargins(4, 4, 4, 4);
    poInnerLayout->addWidget(m_poText);
    poOuterLayout->addWidget(poInner);
    setWidget(poOuter);
}

void COutputWindow::insertPlainText(QString strText)
{
    // The pane's own cursor is where the operator clicked last.
    QTextCursor oEnd(m_poText->document());
    oEnd.movePosition(QTextCursor::End);
    oEnd.insertText(strText);
}

void COutputWindow::appendPlainText(QString strText)
{
    appendLine(strText, QColor());
}

void COutputWindow::appendLine(const QString& strText, const QColor& oColour)
{
    // The pane appends in the format of its own cursor, which a click leaves in the line clicked:
    // the line gets its own format after.
    QTextCursor oLine(m_poText->document());
    oLine.movePosition(QTextCursor::End);
    oLine.setKeepPositionOnInsert(true);
    m_poText->appendPlainText(strText);
    // Only the position stayed before the line: the anchor moved with it.
    oLine.setPosition(oLine.position());
    oLine.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextCharFormat oFormat;
    if (oColour.isValid())
        oFormat.setForeground(oColour);
    oLine.setCharFormat(oFormat);
}

void COutputWindow::appendHtml(QString strText)
{
    m_poText->appendHtml(strText);
}

void COutputWindow::log(QString strMsg, uint nMsgType)
{
    appendLine(strMsg, nMsgType == 4 ? QColor(0xFF, 0x00, 0x00) : nMsgType == 2 ? QColor(0xFF, 0x7F, 0x00) : QColor());
}
