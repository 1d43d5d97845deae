// Helpers shared by the variant property manager and its editors.
#pragma once

#include <QString>
#include <QStringList>

namespace qtpropertybrowser_detail {

inline const QString kMinimum = QStringLiteral("minimum");
inline const QString kMaximum = QStringLiteral("maximum");
inline const QString kSingleStep = QStringLiteral("singleStep");
inline const QString kDecimals = QStringLiteral("decimals");
inline const QString kEnumNames = QStringLiteral("enumNames");
inline const QString kFlagNames = QStringLiteral("flagNames");

// Formats of date and time values, in text and in their editors.
QString dateFormat();
QString timeFormat();
QString dateTimeFormat();

// Names of the cursor shapes, indexed by Qt::CursorShape.
QStringList cursorNames();

} // namespace qtpropertybrowser_detail
