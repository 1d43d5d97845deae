/*
 * Keeps a type id, a value and a map of attributes for each property it creates, in m_data, and
 * turns them into display text and icons for a property browser. addProperty records the requested
 * type in m_creating and m_creatingType so that createProperty and initializeProperty can build a
 * QtVariantProperty with that type's default value and attributes. Compound and flag types then
 * get child "part" properties, made through the same manager. setValue converts, bounds and stores
 * a value, pushes it into the parts with showParts, emits the change signals, and then calls
 * partChanged, which folds an edited part back into its whole. The counter m_showingParts is
 * raised while values flow from a whole into its parts, so that those writes do not flow back up.
 */
#include "qtvariantproperty.h"
#include "qtvariantproperty_p.h"

#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QKeySequence>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <vector>

using namespace qtpropertybrowser_detail;

namespace {

// Empty tag types: once registered as metatypes below, their ids are the property types returned
// by enumTypeId, flagTypeId and groupTypeId.
struct EnumPropertyType
{
};
struct FlagPropertyType
{
};
struct GroupPropertyType
{
};

// Same context string as the QT_TRANSLATE_NOOP marks below, so translated() looks those texts up
// under the context they were collected in.
const char* const kContext = "QtVariantPropertyManager";
// A flag value is an int: one bit per name.
constexpr int kMaxFlags = 31;

// Translates a text that was only marked for translation where it was defined, such as a part name
// or a cursor name.
QString translated(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

// An invalid color gives empty text; opaque pure red gives "[255, 0, 0] (255)".
QString colorText(const QColor& color)
{
    if (!color.isValid())
        return QString();
    return QStringLiteral("[%1, %2, %3] (%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Fills the color one pixel inside the edge of a transparent square, then draws a translucent
// black outline. With extent 16, the fill covers pixels 1 to 14 and the outline spans 0 to 15.
QPixmap colorSwatch(const QColor& color, int extent = 16)
{
    QPixmap pixmap(extent, extent);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(1, 1, extent - 2, extent - 2), color);
    painter.setPen(QColor(0, 0, 0, 160));
    painter.drawRect(QRect(0, 0, extent - 1, extent - 1));
    return pixmap;
}

// QApplication::style needs a widget application, so under a plain QCoreApplication, a
// QGuiApplication or no application a null pixmap is returned. Otherwise the style's own check box
// indicator is drawn, sized by its metrics, in the on or off state.
QPixmap checkBoxPixmap(bool checked)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QPixmap();
    QStyle* style = QApplication::style();
    QStyleOptionButton option;
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &option);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &option);
    option.rect = QRect(0, 0, width, height);
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return pixmap;
}

// Fixed notation with two decimals and no locale, so 1.5 becomes "1.50". It is used for the
// floating-point compound types, while Double properties use the locale.
QString decimal(double value)
{
    return QString::number(value, 'f', 2);
}

struct PolicyName
{
    QSizePolicy::Policy policy;
    const char* name;
};

// The order here is the enum index of a size policy part: index i in the part's names stands for
// kPolicies[i].policy. Both withPart and showParts rely on this.
const PolicyName kPolicies[] = {
    {QSizePolicy::Fixed, "Fixed"},
    {QSizePolicy::Minimum, "Minimum"},
    {QSizePolicy::Maximum, "Maximum"},
    {QSizePolicy::Preferred, "Preferred"},
    {QSizePolicy::MinimumExpanding, "MinimumExpanding"},
    {QSizePolicy::Expanding, "Expanding"},
    {QSizePolicy::Ignored, "Ignored"},
};
constexpr int kPolicyCount = int(sizeof(kPolicies) / sizeof(kPolicies[0]));

// Position of the policy in kPolicies, or -1 when it is not listed; an enum part given -1 shows
// empty text.
int policyIndex(QSizePolicy::Policy policy)
{
    for (int i = 0; i < kPolicyCount; ++i) {
        if (kPolicies[i].policy == policy)
            return i;
    }
    return -1;
}

// Empty text for a policy not in the table.
QString policyName(QSizePolicy::Policy policy)
{
    const int index = policyIndex(policy);
    return index < 0 ? QString() : QLatin1String(kPolicies[index].name);
}

// Names in table order, so they line up with the indices policyIndex returns.
QStringList policyNames()
{
    QStringList names;
    for (const PolicyName& entry : kPolicies)
        names << QLatin1String(entry.name);
    return names;
}

// The languages Qt has locales for, by name, and the countries of each.
struct LocaleTable
{
    QList<QLocale::Language> languages;
    QStringList languageNames;
    QHash<int, QList<QLocale::Country>> countries;
    QHash<int, QStringList> countryNames;
};

const LocaleTable& localeTable()
{
    // Built once on first use. QMap keeps its keys sorted, so languages and languageNames come out
    // in name order with matching indices. For each language, the countries and countryNames lists
    // are read from the same QMap and so match index for index.
    static const LocaleTable table = [] {
        LocaleTable result;
        QMap<QString, QLocale::Language> languages;
        QHash<int, QMap<QString, QLocale::Country>> countries;
        const QList<QLocale> locales =
            QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyCountry);
        for (const QLocale& locale : locales) {
            // Keyed by name, so a language met in many locales is stored once, and so is each
            // country of a language.
            languages.insert(QLocale::languageToString(locale.language()), locale.language());
            countries[locale.language()].insert(QLocale::countryToString(locale.country()),
                                                locale.country());
        }
        for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
            result.languages << it.value();
            result.languageNames << it.key();
        }
        // values() and keys() of the same QMap follow the same key order.
        for (auto it = countries.cbegin(); it != countries.cend(); ++it) {
            result.countries.insert(it.key(), it.value().values());
            result.countryNames.insert(it.key(), it.value().keys());
        }
        return result;
    }();
    return table;
}

// The families the font database offers, and the font's own when it is not among them.
QStringList fontFamilies(const QString& current)
{
    QStringList families;
    // QFontDatabase needs a GUI application; without one the list holds only the current family.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        families = QFontDatabase().families();
    // Appended at the end so that indexOf(current) in showParts finds it; an empty family is not
    // added, and its index stays -1.
    if (!current.isEmpty() && !families.contains(current))
        families << current;
    return families;
}

// Mapped to a part's property type in addParts: Int, Double, Bool, or the enum type id.
enum class PartKind
{
    Int,
    Double,
    Bool,
    Enum,
};

// A part's name, marked but not yet translated, and its kind.
struct Part
{
    const char* name;
    PartKind kind;
};

// The parts a compound value is shown in; none for other types. Flag parts follow the names.
std::vector<Part> partsOf(int type)
{
    // Parts are listed in the order their indices mean to withPart, showParts and addParts; for
    // Rect, index 2 is Width.
    const Part x{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "X"), PartKind::Int};
    const Part y{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Y"), PartKind::Int};
    const Part width{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Width"), PartKind::Int};
    const Part height{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Height"), PartKind::Int};
    // Copies a part with the kind switched to Double, for the floating-point variants.
    const auto real = [](Part part) {
        part.kind = PartKind::Double;
        return part;
    };
    switch (type) {
    case QVariant::Point:
        return {x, y};
    case QVariant::PointF:
        return {real(x), real(y)};
    case QVariant::Size:
        return {width, height};
    case QVariant::SizeF:
        return {real(width), real(height)};
    case QVariant::Rect:
        return {x, y, width, height};
    case QVariant::RectF:
        return {real(x), real(y), real(width), real(height)};
    case QVariant::SizePolicy:
        return {{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Horizontal Policy"), PartKind::Enum},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Vertical Policy"), PartKind::Enum},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Horizontal Stretch"), PartKind::Int},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Vertical Stretch"), PartKind::Int}};
    case QVariant::Font:
        return {{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Family"), PartKind::Enum},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Point Size"), PartKind::Int},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Bold"), PartKind::Bool},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Italic"), PartKind::Bool},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Underline"), PartKind::Bool},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Strikeout"), PartKind::Bool},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Kerning"), PartKind::Bool}};
    case QVariant::Locale:
        return {{QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Language"), PartKind::Enum},
                {QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Country"), PartKind::Enum}};
    default:
        return {};
    }
}

// A compound value with one part replaced; invalid when the part does not fit.
QVariant withPart(int type, const QVariant& whole, int index, const QVariant& part,
                  const QStringList& partNames)
{
    // Both readings of the part are taken up front, and each case uses the one its kind needs;
    // Bool parts read part.toBool below. index is the part's position in partsOf(type).
    const int n = part.toInt();
    const double f = part.toDouble();
    switch (type) {
    case QVariant::Point: {
        QPoint p = whole.toPoint();
        // Any index other than 0 sets Y; partsOf gives this type only two parts.
        index == 0 ? p.setX(n) : p.setY(n);
        return p;
    }
    case QVariant::PointF: {
        QPointF p = whole.toPointF();
        index == 0 ? p.setX(f) : p.setY(f);
        return p;
    }
    case QVariant::Size: {
        QSize s = whole.toSize();
        index == 0 ? s.setWidth(n) : s.setHeight(n);
        return s;
    }
    case QVariant::SizeF: {
        QSizeF s = whole.toSizeF();
        index == 0 ? s.setWidth(f) : s.setHeight(f);
        return s;
    }
    case QVariant::Rect: {
        const QRect r = whole.toRect();
        int parts[] = {r.x(), r.y(), r.width(), r.height()};
        // The four parts are in partsOf order X, Y, Width, Height, so index picks the field. Index
        // 2 with value 30 turns (1, 2, 10, 20) into (1, 2, 30, 20).
        parts[index] = n;
        return QRect(parts[0], parts[1], parts[2], parts[3]);
    }
    case QVariant::RectF: {
        const QRectF r = whole.toRectF();
        double parts[] = {r.x(), r.y(), r.width(), r.height()};
        parts[index] = f;
        return QRectF(parts[0], parts[1], parts[2], parts[3]);
    }
    case QVariant::SizePolicy: {
        QSizePolicy policy = whole.value<QSizePolicy>();
        // The two policy parts carry an index into kPolicies. An index outside 0 to kPolicyCount -
        // 1, such as 9, makes the result invalid, so the whole keeps its value.
        if (index < 2 && (n < 0 || n >= kPolicyCount))
            return QVariant();
        if (index == 0)
            policy.setHorizontalPolicy(kPolicies[n].policy);
        else if (index == 1)
            policy.setVerticalPolicy(kPolicies[n].policy);
        else if (index == 2)
            policy.setHorizontalStretch(n);
        else
            policy.setVerticalStretch(n);
        return QVariant::fromValue(policy);
    }
    case QVariant::Font: {
        QFont font = whole.value<QFont>();
        const bool on = part.toBool();
        switch (index) {
        case 0:
            // partNames are the family names showParts gave this part, so n is read against the
            // same list the part was filled from.
            if (n < 0 || n >= partNames.size())
                return QVariant();
            font.setFamily(partNames.at(n));
            break;
        case 1:
            // A point size below 1 is raised to 1.
            font.setPointSize(std::max(1, n));
            break;
        case 2:
            font.setBold(on);
            break;
        case 3:
            font.setItalic(on);
            break;
        case 4:
            font.setUnderline(on);
            break;
        case 5:
            font.setStrikeOut(on);
            break;
        default:
            font.setKerning(on);
            break;
        }
        return font;
    }
    case QVariant::Locale: {
        const LocaleTable& table = localeTable();
        const QLocale locale = whole.toLocale();
        if (index == 0) {
            if (n < 0 || n >= table.languages.size())
                return QVariant();
            // A country the new language has stays; otherwise the language's own.
            const QLocale::Language language = table.languages.at(n);
            const QList<QLocale::Country> countries = table.countries.value(language);
            QLocale::Country country = locale.country();
            if (!countries.contains(country))
                country = QLocale(language).country();
            // When even the language's default country is not listed, the first listed country is
            // taken. If no countries are listed at all, the default country is used as it is.
            if (!countries.contains(country) && !countries.isEmpty())
                country = countries.first();
            return QLocale(language, country);
        }
        // For the country part, n indexes the countries of the current language, the same list
        // whose names showParts set on that part.
        const QList<QLocale::Country> countries = table.countries.value(locale.language());
        if (n < 0 || n >= countries.size())
            return QVariant();
        return QLocale(locale.language(), countries.at(n));
    }
    default:
        return QVariant();
    }
}

} // namespace

namespace qtpropertybrowser_detail {

// Short formats of the default locale, used for the Date, Time and DateTime text; dateTimeFormat
// joins the two with a space.
QString dateFormat()
{
    return QLocale().dateFormat(QLocale::ShortFormat);
}

QString timeFormat()
{
    return QLocale().timeFormat(QLocale::ShortFormat);
}

QString dateTimeFormat()
{
    return dateFormat() + QLatin1Char(' ') + timeFormat();
}

// Cursor shapes by their Qt::CursorShape value.
const char* const kCursorNames[] = {
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Arrow"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Up Arrow"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Cross"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Wait"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "IBeam"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Size Vertical"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Size Horizontal"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Size Slash"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Size Backslash"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Size All"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Blank"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Split Vertical"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Split Horizontal"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Pointing Hand"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Forbidden"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "What's This"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Busy"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Open Hand"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Closed Hand"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Drag Copy"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Drag Move"),
    QT_TRANSLATE_NOOP("QtVariantPropertyManager", "Drag Link"),
};

// Translated at call time, so the names follow the translator installed when the text is built.
// Indices match Qt::CursorShape values, so valueText can index by shape.
QStringList cursorNames()
{
    QStringList names;
    for (const char* name : kCursorNames)
        names << translated(name);
    return names;
}

} // namespace qtpropertybrowser_detail

// Registers the tag types with the meta-type system so that qMetaTypeId can give them ids.
Q_DECLARE_METATYPE(EnumPropertyType)
Q_DECLARE_METATYPE(FlagPropertyType)
Q_DECLARE_METATYPE(GroupPropertyType)

// ---------------------------------------------------------------------------------------------
// QtVariantProperty

QtVariantProperty::QtVariantProperty(QtVariantPropertyManager* manager)
    : QtProperty(manager), m_manager(manager)
{
}

QtVariantProperty::~QtVariantProperty() = default;

// Each accessor and setter forwards to the manager that created the property, where the value and
// attributes are kept.
QVariant QtVariantProperty::value() const
{
    return m_manager->value(this);
}

QVariant QtVariantProperty::attributeValue(const QString& attribute) const
{
    return m_manager->attributeValue(this, attribute);
}

int QtVariantProperty::valueType() const
{
    return m_manager->valueType(this);
}

int QtVariantProperty::propertyType() const
{
    return m_manager->propertyType(this);
}

void QtVariantProperty::setValue(const QVariant& value)
{
    m_manager->setValue(this, value);
}

void QtVariantProperty::setAttribute(const QString& attribute, const QVariant& value)
{
    m_manager->setAttribute(this, attribute, value);
}

// ---------------------------------------------------------------------------------------------
// QtVariantPropertyManager

QtVariantPropertyManager::QtVariantPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent)
{
}

QtVariantPropertyManager::~QtVariantPropertyManager()
{
    // While this class is whole, so that its own uninitializeProperty runs.
    clear();
}

// Meta-type id of the empty tag type, used as the property type of enum rows, whose value is an
// int index into their names.
int QtVariantPropertyManager::enumTypeId()
{
    return qMetaTypeId<EnumPropertyType>();
}

// Property type of flag rows, whose value is an int with one bit per name.
int QtVariantPropertyManager::flagTypeId()
{
    return qMetaTypeId<FlagPropertyType>();
}

// Property type of group rows, which carry no value.
int QtVariantPropertyManager::groupTypeId()
{
    return qMetaTypeId<GroupPropertyType>();
}

QtVariantProperty* QtVariantPropertyManager::addProperty(int propertyType, const QString& name)
{
    if (!isPropertyTypeSupported(propertyType)) {
        // Said out loud, so that a page asking for a row this browser cannot draw is noticed.
        const char* typeName = QMetaType::typeName(propertyType);
        qWarning("QtVariantPropertyManager: property type %d (%s) is not supported; row \"%s\" not created",
                 propertyType, typeName ? typeName : "unknown", qPrintable(name));
        return nullptr;
    }
    // Set only around the base addProperty call, so that createProperty builds a QtVariantProperty
    // and initializeProperty knows the type. Both are reset right after, which makes
    // createProperty return nullptr on any other path.
    m_creating = true;
    m_creatingType = propertyType;
    QtProperty* property = QtAbstractPropertyManager::addProperty(name);
    m_creating = false;
    m_creatingType = 0;
    // Parts are added only after the property has its own data, since addParts reads its type and
    // links the parts to it in m_data.
    if (property)
        addParts(property);
    // The cast holds because createProperty only makes QtVariantProperty objects.
    return static_cast<QtVariantProperty*>(property);
}

// A property this manager does not hold gets the type of a default-constructed Data.
int QtVariantPropertyManager::propertyType(const QtProperty* property) const
{
    return m_data.value(property).type;
}

int QtVariantPropertyManager::valueType(const QtProperty* property) const
{
    return valueType(propertyType(property));
}

// Only properties held in m_data are returned. Those were made by createProperty, so the cast is
// to their real type.
QtVariantProperty* QtVariantPropertyManager::variantProperty(const QtProperty* property) const
{
    if (!m_data.contains(property))
        return nullptr;
    return static_cast<QtVariantProperty*>(const_cast<QtProperty*>(property));
}

// The listed QVariant types plus the three tag type ids are supported; addProperty refuses
// anything else.
bool QtVariantPropertyManager::isPropertyTypeSupported(int propertyType) const
{
    switch (propertyType) {
    case QVariant::Bool:
    case QVariant::Int:
    case QVariant::Double:
    case QVariant::String:
    case QVariant::Date:
    case QVariant::Time:
    case QVariant::DateTime:
    case QVariant::KeySequence:
    case QVariant::Char:
    case QVariant::Locale:
    case QVariant::Point:
    case QVariant::PointF:
    case QVariant::Size:
    case QVariant::SizeF:
    case QVariant::Rect:
    case QVariant::RectF:
    case QVariant::SizePolicy:
    case QVariant::Font:
    case QVariant::Cursor:
    case QVariant::Color:
        return true;
    default:
        return propertyType == enumTypeId() || propertyType == flagTypeId()
               || propertyType == groupTypeId();
    }
}

// Enum and flag rows store an int, a group row stores nothing, and every other supported type
// stores a value of its own type. For example, flagTypeId() gives QVariant::Int.
int QtVariantPropertyManager::valueType(int propertyType) const
{
    if (propertyType == enumTypeId() || propertyType == flagTypeId())
        return QVariant::Int;
    if (propertyType == groupTypeId() || !isPropertyTypeSupported(propertyType))
        return QVariant::Invalid;
    return propertyType;
}

// Only Int, Double, enum and flag properties have attributes; setAttribute ignores any name not
// listed here.
QStringList QtVariantPropertyManager::attributes(int propertyType) const
{
    if (propertyType == QVariant::Int)
        return {kMinimum, kMaximum, kSingleStep};
    if (propertyType == QVariant::Double)
        return {kMinimum, kMaximum, kSingleStep, kDecimals};
    if (propertyType == enumTypeId())
        return {kEnumNames};
    if (propertyType == flagTypeId())
        return {kFlagNames};
    return {};
}

// Names lists are string lists and decimals are always int. Minimum, maximum and step follow the
// property: Int for an Int property, Double for a Double one, so (Double, kMinimum) gives Double.
int QtVariantPropertyManager::attributeType(int propertyType, const QString& attribute) const
{
    if (!attributes(propertyType).contains(attribute))
        return QVariant::Invalid;
    if (attribute == kEnumNames || attribute == kFlagNames)
        return QVariant::StringList;
    if (attribute == kDecimals || propertyType == QVariant::Int)
        return QVariant::Int;
    return QVariant::Double;
}

// An unknown property yields the value of a default Data.
QVariant QtVariantPropertyManager::value(const QtProperty* property) const
{
    return m_data.value(property).value;
}

QVariant QtVariantPropertyManager::attributeValue(const QtProperty* property,
                                                  const QString& attribute) const
{
    return m_data.value(property).attributes.value(attribute);
}

namespace {

// The value kept within [minimum, maximum] of an Int or Double property; sizes are not negative.
QVariant bounded(int type, const QVariant& value, const QMap<QString, QVariant>& attributes)
{
    // Int and Double values are clamped with qBound(minimum, value, maximum); with minimum 0 and
    // maximum 10, 15 becomes 10. Size and rect widths and heights are raised to 0, and rect x and
    // y are left alone. Every other type, enum and flag included, passes through.
    switch (type) {
    case QVariant::Int:
        return qBound(attributes.value(kMinimum).toInt(), value.toInt(),
                      attributes.value(kMaximum).toInt());
    case QVariant::Double:
        return qBound(attributes.value(kMinimum).toDouble(), value.toDouble(),
                      attributes.value(kMaximum).toDouble());
    case QVariant::Size: {
        const QSize s = value.toSize();
        return QSize(std::max(0, s.width()), std::max(0, s.height()));
    }
    case QVariant::SizeF: {
        const QSizeF s = value.toSizeF();
        return QSizeF(std::max(0.0, s.width()), std::max(0.0, s.height()));
    }
    case QVariant::Rect: {
        const QRect r = value.toRect();
        return QRect(r.x(), r.y(), std::max(0, r.width()), std::max(0, r.height()));
    }
    case QVariant::RectF: {
        const QRectF r = value.toRectF();
        return QRectF(r.x(), r.y(), std::max(0.0, r.width()), std::max(0.0, r.height()));
    }
    default:
        return value;
    }
}

// Values of different stored types are never taken as the same.
bool sameValue(int type, const QVariant& a, const QVariant& b)
{
    if (a.userType() != b.userType())
        return false;
    if (type == QVariant::Cursor) {
        // Cursors compare by shape; two bitmap cursors are never taken as the same.
        const Qt::CursorShape shape = a.value<QCursor>().shape();
        return shape == b.value<QCursor>().shape() && shape != Qt::BitmapCursor;
    }
    return a == b;
}

} // namespace

void QtVariantPropertyManager::setValue(QtProperty* property, const QVariant& value)
{
    auto it = m_data.find(property);
    // Ignored for an unknown property or an invalid value; group rows are ignored just below
    // through their Invalid value type.
    if (it == m_data.end() || !value.isValid())
        return;
    const int type = valueType(it->type);
    if (type == QVariant::Invalid)
        return;

    // The value is converted to the stored type, so the string "42" given to an Int property
    // becomes 42. A value that cannot convert leaves the property as it was.
    QVariant converted = value;
    if (converted.userType() != type && !converted.convert(type))
        return;
    // An invalid color is refused, so a color property that has been given a color keeps a valid
    // one.
    if (type == QVariant::Color && !converted.value<QColor>().isValid())
        return;
    // Bounded by the property type, not the value type, so an enum index is not clamped to its
    // names.
    converted = bounded(it->type, converted, it->attributes);
    // No signals when nothing changed; this also ends the round trip between a whole and its
    // parts.
    if (sameValue(type, converted, it->value))
        return;
    it->value = converted;
    // Parts are refreshed before the signals, so listeners see parts that match the whole.
    showParts(property);
    emit propertyChanged(property);
    emit valueChanged(property, converted);
    // If this property is itself a part, its whole takes the new value; for any other property
    // partChanged returns at once.
    partChanged(property);
}

void QtVariantPropertyManager::setAttribute(QtProperty* property, const QString& attribute,
                                            const QVariant& value)
{
    auto it = m_data.find(property);
    if (it == m_data.end())
        return;
    // Attributes the property's type does not have are ignored.
    const int type = attributeType(it->type, attribute);
    if (type == QVariant::Invalid)
        return;
    QVariant converted = value;
    if (converted.userType() != type && !converted.convert(type))
        return;
    // Decimals are kept within 0 to 13, so 20 becomes 13 and -1 becomes 0.
    if (attribute == kDecimals)
        converted = qBound(0, converted.toInt(), 13);
    if (it->attributes.value(attribute) == converted)
        return;

    QMap<QString, QVariant>& attrs = it->attributes;
    attrs[attribute] = converted;
    QStringList changed{attribute};
    // A range stays a range: the other end follows.
    if (attribute == kMinimum && attrs.value(kMaximum).toDouble() < converted.toDouble()) {
        // With maximum 3, setting minimum 5 sets maximum to 5 as well, and both are reported. The
        // ends are compared as doubles for Int and Double alike.
        attrs[kMaximum] = converted;
        changed << kMaximum;
    } else if (attribute == kMaximum && attrs.value(kMinimum).toDouble() > converted.toDouble()) {
        attrs[kMinimum] = converted;
        changed << kMinimum;
    }

    // The stored value is clamped again to the new range; a value of 8 becomes 5 when maximum
    // drops to 5.
    QVariant newValue = bounded(it->type, it->value, attrs);
    // An enum with no selection (-1) selects its first name once it is given a non-empty list.
    if (attribute == kEnumNames && newValue.toInt() == -1 && !converted.toStringList().isEmpty())
        newValue = 0;
    const bool valueChangedNow = newValue != it->value;
    it->value = newValue;
    // A copy taken before setFlagParts, which adds and removes entries in m_data; it and attrs are
    // not used after that call.
    const QMap<QString, QVariant> changedAttrs = attrs;

    // New flag names rebuild the Bool parts, one per name.
    if (attribute == kFlagNames)
        setFlagParts(property);
    for (const QString& name : qAsConst(changed))
        emit attributeChanged(property, name, changedAttrs.value(name));
    // Names and decimals change the shown text even when the value stays, so the row is redrawn
    // for them too. A changed minimum, maximum or step alone emits only attributeChanged.
    if (valueChangedNow || attribute == kEnumNames || attribute == kDecimals
        || attribute == kFlagNames)
        emit propertyChanged(property);
    if (valueChangedNow) {
        emit valueChanged(property, newValue);
        partChanged(property);
    }
}

bool QtVariantPropertyManager::hasValue(const QtProperty* property) const
{
    // False for group rows, whose value type is Invalid.
    return valueType(property) != QVariant::Invalid;
}

QString QtVariantPropertyManager::valueText(const QtProperty* property) const
{
    // A copy of the data, read by type. Enum and flag ids are known only at run time, so they
    // cannot be case labels and are handled after the switch.
    const Data data = m_data.value(property);
    const QVariant& value = data.value;
    switch (data.type) {
    case QVariant::Bool:
        return value.toBool() ? tr("True") : tr("False");
    case QVariant::Int:
        return QString::number(value.toInt());
    case QVariant::Double:
        // Locale-aware, with the decimals attribute: 3.14159 with 2 decimals shows "3.14" in an
        // English locale.
        return QLocale().toString(value.toDouble(), 'f', data.attributes.value(kDecimals).toInt());
    case QVariant::String:
        return value.toString();
    case QVariant::Date:
        return value.toDate().toString(dateFormat());
    case QVariant::Time:
        return value.toTime().toString(timeFormat());
    case QVariant::DateTime:
        return value.toDateTime().toString(dateTimeFormat());
    case QVariant::KeySequence:
        return value.value<QKeySequence>().toString(QKeySequence::NativeText);
    case QVariant::Char: {
        const QChar c = value.toChar();
        return c.isNull() ? QString() : QString(c);
    }
    case QVariant::Locale: {
        const QLocale locale = value.toLocale();
        // For example "English, United States".
        return tr("%1, %2")
            .arg(QLocale::languageToString(locale.language()),
                 QLocale::countryToString(locale.country()));
    }
    case QVariant::Point: {
        const QPoint p = value.toPoint();
        return tr("(%1, %2)").arg(p.x()).arg(p.y());
    }
    case QVariant::PointF: {
        const QPointF p = value.toPointF();
        return tr("(%1, %2)").arg(decimal(p.x()), decimal(p.y()));
    }
    case QVariant::Size: {
        const QSize s = value.toSize();
        return tr("%1 x %2").arg(s.width()).arg(s.height());
    }
    case QVariant::SizeF: {
        const QSizeF s = value.toSizeF();
        return tr("%1 x %2").arg(decimal(s.width()), decimal(s.height()));
    }
    case QVariant::Rect: {
        const QRect r = value.toRect();
        return tr("[(%1, %2), %3 x %4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QVariant::RectF: {
        const QRectF r = value.toRectF();
        return tr("[(%1, %2), %3 x %4]")
            .arg(decimal(r.x()), decimal(r.y()), decimal(r.width()), decimal(r.height()));
    }
    case QVariant::SizePolicy: {
        const QSizePolicy policy = value.value<QSizePolicy>();
        // For example "[Preferred, Fixed, 0, 0]".
        return QStringLiteral("[%1, %2, %3, %4]")
            .arg(policyName(policy.horizontalPolicy()), policyName(policy.verticalPolicy()))
            .arg(policy.horizontalStretch())
            .arg(policy.verticalStretch());
    }
    case QVariant::Font: {
        const QFont font = value.value<QFont>();
        return QStringLiteral("[%1, %2]").arg(font.family()).arg(font.pointSize());
    }
    case QVariant::Cursor: {
        const int shape = value.value<QCursor>().shape();
        const QStringList names = cursorNames();
        // Shapes outside the name table, such as Qt::BitmapCursor, show empty text.
        return shape >= 0 && shape < names.size() ? names.at(shape) : QString();
    }
    case QVariant::Color:
        return colorText(value.value<QColor>());
    default:
        break;
    }
    if (data.type == enumTypeId()) {
        // An index without a name is shown as the number itself.
        const int index = value.toInt();
        const QStringList names = data.attributes.value(kEnumNames).toStringList();
        if (index >= 0 && index < names.size())
            return names.at(index);
        // -1 means no selection and shows nothing; with names {"A", "B"}, index 5 shows "5".
        return index == -1 ? QString() : QString::number(index);
    }
    if (data.type == flagTypeId()) {
        const QStringList names = data.attributes.value(kFlagNames).toStringList();
        QStringList set;
        // Bit i stands for name i, for up to kMaxFlags names. With names {"Read", "Write", "Exec"}
        // and value 5, bits 0 and 2 give "Read|Exec".
        for (int i = 0; i < names.size() && i < kMaxFlags; ++i) {
            if (value.toInt() & (1 << i))
                set << names.at(i);
        }
        return set.join(QLatin1Char('|'));
    }
    return QString();
}

QIcon QtVariantPropertyManager::valueIcon(const QtProperty* property) const
{
    // Only Bool values and valid Color values have icons.
    const Data data = m_data.value(property);
    if (data.type == QVariant::Bool)
        return QIcon(checkBoxPixmap(data.value.toBool()));
    if (data.type == QVariant::Color && data.value.value<QColor>().isValid())
        return QIcon(colorSwatch(data.value.value<QColor>()));
    return QIcon();
}

void QtVariantPropertyManager::initializeProperty(QtProperty* property)
{
    Data data;
    // The type comes from m_creatingType, set by addProperty. A group row falls to the default
    // case and keeps the value and attributes of a default Data.
    data.type = m_creatingType;
    switch (data.type) {
    case QVariant::Bool:
        data.value = false;
        break;
    case QVariant::Int:
        data.value = 0;
        // The lowest allowed value is -INT_MAX, one above INT_MIN.
        data.attributes = {{kMinimum, -INT_MAX}, {kMaximum, INT_MAX}, {kSingleStep, 1}};
        break;
    case QVariant::Double:
        data.value = 0.0;
        data.attributes = {
            {kMinimum, -DBL_MAX}, {kMaximum, DBL_MAX}, {kSingleStep, 1.0}, {kDecimals, 2}};
        break;
    case QVariant::String:
        data.value = QString();
        break;
    case QVariant::Date:
        // Date and time rows start at the current date or time.
        data.value = QDate::currentDate();
        break;
    case QVariant::Time:
        data.value = QTime::currentTime();
        break;
    case QVariant::DateTime:
        data.value = QDateTime::currentDateTime();
        break;
    case QVariant::KeySequence:
        data.value = QKeySequence();
        break;
    case QVariant::Char:
        data.value = QChar();
        break;
    case QVariant::Locale:
        data.value = QLocale();
        break;
    case QVariant::Point:
        data.value = QPoint();
        break;
    case QVariant::PointF:
        data.value = QPointF();
        break;
    case QVariant::Size:
        data.value = QSize(0, 0);
        break;
    case QVariant::SizeF:
        data.value = QSizeF(0, 0);
        break;
    case QVariant::Rect:
        data.value = QRect();
        break;
    case QVariant::RectF:
        data.value = QRectF();
        break;
    case QVariant::SizePolicy:
        data.value = QVariant::fromValue(QSizePolicy());
        break;
    case QVariant::Font:
        data.value = QFont();
        break;
    case QVariant::Cursor:
        data.value = QVariant::fromValue(QCursor(Qt::ArrowCursor));
        break;
    case QVariant::Color:
        data.value = QColor();
        break;
    default:
        if (data.type == enumTypeId()) {
            // -1 is the no-selection index; setAttribute moves it to 0 once names arrive.
            data.value = -1;
            data.attributes = {{kEnumNames, QStringList()}};
        } else if (data.type == flagTypeId()) {
            data.value = 0;
            data.attributes = {{kFlagNames, QStringList()}};
        }
        break;
    }
    m_data.insert(property, data);
}

void QtVariantPropertyManager::uninitializeProperty(QtProperty* property)
{
    // Taken out first, so this property no longer answers lookups while its parts are deleted.
    const Data data = m_data.take(property);
    // A part leaves its whole's list, so partChanged and showParts no longer reach it through the
    // whole.
    if (data.whole) {
        auto whole = m_data.find(data.whole);
        if (whole != m_data.end())
            whole->parts.removeAll(property);
    }
    // The parts go with their whole.
    for (QtProperty* part : data.parts) {
        // The part's link back is cleared before the delete, so if the part's own
        // uninitializeProperty runs, it has no whole to edit.
        m_data[part].whole = nullptr;
        delete part;
    }
}

QtProperty* QtVariantPropertyManager::createProperty()
{
    // Properties are made only through addProperty(type, name).
    return m_creating ? new QtVariantProperty(this) : nullptr;
}

void QtVariantPropertyManager::addParts(QtProperty* property)
{
    const int type = propertyType(property);
    const std::vector<Part> parts = partsOf(type);
    // Flag rows have no fixed parts. Their parts come from the flag names, which are empty when
    // the row is made, so none are made yet.
    if (parts.empty()) {
        if (type == flagTypeId())
            setFlagParts(property);
        return;
    }
    // Raised while the parts get their attributes. Giving an enum part its names moves its value
    // from -1 to 0, and without the counter partChanged would write that into the whole.
    ++m_showingParts;
    for (const Part& entry : parts) {
        int partType = QVariant::Int;
        if (entry.kind == PartKind::Double)
            partType = QVariant::Double;
        else if (entry.kind == PartKind::Bool)
            partType = QVariant::Bool;
        else if (entry.kind == PartKind::Enum)
            partType = enumTypeId();
        // Each part is a full property of this manager, made through addProperty so that it gets
        // its own data. It is linked both ways: through parts from the whole and through whole
        // from the part.
        QtVariantProperty* part = addProperty(partType, translated(entry.name));
        m_data[part].whole = property;
        m_data[property].parts.append(part);
        property->addSubProperty(part);
    }
    // Indices follow partsOf. For Rect, 2 and 3 are Width and Height; for SizePolicy, 0 and 1 are
    // the policies and 2 and 3 the stretches, kept within 0 to 255.
    const QList<QtProperty*> made = m_data.value(property).parts;
    switch (type) {
    case QVariant::Size:
    case QVariant::SizeF:
        setAttribute(made.at(0), kMinimum, 0);
        setAttribute(made.at(1), kMinimum, 0);
        break;
    case QVariant::Rect:
    case QVariant::RectF:
        setAttribute(made.at(2), kMinimum, 0);
        setAttribute(made.at(3), kMinimum, 0);
        break;
    case QVariant::SizePolicy:
        for (int i = 0; i < 2; ++i) {
            setAttribute(made.at(i), kEnumNames, policyNames());
            setAttribute(made.at(i + 2), kMinimum, 0);
            setAttribute(made.at(i + 2), kMaximum, 255);
        }
        break;
    case QVariant::Font:
        setAttribute(made.at(1), kMinimum, 1);
        break;
    case QVariant::Locale:
        // Font families and locale country names depend on the current value, so showParts sets
        // those instead.
        setAttribute(made.at(0), kEnumNames, localeTable().languageNames);
        break;
    default:
        break;
    }
    --m_showingParts;
    // After the attributes are set, the whole's current value is copied into the parts.
    showParts(property);
}

// Called when a flag row is made and when its names change.
void QtVariantPropertyManager::setFlagParts(QtProperty* property)
{
    auto it = m_data.find(property);
    if (it == m_data.end() || it->type != flagTypeId())
        return;
    // The list is cleared before the old parts are deleted, so the whole never holds a deleted
    // part.
    const QList<QtProperty*> old = it->parts;
    it->parts.clear();
    for (QtProperty* part : old) {
        m_data[part].whole = nullptr;
        delete part;
    }
    // Read through m_data again rather than through it, since the loop above writes to m_data.
    const QStringList names = m_data.value(property).attributes.value(kFlagNames).toStringList();
    // Part i mirrors bit i of the value; names past kMaxFlags get no part.
    for (int i = 0; i < names.size() && i < kMaxFlags; ++i) {
        QtVariantProperty* part = addProperty(QVariant::Bool, names.at(i));
        m_data[part].whole = property;
        m_data[property].parts.append(part);
        property->addSubProperty(part);
    }
    // The new parts start false and take their state from the current bits here.
    showParts(property);
}

void QtVariantPropertyManager::showParts(QtProperty* property)
{
    // A copy, since the setValue and setAttribute calls below write to m_data while parts is still
    // being read.
    const Data data = m_data.value(property);
    const QList<QtProperty*>& parts = data.parts;
    if (parts.isEmpty())
        return;
    // While the counter is above zero, each part's setValue reaches partChanged, which returns at
    // once. A half-updated set of parts is therefore never folded back into the whole.
    ++m_showingParts;
    // An index past the last part is skipped.
    const auto show = [&](int index, const QVariant& value) {
        if (index < parts.size())
            setValue(parts.at(index), value);
    };
    const auto names = [&](int index, const QStringList& list) {
        if (index < parts.size())
            setAttribute(parts.at(index), kEnumNames, list);
    };
    const QVariant& value = data.value;
    switch (data.type) {
    case QVariant::Point:
        show(0, value.toPoint().x());
        show(1, value.toPoint().y());
        break;
    case QVariant::PointF:
        show(0, value.toPointF().x());
        show(1, value.toPointF().y());
        break;
    case QVariant::Size:
        show(0, value.toSize().width());
        show(1, value.toSize().height());
        break;
    case QVariant::SizeF:
        show(0, value.toSizeF().width());
        show(1, value.toSizeF().height());
        break;
    case QVariant::Rect: {
        const QRect r = value.toRect();
        show(0, r.x());
        show(1, r.y());
        show(2, r.width());
        show(3, r.height());
        break;
    }
    case QVariant::RectF: {
        const QRectF r = value.toRectF();
        show(0, r.x());
        show(1, r.y());
        show(2, r.width());
        show(3, r.height());
        break;
    }
    case QVariant::SizePolicy: {
        const QSizePolicy policy = value.value<QSizePolicy>();
        show(0, policyIndex(policy.horizontalPolicy()));
        show(1, policyIndex(policy.verticalPolicy()));
        show(2, policy.horizontalStretch());
        show(3, policy.verticalStretch());
        break;
    }
    case QVariant::Font: {
        const QFont font = value.value<QFont>();
        const QStringList families = fontFamilies(font.family());
        // The names come first and the index into them second, so the index fits the list. The
        // current family is always in it unless it is empty.
        names(0, families);
        show(0, families.indexOf(font.family()));
        show(1, font.pointSize());
        show(2, font.bold());
        show(3, font.italic());
        show(4, font.underline());
        show(5, font.strikeOut());
        show(6, font.kerning());
        break;
    }
    case QVariant::Locale: {
        const LocaleTable& table = localeTable();
        const QLocale locale = value.toLocale();
        show(0, table.languages.indexOf(locale.language()));
        // The country part gets the countries of the current language before its index; a country
        // missing from that list gives -1.
        names(1, table.countryNames.value(locale.language()));
        show(1, table.countries.value(locale.language()).indexOf(locale.country()));
        break;
    }
    default:
        if (data.type == flagTypeId()) {
            // Part i shows bit i, so value 5 turns parts 0 and 2 on and part 1 off.
            for (int i = 0; i < parts.size(); ++i)
                show(i, (value.toInt() & (1 << i)) != 0);
        }
        break;
    }
    --m_showingParts;
}

void QtVariantPropertyManager::partChanged(QtProperty* part)
{
    // setValue calls this with every property that changed. It acts only for a part with a known
    // whole, and only when the change did not come from showParts.
    if (m_showingParts > 0)
        return;
    const Data partData = m_data.value(part);
    if (!partData.whole)
        return;
    const Data whole = m_data.value(partData.whole);
    const int index = whole.parts.indexOf(part);
    if (index < 0)
        return;
    QVariant value;
    if (whole.type == flagTypeId()) {
        // With whole value 5 (0b101), turning part 1 on gives 7 and turning part 0 off gives 4.
        const int bit = 1 << index;
        value = partData.value.toBool() ? (whole.value.toInt() | bit) : (whole.value.toInt() & ~bit);
    } else {
        // The part's enum names go along, so a font family index is read from the list the part
        // shows.
        value = withPart(whole.type, whole.value, index, partData.value,
                         partData.attributes.value(kEnumNames).toStringList());
    }
    // An invalid result, such as a policy index of 9, leaves the whole as it was.
    if (value.isValid())
        setValue(partData.whole, value);
    // A part that does not fit shows the whole again.
    showParts(partData.whole);
}
