/*
 * Builds the editor widgets for variant properties and keeps them in step with the manager in both
 * directions. createEditor picks a widget by property type and records it in two maps, property to
 * editors and editor to property. It syncs the widget once and routes its user-change signal
 * through a write lambda that looks the property up again at write time. The manager's
 * valueChanged and attributeChanged signals call updateEditors, which re-syncs every editor of
 * that property with the editor's signals blocked, so a change made by the program is not sent
 * back as an edit. Destroyed editors and destroyed properties are removed from both maps.
 */
#include "qtvariantproperty.h"
#include "qtvariantproperty_p.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <utility>

using namespace qtpropertybrowser_detail;

namespace {

// Colour or font: its icon and text, and a button that opens the matching dialog.
class DialogEditor : public QWidget
{
public:
    using Picker = std::function<QVariant(const QVariant& current, QWidget* parent)>;

    // The button is the focus proxy, so focus given to the editor lands on it. A click passes the
    // last displayed value to the picker, and onPicked fires only for a valid value that differs
    // from it, so a cancelled dialog (invalid QVariant) or an unchanged pick writes nothing.
    DialogEditor(QWidget* parent, Picker pick) : QWidget(parent), m_pick(std::move(pick))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(2, 0, 0, 0);
        layout->setSpacing(4);
        m_icon = new QLabel(this);
        m_text = new QLabel(this);
        m_button = new QToolButton(this);
        m_button->setText(QStringLiteral("..."));
        m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(m_icon);
        layout->addWidget(m_text, 1);
        layout->addWidget(m_button);
        setFocusProxy(m_button);
        connect(m_button, &QToolButton::clicked, this, [this] {
            const QVariant picked = m_pick(m_value, this);
            if (picked.isValid() && picked != m_value && onPicked)
                onPicked(picked);
        });
    }

    // The stored value is what the next pick starts from; a null icon hides its label so the text
    // moves to the left edge.
    void display(const QVariant& value, const QString& text, const QIcon& icon)
    {
        m_value = value;
        m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
        m_icon->setVisible(!icon.isNull());
        m_text->setText(text);
    }

    // Set by the factory to its write lambda; while empty, picks are dropped.
    std::function<void(const QVariant&)> onPicked;

private:
    // Returns an invalid QVariant when the dialog is cancelled.
    Picker m_pick;
    QVariant m_value;
    QLabel* m_icon;
    QLabel* m_text;
    QToolButton* m_button;
};

// One character: a printable key replaces it, Backspace or Delete clears it.
class CharEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // A null character shows as empty text. Text is replaced only when it differs, and everything
    // is selected so the single character stays highlighted as the one the next key replaces.
    void display(QChar c)
    {
        const QString text = c.isNull() ? QString() : QString(c);
        if (this->text() != text)
            setText(text);
        selectAll();
    }

    std::function<void(QChar)> onChar;

protected:
    // Backspace or Delete gives a null character and a single printable character gives itself;
    // any other key (arrows, Tab, input of several characters) goes to QLineEdit unchanged. For
    // example, 'z' typed over "a" shows "z", then calls onChar('z'), and the event is accepted so
    // it goes no further.
    void keyPressEvent(QKeyEvent* event) override
    {
        QChar c;
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            c = QChar();
        } else if (event->text().size() == 1 && event->text().at(0).isPrint()) {
            c = event->text().at(0);
        } else {
            QLineEdit::keyPressEvent(event);
            return;
        }
        display(c);
        if (onChar)
            onChar(c);
        event->accept();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// QtVariantEditorFactory

struct QtVariantEditorFactory::Private
{
    // One property may have several open editors at once, for example when it is shown in several
    // rows.
    QHash<QtProperty*, QList<QWidget*>> editors;
    // Reverse of editors; write resolves its target here, so an editor missing from this map
    // writes nothing.
    QHash<QWidget*, QtProperty*> editorProperty;
    // Kept per manager so that disconnectPropertyManager removes exactly the connections made for
    // that manager.
    QHash<QtVariantPropertyManager*, QList<QMetaObject::Connection>> connections;
};

namespace {

// The item list is rebuilt only when the names differ, which keeps an open popup's items intact on
// a plain value change. An index outside the names, such as 7 with {"A", "B"}, selects nothing
// (-1).
void syncCombo(QComboBox* combo, const QStringList& names, int index)
{
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    if (shown != names) {
        combo->clear();
        combo->addItems(names);
    }
    combo->setCurrentIndex(index >= 0 && index < names.size() ? index : -1);
}

// Brings an editor up to the property's value and attributes without sending anything back.
void syncEditor(QWidget* editor, QtVariantPropertyManager* manager, QtProperty* property)
{
    // Without the blocker, setValue and setChecked below would emit the editor's change signals
    // and the write lambda would send the same value back as an edit.
    const QSignalBlocker blocker(editor);
    const QVariant value = manager->value(property);
    const int type = manager->propertyType(property);
    auto attr = [&](const QString& name) { return manager->attributeValue(property, name); };

    if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        check->setChecked(value.toBool());
        check->setText(property->valueText());
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // The range is set before the value, so a value outside it is clamped: with maximum 6 and
        // value 7 the spin box shows 6.
        spin->setRange(attr(kMinimum).toInt(), attr(kMaximum).toInt());
        spin->setSingleStep(attr(kSingleStep).toInt());
        spin->setValue(value.toInt());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // Decimals come first because QDoubleSpinBox rounds both its range and its value to them.
        dspin->setDecimals(attr(kDecimals).toInt());
        dspin->setRange(attr(kMinimum).toDouble(), attr(kMaximum).toDouble());
        dspin->setSingleStep(attr(kSingleStep).toDouble());
        dspin->setValue(value.toDouble());
    } else if (auto* charEdit = dynamic_cast<CharEdit*>(editor)) {
        charEdit->display(value.toChar());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Comparing first keeps the cursor in place while the operator types, since each typed
        // character comes back here through valueChanged.
        if (line->text() != value.toString())
            line->setText(value.toString());
    } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(editor)) {
        // QDateEdit and QTimeEdit are QDateTimeEdit subclasses, so this single branch serves all
        // three; the property type decides which part is set.
        if (type == QVariant::Date)
            dateTime->setDate(value.toDate());
        else if (type == QVariant::Time)
            dateTime->setTime(value.toTime());
        else
            dateTime->setDateTime(value.toDateTime());
    } else if (auto* keys = qobject_cast<QKeySequenceEdit*>(editor)) {
        // Only a change from elsewhere: setting it would end a sequence being typed.
        if (keys->keySequence() != value.value<QKeySequence>())
            keys->setKeySequence(value.value<QKeySequence>());
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Cursor combos list the fixed cursor names and select the shape as index; enum combos
        // list the enumNames attribute and select the int value.
        if (type == QVariant::Cursor)
            syncCombo(combo, cursorNames(), value.value<QCursor>().shape());
        else
            syncCombo(combo, attr(kEnumNames).toStringList(), value.toInt());
    } else if (auto* dialog = dynamic_cast<DialogEditor*>(editor)) {
        // The manager supplies the text and icon, so the editor shows the same thing as the row
        // does.
        dialog->display(value, property->valueText(), property->valueIcon());
    }
}

} // namespace

QtVariantEditorFactory::QtVariantEditorFactory(QObject* parent)
    : QtAbstractEditorFactory<QtVariantPropertyManager>(parent), d(new Private)
{
}

// Keys of editorProperty are exactly the editors still open. disconnect(this) drops every
// connection from them whose receiver is the factory, the destroyed handler included.
QtVariantEditorFactory::~QtVariantEditorFactory()
{
    // Open editors outlive the factory only as plain widgets.
    const QList<QWidget*> editors = d->editorProperty.keys();
    for (QWidget* editor : editors)
        editor->disconnect(this);
}

// All three connections use the factory as context. On propertyDestroyed the property's editors
// are dropped from both maps but the widgets themselves are not deleted; write's lookup then
// yields null for them.
void QtVariantEditorFactory::connectPropertyManager(QtVariantPropertyManager* manager)
{
    QList<QMetaObject::Connection>& list = d->connections[manager];
    list << connect(manager, &QtVariantPropertyManager::valueChanged, this,
                    [this](QtProperty* property) { updateEditors(property); });
    list << connect(manager, &QtVariantPropertyManager::attributeChanged, this,
                    [this](QtProperty* property) { updateEditors(property); });
    list << connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
                    [this](QtProperty* property) {
                        const QList<QWidget*> editors = d->editors.take(property);
                        for (QWidget* editor : editors)
                            d->editorProperty.remove(editor);
                    });
}

// take() removes the entry, so a second call for the same manager disconnects nothing.
void QtVariantEditorFactory::disconnectPropertyManager(QtVariantPropertyManager* manager)
{
    const QList<QMetaObject::Connection> list = d->connections.take(manager);
    for (const QMetaObject::Connection& connection : list)
        disconnect(connection);
}

// Called for every value and attribute change; a property without a manager is skipped.
void QtVariantEditorFactory::updateEditors(QtProperty* property)
{
    QtVariantPropertyManager* manager = propertyManager(property);
    if (!manager)
        return;
    const QList<QWidget*> editors = d->editors.value(property);
    for (QWidget* editor : editors)
        syncEditor(editor, manager, property);
}

// Returns nullptr for types with no editor of their own (groups, flags, compound values), and in
// that case nothing is registered.
QWidget* QtVariantEditorFactory::createEditor(QtVariantPropertyManager* manager,
                                              QtProperty* property, QWidget* parent)
{
    const int type = manager->propertyType(property);
    QWidget* editor = nullptr;

    // Every editor writes through this, so a property deleted meanwhile is never touched.
    auto write = [this](QWidget* source, const QVariant& value) {
        // A missing entry gives a null target.
        QtProperty* target = d->editorProperty.value(source);
        if (QtVariantPropertyManager* owner = propertyManager(target))
            owner->setValue(target, value);
    };

    switch (type) {
    case QVariant::Bool: {
        auto* check = new QCheckBox(parent);
        connect(check, &QCheckBox::toggled, this,
                [write, check](bool on) { write(check, on); });
        editor = check;
        break;
    }
    case QVariant::Int: {
        auto* spin = new QSpinBox(parent);
        // With tracking off, the value is sent only on Enter, focus loss or arrow steps, so typing
        // 12 does not first write 1.
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                [write, spin](int value) { write(spin, value); });
        editor = spin;
        break;
    }
    case QVariant::Double: {
        auto* spin = new QDoubleSpinBox(parent);
        spin->setKeyboardTracking(false);
        connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [write, spin](double value) { write(spin, value); });
        editor = spin;
        break;
    }
    case QVariant::String: {
        auto* line = new QLineEdit(parent);
        // textEdited fires only for edits made by the user, not for setText from syncEditor.
        connect(line, &QLineEdit::textEdited, this,
                [write, line](const QString& text) { write(line, text); });
        editor = line;
        break;
    }
    case QVariant::Date: {
        auto* edit = new QDateEdit(parent);
        edit->setDisplayFormat(dateFormat());
        edit->setCalendarPopup(true);
        connect(edit, &QDateEdit::dateChanged, this,
                [write, edit](const QDate& date) { write(edit, date); });
        editor = edit;
        break;
    }
    case QVariant::Time: {
        auto* edit = new QTimeEdit(parent);
        edit->setDisplayFormat(timeFormat());
        connect(edit, &QTimeEdit::timeChanged, this,
                [write, edit](const QTime& time) { write(edit, time); });
        editor = edit;
        break;
    }
    case QVariant::DateTime: {
        auto* edit = new QDateTimeEdit(parent);
        edit->setDisplayFormat(dateTimeFormat());
        edit->setCalendarPopup(true);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this,
                [write, edit](const QDateTime& dateTime) { write(edit, dateTime); });
        editor = edit;
        break;
    }
    case QVariant::KeySequence: {
        auto* edit = new QKeySequenceEdit(parent);
        // The edit emits this once the operator has stopped typing the sequence.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, this,
                [write, edit](const QKeySequence& keys) { write(edit, keys); });
        editor = edit;
        break;
    }
    case QVariant::Char: {
        auto* edit = new CharEdit(parent);
        // CharEdit reports through a callback rather than a signal.
        edit->onChar = [write, edit](QChar c) { write(edit, c); };
        editor = edit;
        break;
    }
    case QVariant::Cursor: {
        auto* combo = new QComboBox(parent);
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [write, combo](int index) {
                    // -1 comes from clearing the list or selecting nothing and is ignored. The
                    // index is taken as the cursor shape because cursorNames is ordered by
                    // Qt::CursorShape.
                    if (index >= 0)
                        write(combo, QVariant::fromValue(QCursor(Qt::CursorShape(index))));
                });
        editor = combo;
        break;
    }
    case QVariant::Font: {
        auto* font = new DialogEditor(parent, [](const QVariant& current, QWidget* owner) {
            bool ok = false;
            // ok is false when the dialog is cancelled, and then an invalid QVariant tells
            // DialogEditor to write nothing.
            const QFont picked = QFontDialog::getFont(&ok, current.value<QFont>(), owner);
            return ok ? QVariant::fromValue(picked) : QVariant();
        });
        font->onPicked = [write, font](const QVariant& picked) { write(font, picked); };
        editor = font;
        break;
    }
    case QVariant::Color: {
        auto* color = new DialogEditor(parent, [](const QVariant& current, QWidget* owner) {
            // An invalid colour means the dialog was cancelled; the alpha channel is offered as
            // well.
            const QColor picked = QColorDialog::getColor(current.value<QColor>(), owner, QString(),
                                                         QColorDialog::ShowAlphaChannel);
            return picked.isValid() ? QVariant::fromValue(picked) : QVariant();
        });
        color->onPicked = [write, color](const QVariant& picked) { write(color, picked); };
        editor = color;
        break;
    }
    default:
        // The enum type id is not a QVariant built-in, so it is tested here rather than as a case
        // label.
        if (type == QtVariantPropertyManager::enumTypeId()) {
            auto* combo = new QComboBox(parent);
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    [write, combo](int index) {
                        if (index >= 0)
                            write(combo, index);
                    });
            editor = combo;
        }
        // Flags and the other compound values are edited through their parts.
        break;
    }
    if (!editor)
        return nullptr;

    // Both maps are filled before the first sync and the destroyed hook, because write and the
    // hook both rely on them.
    d->editors[property].append(editor);
    d->editorProperty.insert(editor, property);
    syncEditor(editor, manager, property);
    // take() returns null when propertyDestroyed has already removed the editor; otherwise the
    // editor leaves its property's list, and an emptied list is erased so no empty entries build
    // up.
    connect(editor, &QObject::destroyed, this, [this, editor] {
        QtProperty* property = d->editorProperty.take(editor);
        auto it = d->editors.find(property);
        if (it != d->editors.end()) {
            it->removeAll(editor);
            if (it->isEmpty())
                d->editors.erase(it);
        }
    });
    return editor;
}
