// Properties whose values are QVariants of a few types, their manager and their editors.
#pragma once

#include "qtpropertybrowser.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

class QtVariantPropertyManager;

class QtVariantProperty : public QtProperty
{
public:
    ~QtVariantProperty() override;

    QVariant value() const;
    QVariant attributeValue(const QString& attribute) const;
    int valueType() const;
    int propertyType() const;

    void setValue(const QVariant& value);
    void setAttribute(const QString& attribute, const QVariant& value);

protected:
    explicit QtVariantProperty(QtVariantPropertyManager* manager);

private:
    friend class QtVariantPropertyManager;
    QtVariantPropertyManager* m_manager;
};

// Supported property types: QVariant::Bool, Int, Double, String, Date, Time, DateTime,
// KeySequence, Char, Locale, Point, PointF, Size, SizeF, Rect, RectF, SizePolicy, Font, Cursor
// and Color, and the enum, flag and group types below. Int and Double take the attributes
// "minimum", "maximum" and "singleStep" (Double also "decimals"); the enum type takes "enumNames"
// and holds an index into them; the flag type takes "flagNames" and holds an int whose bit i is
// name i. Locale, the points, sizes and rectangles, SizePolicy, Font and the flag type show their
// parts as sub-properties that the manager makes and owns; an edit of a part changes the whole.
class QtVariantPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT
public:
    explicit QtVariantPropertyManager(QObject* parent = nullptr);
    ~QtVariantPropertyManager() override;

    // Null when the type is not supported.
    virtual QtVariantProperty* addProperty(int propertyType, const QString& name = QString());

    int propertyType(const QtProperty* property) const;
    int valueType(const QtProperty* property) const;
    QtVariantProperty* variantProperty(const QtProperty* property) const;

    virtual bool isPropertyTypeSupported(int propertyType) const;
    virtual int valueType(int propertyType) const;
    virtual QStringList attributes(int propertyType) const;
    virtual int attributeType(int propertyType, const QString& attribute) const;

    virtual QVariant value(const QtProperty* property) const;
    virtual QVariant attributeValue(const QtProperty* property, const QString& attribute) const;

    static int enumTypeId();
    static int flagTypeId();
    static int groupTypeId();

public Q_SLOTS:
    // A value that cannot be converted to the property's value type is ignored; ints and
    // doubles are kept within their range.
    virtual void setValue(QtProperty* property, const QVariant& value);
    virtual void setAttribute(QtProperty* property, const QString& attribute,
                              const QVariant& value);

Q_SIGNALS:
    void valueChanged(QtProperty* property, const QVariant& value);
    void attributeChanged(QtProperty* property, const QString& attribute, const QVariant& value);

protected:
    bool hasValue(const QtProperty* property) const override;
    QString valueText(const QtProperty* property) const override;
    QIcon valueIcon(const QtProperty* property) const override;
    void initializeProperty(QtProperty* property) override;
    void uninitializeProperty(QtProperty* property) override;
    QtProperty* createProperty() override;

private:
    struct Data
    {
        int type = 0;
        QVariant value;
        QMap<QString, QVariant> attributes;
        // Parts of a compound value, and the compound a part belongs to.
        QList<QtProperty*> parts;
        QtProperty* whole = nullptr;
    };
    void addParts(QtProperty* property);
    void setFlagParts(QtProperty* property);
    void showParts(QtProperty* property);
    void partChanged(QtProperty* part);

    QMap<const QtProperty*, Data> m_data;
    int m_creatingType = 0;
    bool m_creating = false;
    int m_showingParts = 0;
};

// Editors for the properties of QtVariantPropertyManager: check box, spin boxes, line edits, date
// and time edits, key sequence edit, combo boxes, and colour and font buttons; compound values
// are edited through their parts. Editors write each change to the manager at once.
class QtVariantEditorFactory : public QtAbstractEditorFactory<QtVariantPropertyManager>
{
    Q_OBJECT
public:
    explicit QtVariantEditorFactory(QObject* parent = nullptr);
    ~QtVariantEditorFactory() override;

    using QtAbstractEditorFactory<QtVariantPropertyManager>::createEditor;

protected:
    void connectPropertyManager(QtVariantPropertyManager* manager) override;
    QWidget* createEditor(QtVariantPropertyManager* manager, QtProperty* property,
                          QWidget* parent) override;
    void disconnectPropertyManager(QtVariantPropertyManager* manager) override;

private:
    void updateEditors(QtProperty* property);

    struct Private;
    std::unique_ptr<Private> d;
};
