/*
 * Builds a properties node's rows from a table of PropertyRow entries, with names and descriptions
 * translated in szContext. Group rows and rows marked top-level go to the top level; every other
 * row goes under the group row met last in the table. Rows with limits also get minimum and
 * maximum attributes and a limits text on their status and tool tips.
 */
#include "PropertiesRows.h"

#include "QtAppFramework/AppPropertiesNode.h"

#include <QCoreApplication>

void addPropertyRows(CAppPropertiesNode* poNode, const char* szContext, const PropertyRow* poRows, int nCount)
{
    const PropertyRow* poGroup = nullptr;
    // A row that follows a group whose creation failed, or that comes before any group without
    // being top-level, is dropped.
    bool bGroupCreated = false;
    for (int i = 0; i < nCount; ++i) {
        const PropertyRow& oRow = poRows[i];
        const QString strName = QCoreApplication::translate(szContext, oRow.pszName);
        const QString strDescription = QCoreApplication::translate(szContext, oRow.pszDescription);
        QtProperty* poProperty = nullptr;
        if (oRow.eType == PropertyType::Group || oRow.bTopLevel) {
            poProperty = poNode->addTopLevelSetting(oRow.eType, oRow.nGroupId, oRow.nSettingId, strName,
                                                    strDescription, oRow.poItems, oRow.nItemCount);
            if (oRow.eType == PropertyType::Group) {
                poGroup = &oRow;
                bGroupCreated = poProperty != nullptr;
            }
        } else if (poGroup && bGroupCreated) {
            poProperty = poNode->addSubSetting(poGroup->nGroupId, poGroup->nSettingId, oRow.eType, oRow.nGroupId,
                                               oRow.nSettingId, strName, strDescription, oRow.poItems,
                                               oRow.nItemCount);
        }
        // A row whose minimum exceeds its maximum (say 1 and 0) gets no limits and no limits text.
        if (poProperty && oRow.nMinimum <= oRow.nMaximum) {
            if (QtVariantProperty* poVariant = poNode->manager()->variantProperty(poProperty)) {
                poVariant->setAttribute(QStringLiteral("minimum"), oRow.nMinimum);
                poVariant->setAttribute(QStringLiteral("maximum"), oRow.nMaximum);
                // The field takes no number beyond its limits: they show beside the description
                // while it is edited, and on the row.
                const QString strLimits = QCoreApplication::translate("PropertyRows", "Allowed values: %1 to %2.")
                                              .arg(oRow.nMinimum)
                                              .arg(oRow.nMaximum);
                // A description that already ends in a line end, such as "Depth\n", gets no second
                // one, so no empty line comes before the limits.
                const QString strSeparator = strDescription.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n");
                poVariant->setStatusTip(strDescription + strSeparator + strLimits);
                poVariant->setToolTip(strName + QStringLiteral(": ") + strLimits);
            }
        }
    }
}
