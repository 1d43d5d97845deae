// Answers the modal boxes and dialogs that the code under test runs, while it runs them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>

class ModalResponder {
public:
    struct Seen {
        QString strTitle;
        QString strText;
        Qt::TextFormat eFormat = Qt::AutoText;
        QString strFolder; // where a file dialog started
        QString strName;       // the name a file dialog offered
        QString strNameFilter; // and the filter it had chosen
    };

    // strChoice: the item or file a dialog is answered with; empty cancels it.
    explicit ModalResponder(QString strChoice = QString()) : m_strChoice(std::move(strChoice))
    {
        m_oTimer.setInterval(10);
        QObject::connect(&m_oTimer, &QTimer::timeout, [this] { answer(); });
        m_oTimer.start();
    }

    // Other modal dialogs are seen by their title and handed to this (which must end them);
    // without it they stay open.
    void answerOtherDialogs(std::function<void(QDialog&)> fnAnswer) { m_fnOther = std::move(fnAnswer); }

    // The choice answers the first file or input dialog only; later ones are cancelled.
    void chooseOnce() { m_bOnce = true; }

    // Message boxes are answered with this key, as the operator presses it at the box (the key
    // goes to the button that has the box's focus), instead of with OK.
    void pressAtBoxes(int nKey) { m_nBoxKey = nKey; }

    // Boxes with a Yes button are answered Yes, the others with OK.
    void answerYes() { m_bYes = true; }

    // File dialogs are accepted with the name they offer, as the operator presses Save.
    void acceptOfferedFile() { m_bOffered = true; }

    const QList<Seen>& seen() const { return m_lstSeen; }

private:
    void answer()
    {
        QWidget* poModal = QApplication::activeModalWidget();
        if (auto* poBox = qobject_cast<QMessageBox*>(poModal)) {
            if (m_lstPressed.contains(poBox))
                return;
            m_lstSeen.append({poBox->windowTitle(), poBox->text(), poBox->textFormat(), QString(), QString(), QString()});
            if (QAbstractButton* poYes = m_bYes ? poBox->button(QMessageBox::Yes) : nullptr) {
                poYes->click();
                return;
            }
            if (!m_nBoxKey) {
                poBox->done(QMessageBox::Ok);
                return;
            }
            m_lstPressed << poBox;
            QWidget* poTarget = poBox->focusWidget() ? poBox->focusWidget() : poBox;
            QKeyEvent oPress(QEvent::KeyPress, m_nBoxKey, Qt::NoModifier);
            QKeyEvent oRelease(QEvent::KeyRelease, m_nBoxKey, Qt::NoModifier);
            QCoreApplication::sendEvent(poTarget, &oPress);
            if (m_lstPressed.last())
                QCoreApplication::sendEvent(poTarget, &oRelease);
        } else if (auto* poFiles = qobject_cast<QFileDialog*>(poModal)) {
            auto* poName = poFiles->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            m_lstSeen.append({poFiles->windowTitle(), poFiles->nameFilters().join(QStringLiteral(";;")), Qt::PlainText,
                              poFiles->directory().absolutePath(), poName ? poName->text() : QString(),
                              poFiles->selectedNameFilter()});
            if (m_bOffered) {
                QMetaObject::invokeMethod(poFiles, "accept");
                m_bOffered = !m_bOnce;
            } else if (m_strChoice.isEmpty()) {
                poFiles->reject();
            } else {
                // Typed, as the operator types a path: selectFile leaves the name field alone
                // once it has the focus, which a dialog shown on an idle machine has by now.
                if (poName)
                    poName->setText(m_strChoice);
                else
                    poFiles->selectFile(m_strChoice);
                QMetaObject::invokeMethod(poFiles, "accept");
                if (m_bOnce)
                    m_strChoice.clear();
            }
        } else if (auto* poInput = qobject_cast<QInputDialog*>(poModal)) {
            m_lstSeen.append({poInput->windowTitle(), poInput->labelText(), Qt::PlainText, QString(), QString(), QString()});
            if (m_strChoice.isEmpty()) {
                poInput->reject();
            } else {
                poInput->setTextValue(m_strChoice);
                poInput->accept();
                if (m_bOnce)
                    m_strChoice.clear();
            }
        } else if (auto* poDialog = qobject_cast<QDialog*>(poModal); poDialog && m_fnOther) {
            m_lstSeen.append({poDialog->windowTitle(), QString(), Qt::PlainText, QString(), QString(), QString()});
            m_fnOther(*poDialog);
        }
    }

    QString m_strChoice;
    bool m_bOnce = false;
    QTimer m_oTimer;
    QList<Seen> m_lstSeen;
    std::function<void(QDialog&)> m_fnOther;
    int m_nBoxKey = 0;
    bool m_bYes = false;
    bool m_bOffered = false;
    QList<QPointer<QMessageBox>> m_lstPressed;
};
