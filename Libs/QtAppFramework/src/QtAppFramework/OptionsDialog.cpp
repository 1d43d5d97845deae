/*
 * A settings dialog with a tree of named nodes on the left, a stack of their pages on the right
 * and a description frame below. addNode adds tree items and pages, and each item keeps its page's
 * address. Choosing an item shows that page, and showing a page shows its info. init, apply and
 * cancel reach every page through m_oPages. activate and deactivate connect and disconnect the
 * tree and stack signals, plus the button box when it works only while active; OK applies the
 * pages and Cancel reverts them.
 */
#include "QtAppFramework/OptionsDialog.h"

#include "QtAppFramework/SettingsNodeComponent.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Used both as the dialog's object name and as the translation context.
const char* const kFormName = "m_poFormDialogOptions";
// Items show only column 0; the page address is kept as data in column 1, which the one-column
// tree never shows.
constexpr int kPageColumn = 1;

} // namespace

COptionsDialog::COptionsDialog(QWidget* poParent) : COptionsDialog(poParent, false) {}

// With bButtonsWhileActive false the buttons work from construction; with true they work only
// between activate and deactivate.
COptionsDialog::COptionsDialog(QWidget* poParent, bool bButtonsWhileActive)
    : QDialog(poParent), m_bButtonsWhileActive(bButtonsWhileActive)
{
    setupUi(this);
    m_poTreeWidget->setColumnCount(1);
    if (!m_bButtonsWhileActive)
        connectButtons(true);
}

COptionsDialog::~COptionsDialog() = default;

void COptionsDialog::setupUi(QDialog* poDialog)
{
    if (poDialog->objectName().isEmpty())
        poDialog->setObjectName(QLatin1String(kFormName));
    poDialog->resize(640, 480);

    m_poGridLayout = new QGridLayout(poDialog);
    m_poGridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_poGridLayout->setContentsMargins(6, 6, 6, 6);

    m_poHorizontalLayout = new QHBoxLayout();
    m_poHorizontalLayout->setObjectName(QStringLiteral("m_poHorizontalLayout"));
    m_poHorizontalLayout->setSpacing(6);

    m_poTreeWidget = new QTreeWidget(poDialog);
    m_poTreeWidget->setObjectName(QStringLiteral("m_poTreeWidget"));
    auto* poHeader = new QTreeWidgetItem();
    poHeader->setText(0, QStringLiteral("1"));
    m_poTreeWidget->setHeaderItem(poHeader);
    m_poTreeWidget->setHeaderHidden(true);
    QSizePolicy oTreePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    oTreePolicy.setHorizontalStretch(1);
    m_poTreeWidget->setSizePolicy(oTreePolicy);
    m_poHorizontalLayout->addWidget(m_poTreeWidget);

    m_poVerticalLayout = new QVBoxLayout();
    m_poVerticalLayout->setObjectName(QStringLiteral("m_poVerticalLayout"));
    m_poVerticalLayout->setSpacing(3);
    m_poStackedWidget = new QStackedWidget(poDialog);
    m_poStackedWidget->setObjectName(QStringLiteral("m_poStackedWidget"));
    m_poStackedWidget->setFrameShape(QFrame::StyledPanel);
    // These two blank pages stay in the stack and no item points at them; pages added later come
    // after them.
    for (const char* pszPage : {"page", "page_2"}) {
        auto* poPage = new QWidget();
        poPage->setObjectName(QLatin1String(pszPage));
        m_poStackedWidget->addWidget(poPage);
    }
    m_poVerticalLayout->addWidget(m_poStackedWidget);
    m_oDescription.setupUi(poDialog);
    m_poVerticalLayout->addWidget(m_oDescription.m_poFrameDescription);
    m_poHorizontalLayout->addLayout(m_poVerticalLayout);
    // The tree takes two parts of the width and the stack with its description takes five.
    m_poHorizontalLayout->setStretch(0, 2);
    m_poHorizontalLayout->setStretch(1, 5);
    m_poGridLayout->addLayout(m_poHorizontalLayout, 0, 0);

    m_poButtonBox = new QDialogButtonBox(poDialog);
    m_poButtonBox->setObjectName(QStringLiteral("m_poButtonBox"));
    m_poButtonBox->setOrientation(Qt::Horizontal);
    m_poButtonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    m_poGridLayout->addWidget(m_poButtonBox, 1, 0);

    retranslateUi(poDialog);
    connect(m_poButtonBox, &QDialogButtonBox::accepted, poDialog, &QDialog::accept);
    connect(m_poButtonBox, &QDialogButtonBox::rejected, poDialog, &QDialog::reject);
    // Connects slots named by the on_<object>_<signal> pattern to the named child widgets.
    QMetaObject::connectSlotsByName(poDialog);
}

void COptionsDialog::retranslateUi(QDialog* poDialog)
{
    poDialog->setWindowTitle(QCoreApplication::translate(kFormName, "Options"));
    m_oDescription.retranslateUi(kFormName);
}

void COptionsDialog::addNode(CSettingsNodeComponent* poNode)
{
    if (!poNode)
        return;
    // UniqueConnection: adding the same node twice connects its info signal once.
    connect(poNode, &CSettingsNodeComponent::settingInfo, this, &COptionsDialog::setInfo,
            Qt::UniqueConnection);
    QTreeWidgetItem* poPrevious = m_poTreeWidget->currentItem();

    QTreeWidgetItem* poItem = nullptr;
    const QList<CSettingsNodeComponent*> lstChildren = poNode->children();
    // A leaf node gets a top-level item whose page becomes the stack's current page, so the page
    // of the last leaf added is shown.
    if (lstChildren.isEmpty()) {
        poItem = new QTreeWidgetItem(m_poTreeWidget);
        poItem->setText(0, poNode->name());
        poItem->setExpanded(true);
        addPage(poNode, poItem, true);
    } else {
        // A parent item is built before it joins the tree and takes the first child's page
        // address, so choosing it shows that page. If the first non-null child has no page, the
        // parent gets none either.
        poItem = new QTreeWidgetItem();
        poItem->setText(0, poNode->name());
        bool bFirst = true;
        for (CSettingsNodeComponent* poChild : lstChildren) {
            if (!poChild)
                continue;
            auto* poChildItem = new QTreeWidgetItem(poItem);
            poChildItem->setText(0, poChild->name());
            addPage(poChild, poChildItem, bFirst);
            if (bFirst && poChild->widget())
                poItem->setData(kPageColumn, Qt::UserRole, poChildItem->data(kPageColumn, Qt::UserRole));
            bFirst = false;
        }
        m_poTreeWidget->addTopLevelItem(poItem);
        poItem->setExpanded(true);
    }

    // Resetting through null makes currentItemChanged fire even for the same item, which shows
    // that item's page again after addPage may have changed the stack.
    if (poPrevious) {
        m_poTreeWidget->setCurrentItem(nullptr);
        m_poTreeWidget->setCurrentItem(poPrevious);
    } else {
        // The first node added becomes the current item.
        m_poTreeWidget->setCurrentItem(poItem);
    }
}

void COptionsDialog::addPage(CSettingsNodeComponent* poNode, QTreeWidgetItem* poItem,
                             bool bCurrent)
{
    QWidget* poPage = poNode->widget();
    // A node without a widget gets no page; its item then has no data, and pageOf returns null for
    // it.
    if (!poPage)
        return;
    // Registered in m_oPages so init, apply, cancel, activation and showInfo reach this node.
    m_oPages.insert(poPage, poNode);
    m_poStackedWidget->addWidget(poPage);
    if (bCurrent)
        m_poStackedWidget->setCurrentWidget(poPage);
    // The item keeps the page's address; it is only used after the stack confirms it holds it.
    poItem->setData(kPageColumn, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(poPage)));
}

QWidget* COptionsDialog::pageOf(QTreeWidgetItem* poItem) const
{
    if (!poItem)
        return nullptr;
    const QVariant vPage = poItem->data(kPageColumn, Qt::UserRole);
    if (!vPage.isValid())
        return nullptr;
    auto* poPage = reinterpret_cast<QWidget*>(vPage.value<quintptr>());
    // indexOf only compares the address, so a page that has left the stack is never dereferenced.
    return m_poStackedWidget->indexOf(poPage) >= 0 ? poPage : nullptr;
}

void COptionsDialog::init()
{
    m_oPages.initAll();
}

void COptionsDialog::apply(bool bForce)
{
    m_oPages.applyAll(bForce);
}

void COptionsDialog::cancel()
{
    m_oPages.cancelAll();
}

void COptionsDialog::connectButtons(bool bOn)
{
    if (bOn)
        connect(m_poButtonBox, &QDialogButtonBox::clicked, this,
                &COptionsDialog::handleButtonClick, Qt::UniqueConnection);
    else
        disconnect(m_poButtonBox, &QDialogButtonBox::clicked, this,
                   &COptionsDialog::handleButtonClick);
}

void COptionsDialog::activate()
{
    m_oPages.activateAll();
    if (m_bButtonsWhileActive)
        connectButtons(true);
    connect(m_poTreeWidget, &QTreeWidget::currentItemChanged, this,
            &COptionsDialog::handleTreeItemChanged, Qt::UniqueConnection);
    connect(m_poStackedWidget, &QStackedWidget::currentChanged, this,
            &COptionsDialog::handleStackedWidgetChanged, Qt::UniqueConnection);
    // Through null to the first top-level item, so the handler always runs and shows that page and
    // its info on each activation.
    m_poTreeWidget->setCurrentItem(nullptr);
    m_poTreeWidget->setCurrentItem(m_poTreeWidget->topLevelItem(0));
}

void COptionsDialog::deactivate()
{
    m_oPages.deactivateAll();
    if (m_bButtonsWhileActive)
        connectButtons(false);
    // Without these, the tree and stack stop updating the description until the next activate.
    disconnect(m_poTreeWidget, &QTreeWidget::currentItemChanged, this,
               &COptionsDialog::handleTreeItemChanged);
    disconnect(m_poStackedWidget, &QStackedWidget::currentChanged, this,
               &COptionsDialog::handleStackedWidgetChanged);
}

void COptionsDialog::handleTreeItemChanged(QTreeWidgetItem* poItemCurr, QTreeWidgetItem*)
{
    QWidget* poPage = pageOf(poItemCurr);
    if (!poPage)
        return;
    if (m_poStackedWidget->currentWidget() == poPage) {
        // The stack does not signal a page it already shows; its row is reported all the same.
        handleStackedWidgetChanged(m_poStackedWidget->currentIndex());
        return;
    }
    m_poStackedWidget->setCurrentWidget(poPage);
}

void COptionsDialog::handleStackedWidgetChanged(int nIndex)
{
    // widget returns null for an index outside the stack, such as -1 when the stack is empty.
    QWidget* poPage = m_poStackedWidget->widget(nIndex);
    m_oPages.showInfo(poPage);
}

void COptionsDialog::handleButtonClick(QAbstractButton* poButton)
{
    // OK has AcceptRole and Cancel RejectRole; the clicked signal comes before accepted or
    // rejected, so the pages are applied or reverted before the dialog closes.
    switch (m_poButtonBox->buttonRole(poButton)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::ApplyRole:
        apply(false);
        break;
    case QDialogButtonBox::RejectRole:
        cancel();
        break;
    default:
        break;
    }
}

void COptionsDialog::setInfo(QString& strTitle, QString& strDescription)
{
    m_oDescription.setInfo(strTitle, strDescription);
}

// Escape and the window's close button reach reject without a button click, so the pages are
// reverted here too.
void COptionsDialog::reject()
{
    // Reverting twice is harmless: the second pass finds nothing edited.
    cancel();
    QDialog::reject();
}

// Passes true, so its buttons act only while it is active.
CPreferencesDialog::CPreferencesDialog(QWidget* poParent) : COptionsDialog(poParent, true) {}
