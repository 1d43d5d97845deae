/*
 * Hosts a settings page built from a tree property browser, a variant property manager and an
 * editor factory, all three created in the constructor and deleted in the destructor. Rows are
 * added by id, either at the top level or under a group row, and are kept in m_mapProperties. Enum
 * rows also get a table from list position to stored value, which propertyValue and
 * setPropertyValue use in both directions. While the node is active, the browser and manager
 * signals are connected: selecting a row emits settingInfo, and editing one emits
 * propertyValueChanged and settingValueChanged. init, apply and cancel run with those signals cut,
 * so values the node writes itself are not reported as edits.
 */
#include "QtAppFramework/PropertiesNode.h"

#include <qttreepropertybrowser.h>
#include <qtvariantproperty.h>

#include <QCoreApplication>
#include <QStringList>

namespace {

// Stands in for both the title and the description in settingInfo when there is no row, or the row
// has no property, to describe.
const QString kNewLine = QStringLiteral("\n");

// The value type of the property a row type creates; QVariant::Invalid for none.
int valueTypeOf(PropertyType eType)
{
    // Group, enum and flag rows have no plain QVariant type, so they take the manager's own type
    // ids. Any type outside this switch falls through to Invalid, and createProperty refuses it.
    switch (eType) {
    case PropertyType::Group:
        return QtVariantPropertyManager::groupTypeId();
    case PropertyType::Bool:
        return QVariant::Bool;
    case PropertyType::Int:
        return QVariant::Int;
    case PropertyType::Double:
        return QVariant::Double;
    case PropertyType::String:
        return QVariant::String;
    case PropertyType::Date:
        return QVariant::Date;
    case PropertyType::Time:
        return QVariant::Time;
    case PropertyType::DateTime:
        return QVariant::DateTime;
    case PropertyType::KeySequence:
        return QVariant::KeySequence;
    case PropertyType::Char:
        return QVariant::Char;
    case PropertyType::Locale:
        return QVariant::Locale;
    case PropertyType::Point:
        return QVariant::Point;
    case PropertyType::PointF:
        return QVariant::PointF;
    case PropertyType::Size:
        return QVariant::Size;
    case PropertyType::SizeF:
        return QVariant::SizeF;
    case PropertyType::Rect:
        return QVariant::Rect;
    case PropertyType::RectF:
        return QVariant::RectF;
    case PropertyType::Enum:
        return QtVariantPropertyManager::enumTypeId();
    case PropertyType::Flag:
        return QtVariantPropertyManager::flagTypeId();
    case PropertyType::SizePolicy:
        return QVariant::SizePolicy;
    case PropertyType::Font:
        return QVariant::Font;
    case PropertyType::Cursor:
        return QVariant::Cursor;
    case PropertyType::Color:
        return QVariant::Color;
    }
    return QVariant::Invalid;
}

} // namespace

CPropertiesNode::CPropertiesNode(QString strName, QObject* poParent)
    : CSettingsNodeComponent(std::move(strName), nullptr, poParent),
      m_poBrowser(new QtTreePropertyBrowser()), m_poManager(new QtVariantPropertyManager()),
      m_poFactory(new QtVariantEditorFactory())
{
    // The factory must be bound to the manager before rows are added; otherwise the browser shows
    // values but opens no editors for them.
    m_poBrowser->setFactoryForManager(m_poManager, m_poFactory);
    m_poBrowser->setPropertiesWithoutValueMarked(false);
    m_poBrowser->setRootIsDecorated(true);
    m_poBrowser->setAlternatingRowColors(false);
    m_poBrowser->setHeaderVisible(false);
    setWidget(m_poBrowser);
}

CPropertiesNode::~CPropertiesNode()
{
    // The browser may already be gone with the container it was put into.
    delete m_poBrowser;
    delete m_poFactory;
    delete m_poManager;
}

// Packs the group id into the high 16 bits and keeps only the low 16 bits of the setting id. For
// example, group 3 and setting 5 give 0x30005 = 196613, while setting 0x10005 in group 3 gives the
// same id as setting 5.
int CPropertiesNode::propertyId(int nGroupId, int nSettingId)
{
    return static_cast<int>((static_cast<unsigned>(nGroupId) << 16)
                            | (static_cast<unsigned>(nSettingId) & 0xFFFFu));
}

void CPropertiesNode::showInfo(QWidget* poPage)
{
    // Works on whatever page it is given, not only m_poBrowser; any other kind of widget is
    // ignored.
    auto* poBrowser = qobject_cast<QtTreePropertyBrowser*>(poPage);
    if (!poBrowser)
        return;
    if (QtBrowserItem* poCurrent = poBrowser->currentItem()) {
        QString strTitle = kNewLine;
        QString strDescription = kNewLine;
        if (QtProperty* poProperty = poCurrent->property()) {
            strTitle = poProperty->propertyName();
            strDescription = poProperty->statusTip();
        }
        emit settingInfo(strTitle, strDescription);
        return;
    }
    const QList<QtBrowserItem*> lstItems = poBrowser->topLevelItems();
    if (lstItems.isEmpty())
        return;
    // With no row current, the first top-level row is opened and selected instead. When the
    // browser is connected, that selection reaches handleBrowserItemChanged, which emits the info.
    poBrowser->setExpanded(lstItems.first(), true);
    poBrowser->setCurrentItem(lstItems.first());
}

void CPropertiesNode::collapseAll()
{
    if (!m_poBrowser)
        return;
    const QList<QtBrowserItem*> lstItems = m_poBrowser->topLevelItems();
    for (QtBrowserItem* poItem : lstItems)
        collapseItem(poItem);
}

// Closes the children before the item itself, depth first, so that a row opened again later shows
// its subtree closed.
void CPropertiesNode::collapseItem(QtBrowserItem* poItem)
{
    if (!poItem || !m_poBrowser)
        return;
    const QList<QtBrowserItem*> lstChildren = poItem->children();
    for (QtBrowserItem* poChild : lstChildren)
        collapseItem(poChild);
    m_poBrowser->setExpanded(poItem, false);
}

QtVariantProperty* CPropertiesNode::createProperty(PropertyType eType, const QString& strName,
                                                   const QString& strDescription)
{
    // Returns null without adding anything when there is no manager, when the row type has no
    // value type, or when the manager creates no property. The name is set again after addProperty
    // so that propertyName always holds strName.
    const int nValueType = valueTypeOf(eType);
    if (!m_poManager)
        return nullptr;
    if (nValueType == QVariant::Invalid) {
        qWarning("CPropertiesNode: there are no rows of type %d; row \"%s\" not created",
                 static_cast<int>(eType), qPrintable(strName));
        return nullptr;
    }
    QtVariantProperty* poProperty = m_poManager->addProperty(nValueType, strName);
    if (!poProperty)
        return nullptr;
    poProperty->setPropertyName(strName);
    poProperty->setStatusTip(strDescription);
    return poProperty;
}

QtVariantProperty* CPropertiesNode::addTopLevelProperty(PropertyType eType, int nPropertyId,
                                                        const QString& strName,
                                                        const QString& strDescription,
                                                        const PropertyEnumItem* poItems,
                                                        int nCount)
{
    QtVariantProperty* poProperty = createProperty(eType, strName, strDescription);
    if (!poProperty)
        return nullptr;
    if (m_poBrowser)
        m_poBrowser->addProperty(poProperty);
    // QMap::insert replaces the entry for an id that is already present, so lookups by that id
    // then find the newer row.
    m_mapProperties.insert(nPropertyId, poProperty);
    addItems(poProperty, eType, nPropertyId, poItems, nCount);
    return poProperty;
}

QtVariantProperty* CPropertiesNode::addSubProperty(int nParentId, PropertyType eType,
                                                   int nPropertyId, const QString& strName,
                                                   const QString& strDescription,
                                                   const PropertyEnumItem* poItems, int nCount)
{
    // The parent must already be registered and must be a group row; otherwise nothing is created
    // and null is returned.
    QtVariantProperty* poParent = m_poManager->variantProperty(m_mapProperties.value(nParentId));
    if (!poParent || poParent->propertyType() != QtVariantPropertyManager::groupTypeId())
        return nullptr;
    QtVariantProperty* poProperty = createProperty(eType, strName, strDescription);
    if (!poProperty)
        return nullptr;
    poParent->addSubProperty(poProperty);
    m_mapProperties.insert(nPropertyId, poProperty);
    addItems(poProperty, eType, nPropertyId, poItems, nCount);
    return poProperty;
}

void CPropertiesNode::addItems(QtVariantProperty* poProperty, PropertyType eType,
                               int nPropertyId, const PropertyEnumItem* poItems, int nCount)
{
    // Each text is translated in the "CPropertiesNode" context. Only enum rows get a value table;
    // flag rows get names only, so their value is read unmapped.
    if (!poItems || nCount <= 0)
        return;
    QStringList lstNames;
    for (int i = 0; i < nCount; ++i)
        lstNames << QCoreApplication::translate("CPropertiesNode", poItems[i].pszText);
    if (eType == PropertyType::Enum) {
        poProperty->setAttribute(QStringLiteral("enumNames"), lstNames);
        registerEnumValues(nPropertyId, poItems, nCount);
    } else if (eType == PropertyType::Flag) {
        poProperty->setAttribute(QStringLiteral("flagNames"), lstNames);
    }
}

void CPropertiesNode::registerEnumValues(int nPropertyId, const PropertyEnumItem* poItems,
                                         int nCount)
{
    if (!poItems || nCount <= 0)
        return;
    // Maps list position to the item's stored value. For items with values 10, 20 and 30, position
    // 1 maps to 20.
    QMap<int, int> mapTable;
    for (int i = 0; i < nCount; ++i)
        mapTable.insert(i, poItems[i].nValue);
    m_mapEnumTables.insert(nPropertyId, mapTable);
}

void CPropertiesNode::readPropertyValue(int nPropertyId, QtVariantProperty* poProperty,
                                        QVariant& vOut) const
{
    if (!poProperty)
        return;
    // An enum row's value is the selected position, and it is replaced by the stored value from
    // the table. A position missing from the table stays as it is; for example, position 1 reads
    // as 20.
    vOut = poProperty->value();
    const auto itTable = m_mapEnumTables.constFind(nPropertyId);
    if (itTable == m_mapEnumTables.constEnd())
        return;
    const int nIndex = vOut.toInt();
    vOut = itTable->contains(nIndex) ? itTable->value(nIndex) : nIndex;
}

QVariant CPropertiesNode::propertyValue(int nPropertyId) const
{
    // Returns an invalid QVariant when no row is found for the id.
    QtVariantProperty* poProperty =
        m_poManager->variantProperty(m_mapProperties.value(nPropertyId));
    if (!poProperty)
        return QVariant();
    QVariant vValue;
    readPropertyValue(nPropertyId, poProperty, vValue);
    return vValue;
}

void CPropertiesNode::setPropertyValue(int nPropertyId, const QVariant& vValue)
{
    QtVariantProperty* poProperty =
        m_poManager->variantProperty(m_mapProperties.value(nPropertyId));
    if (!poProperty)
        return;
    const QMap<int, int> mapTable = m_mapEnumTables.value(nPropertyId);
    // Searches the table backwards, from stored value to position: wanting 20 sets position 1. The
    // QMap is walked in key order, so the lowest matching position wins. A value with no match is
    // written unchanged.
    if (!mapTable.isEmpty()) {
        const int nWanted = vValue.toInt();
        for (auto it = mapTable.constBegin(); it != mapTable.constEnd(); ++it) {
            if (it.value() == nWanted) {
                poProperty->setValue(it.key());
                return;
            }
        }
    }
    poProperty->setValue(vValue);
}

void CPropertiesNode::connectBrowser(bool bOn)
{
    if (!m_poBrowser)
        return;
    // m_bBrowserConnected keeps a second call with the same flag from connecting the slots twice,
    // which would deliver every signal twice.
    if (bOn && !m_bBrowserConnected) {
        connect(m_poBrowser, &QtAbstractPropertyBrowser::currentItemChanged, this,
                qOverload<QtBrowserItem*>(&CPropertiesNode::handleBrowserItemChanged));
        connect(m_poBrowser, &QtTreePropertyBrowser::expanded, this,
                &CPropertiesNode::handleBrowserItemExpanded);
        connect(m_poBrowser, &QtTreePropertyBrowser::collapsed, this,
                &CPropertiesNode::handleBrowserItemCollapsed);
        connect(m_poManager, &QtAbstractPropertyManager::propertyChanged, this,
                &CPropertiesNode::handlePropertyChanged);
    } else if (!bOn && m_bBrowserConnected) {
        disconnect(m_poBrowser, &QtAbstractPropertyBrowser::currentItemChanged, this,
                   qOverload<QtBrowserItem*>(&CPropertiesNode::handleBrowserItemChanged));
        disconnect(m_poBrowser, &QtTreePropertyBrowser::expanded, this,
                   &CPropertiesNode::handleBrowserItemExpanded);
        disconnect(m_poBrowser, &QtTreePropertyBrowser::collapsed, this,
                   &CPropertiesNode::handleBrowserItemCollapsed);
        disconnect(m_poManager, &QtAbstractPropertyManager::propertyChanged, this,
                   &CPropertiesNode::handlePropertyChanged);
    }
    m_bBrowserConnected = bOn;
}

void CPropertiesNode::runWithBrowserCut(const std::function<void()>& fnOperation)
{
    // Writes into the rows must not come back as edits; the operation may change m_bActive.
    if (m_bActive)
        connectBrowser(false);
    fnOperation();
    // m_bActive is read again after the operation, so an operation that deactivated the node
    // leaves the signals off.
    if (m_bActive)
        connectBrowser(true);
}

void CPropertiesNode::init()
{
    runWithBrowserCut([this] { loadFromModel(); });
}

void CPropertiesNode::apply(bool bForce)
{
    runWithBrowserCut([this, bForce] { applyBound(bForce); });
}

void CPropertiesNode::cancel()
{
    runWithBrowserCut([this] { revertBound(); });
}

void CPropertiesNode::activate()
{
    // The signals are connected before m_bActive is set, and deactivate disconnects before
    // clearing it.
    connectBrowser(true);
    m_bActive = true;
}

void CPropertiesNode::deactivate()
{
    connectBrowser(false);
    m_bActive = false;
}

void CPropertiesNode::handleBrowserItemChanged(QtBrowserItem* poBrowserItem, bool bEdit)
{
    QString strTitle = kNewLine;
    QString strDescription = kNewLine;
    if (poBrowserItem && poBrowserItem->property()) {
        strTitle = poBrowserItem->property()->propertyName();
        strDescription = poBrowserItem->property()->statusTip();
        // When bEdit is set, the editor opens on the newly selected row, so selecting a row starts
        // editing it at once.
        if (bEdit && m_poBrowser)
            m_poBrowser->editItem(poBrowserItem);
    }
    emit settingInfo(strTitle, strDescription);
}

void CPropertiesNode::handleBrowserItemChanged(QtBrowserItem* poBrowserItem)
{
    // Lets the one-argument currentItemChanged signal connect, with editing always on.
    handleBrowserItemChanged(poBrowserItem, true);
}

void CPropertiesNode::handleBrowserItemExpanded(QtBrowserItem* poBrowserItem)
{
    setExpandState(poBrowserItem, true);
}

void CPropertiesNode::handleBrowserItemCollapsed(QtBrowserItem* poBrowserItem)
{
    setExpandState(poBrowserItem, false);
}

void CPropertiesNode::setExpandState(QtBrowserItem* poBrowserItem, bool bExpanded)
{
    if (!poBrowserItem)
        return;
    // Only a yes/no row takes the state. A group row has no value: opening or closing it is no
    // edit and leaves its bound setting as it is. A real change reaches handlePropertyChanged
    // through the manager.
    QtVariantProperty* poProperty = m_poManager->variantProperty(poBrowserItem->property());
    if (poProperty && poProperty->valueType() == QVariant::Bool)
        poProperty->setValue(bExpanded);
}

void CPropertiesNode::handlePropertyChanged(QtProperty* poProperty)
{
    QtVariantProperty* poVariant = m_poManager->variantProperty(poProperty);
    if (!poVariant)
        return;
    // Searches every registered id for the changed property and reports only the first one in key
    // order. Rows registered under id -1 are never reported.
    for (auto it = m_mapProperties.constBegin(); it != m_mapProperties.constEnd(); ++it) {
        if (it.value() != poProperty || it.key() == -1)
            continue;
        const int nPropertyId = it.key();
        QVariant vValue;
        readPropertyValue(nPropertyId, poVariant, vValue);
        emit propertyValueChanged(nPropertyId, vValue);
        emit settingValueChanged();
        return;
    }
}
