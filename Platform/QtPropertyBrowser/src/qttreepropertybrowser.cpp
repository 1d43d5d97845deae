/*
 * Shows a property browser's items as rows of a two-column tree, name on the left and value on the
 * right. Private keeps two maps between browser items and tree rows. itemInserted and itemRemoved
 * keep the maps in step, and updateItem redraws one row from its property. The tree's edit
 * triggers are off: an editor opens only through Private::openEditor, reached from a left click on
 * a value cell, from Return, Enter, F2 or Space, or from editItem, and the delegate then asks the
 * browser's createEditor. The current item is kept in step both ways, and expand and collapse
 * signals are sent only for changes the user makes.
 */
#include "qttreepropertybrowser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <functional>
#include <utility>

namespace {

// Column 0 holds the property name; only this column gets editors.
constexpr int kValueColumn = 1;

class PropertyTreeWidget : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

    // Set by the browser; called to open a row's editor.
    std::function<void(QTreeWidgetItem*)> openEditor;

    QModelIndex valueIndex(QTreeWidgetItem* item) const { return indexFromItem(item, kValueColumn); }
    QTreeWidgetItem* itemAtIndex(const QModelIndex& index) const { return itemFromIndex(index); }
    // True while the view has an edit in progress, so a second one is not started.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    // The base handler runs first, so the row is made current before its editor opens. A press
    // that a check box takes is remembered, so the move and release of the same click follow it to
    // the box.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressedButton = nullptr;
        QTreeWidget::mousePressEvent(event);
        QTreeWidgetItem* item = itemAt(event->pos());
        if (item && event->button() == Qt::LeftButton
            && columnAt(event->pos().x()) == kValueColumn && openEditor) {
            openEditor(item);
            // A check box opened by this press takes the click as well, so that one click
            // toggles it: the press went to the row before the box was there.
            auto* button = qobject_cast<QAbstractButton*>(indexWidget(valueIndex(item)));
            if (button && button->isCheckable() && forward(button, event))
                m_pressedButton = button;
        }
    }

    // While a press is held on the forwarded box, moves go to the box and not to the tree's drag
    // selection.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_pressedButton) {
            forward(m_pressedButton, event);
            return;
        }
        QTreeWidget::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The field is cleared before forwarding, so a later click starts fresh. QPointer is null
        // if the box was deleted meanwhile, and then the tree handles the release.
        if (QPointer<QAbstractButton> button = std::exchange(m_pressedButton, nullptr)) {
            forward(button, event);
            return;
        }
        QTreeWidget::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F2:
        case Qt::Key_Space:
            // With an editor already open, these keys go to the tree as usual.
            if (!isEditing() && currentItem() && openEditor) {
                openEditor(currentItem());
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QTreeWidget::keyPressEvent(event);
    }

private:
    // The event at the same place of the screen, to the widget; whether it took it.
    bool forward(QWidget* widget, QMouseEvent* event)
    {
        // Only the position is recomputed, from the global point into the widget's coordinates;
        // button, modifiers and source are copied.
        QMouseEvent moved(event->type(), widget->mapFromGlobal(event->globalPos()), event->windowPos(),
                          event->screenPos(), event->button(), event->buttons(), event->modifiers(),
                          event->source());
        // Starts as ignored, so the result shows whether the widget handled it.
        moved.setAccepted(false);
        // Not handed on to the row when the widget lets it go.
        const bool propagated = !widget->testAttribute(Qt::WA_NoMousePropagation);
        // Set for the send only, so an event the widget ignores does not go back up to the tree,
        // which would handle the click a second time. The next lines restore the widget's own
        // setting.
        widget->setAttribute(Qt::WA_NoMousePropagation);
        QCoreApplication::sendEvent(widget, &moved);
        widget->setAttribute(Qt::WA_NoMousePropagation, !propagated);
        return moved.isAccepted();
    }

    // QPointer, so a box deleted with its editor reads as null, not as a dangling pointer.
    QPointer<QAbstractButton> m_pressedButton;
};

class PropertyDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by the browser; maps a value cell to a new editor, or null.
    std::function<QWidget*(const QModelIndex&, QWidget*)> makeEditor;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        // Name cells and a delegate not yet wired up get no editor.
        if (index.column() != kValueColumn || !makeEditor)
            return nullptr;
        QWidget* editor = makeEditor(index, parent);
        // The editor fills its background, hiding the cell text drawn under it.
        if (editor)
            editor->setAutoFillBackground(true);
        return editor;
    }

    // Editors write to their manager while the operator edits; nothing is left to commit.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

    // Under an open editor only the cell's background is drawn: an editor that lets its
    // background through (a check box under a style sheet) would show both texts at once.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The delegate's parent is the tree it was made for.
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        // Cells with no open editor are drawn as usual.
        if (index.column() != kValueColumn || !view || !view->indexWidget(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        // Text and icon are cleared and their features turned off, so drawing the item draws only
        // its background and selection.
        cell.text.clear();
        cell.icon = QIcon();
        cell.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Adds 3 pixels of width and 6 of height to each cell, so a 20-pixel row becomes 26 pixels
        // and editors have room.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(3, 6);
    }
};

} // namespace

// Holds the browser's tree and the maps between its items and the tree's rows.
struct QtTreePropertyBrowser::Private
{
    explicit Private(QtTreePropertyBrowser* owner) : q(owner) {}

    void updateItem(QtBrowserItem* item);
    void openEditor(QTreeWidgetItem* treeItem);

    QtTreePropertyBrowser* q;
    PropertyTreeWidget* tree = nullptr;
    // Each insertion goes into both maps and each removal comes out of both, so one map is always
    // the other reversed.
    QHash<QtBrowserItem*, QTreeWidgetItem*> itemToTree;
    QHash<QTreeWidgetItem*, QtBrowserItem*> treeToItem;
    // When set, rows whose property has no value are drawn bold, across both columns, on a shaded
    // background.
    bool markWithoutValue = false;
    // Set while a new row is expanded, so that expansion sends no expanded signal.
    bool inserting = false;
    // Set while the browser's current item is copied to the tree, so the tree's change is not sent
    // back.
    bool syncingCurrent = false;
};

// Rebuilds the row's flags, texts, tips and look from its property. Rows not in the map are
// ignored. Only properties with a value are editable, which openEditor checks.
void QtTreePropertyBrowser::Private::updateItem(QtBrowserItem* item)
{
    QTreeWidgetItem* treeItem = itemToTree.value(item);
    if (!treeItem)
        return;
    QtProperty* property = item->property();
    const bool hasValue = property->hasValue();

    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (hasValue)
        flags |= Qt::ItemIsEditable;
    treeItem->setFlags(flags);

    treeItem->setText(0, property->propertyName());
    treeItem->setText(kValueColumn, property->valueText());
    treeItem->setIcon(kValueColumn, property->valueIcon());
    // The name column's tool tip falls back to the name when the property has none.
    const QString toolTip =
        property->toolTip().isEmpty() ? property->propertyName() : property->toolTip();
    treeItem->setToolTip(0, toolTip);
    treeItem->setToolTip(kValueColumn, property->valueText());
    treeItem->setStatusTip(0, property->statusTip());
    treeItem->setStatusTip(kValueColumn, property->statusTip());
    treeItem->setWhatsThis(0, property->whatsThis());
    treeItem->setWhatsThis(kValueColumn, property->whatsThis());

    // Colours stay the view's (palette and style sheet); a disabled row is drawn disabled.
    treeItem->setDisabled(!property->isEnabled());
    const bool marked = markWithoutValue && !hasValue;
    // Taken from the tree's font each time, so a row that stops being marked gets its plain font
    // back.
    QFont font = tree->font();
    font.setBold(marked);
    treeItem->setFont(0, font);
    treeItem->setFirstColumnSpanned(marked);
    treeItem->setBackground(0, marked ? tree->palette().brush(QPalette::Midlight) : QBrush());
}

// Opens the value editor of one row, or focuses the editor already open there. Rows that are
// disabled or have no value get none, and nothing starts while the tree is editing another cell.
// editItem goes through PropertyDelegate, which builds the editor with makeEditor.
void QtTreePropertyBrowser::Private::openEditor(QTreeWidgetItem* treeItem)
{
    const Qt::ItemFlags flags = treeItem->flags();
    if (!(flags & Qt::ItemIsEditable) || !(flags & Qt::ItemIsEnabled))
        return;
    const QModelIndex index = tree->valueIndex(treeItem);
    if (QWidget* open = tree->indexWidget(index)) {
        open->setFocus();
        return;
    }
    if (tree->isEditing())
        return;
    tree->editItem(treeItem, kValueColumn);
}

// Puts the tree into this widget, turns off the tree's own edit triggers, and wires the delegate
// and the tree to this browser.
QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget* parent)
    : QtAbstractPropertyBrowser(parent), d(new Private(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->tree = new PropertyTreeWidget(this);
    layout->addWidget(d->tree);
    // Focus given to the browser goes to the tree.
    setFocusProxy(d->tree);

    d->tree->setColumnCount(2);
    d->tree->setHeaderLabels({tr("Property"), tr("Value")});
    // Names are read in full; the values take the rest of the width.
    d->tree->header()->setStretchLastSection(true);
    d->tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    d->tree->header()->setSectionResizeMode(kValueColumn, QHeaderView::Stretch);
    d->tree->header()->setSectionsMovable(false);
    // No built-in triggers: edits start only through openEditor, which checks the row first.
    d->tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->tree->setSelectionMode(QAbstractItemView::SingleSelection);
    d->tree->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* delegate = new PropertyDelegate(d->tree);
    // Maps the cell's row back to its browser item; a row not in the map gets no editor.
    delegate->makeEditor = [this](const QModelIndex& index, QWidget* parent) -> QWidget* {
        QtBrowserItem* item = d->treeToItem.value(d->tree->itemAtIndex(index));
        return item ? createEditor(item->property(), parent) : nullptr;
    };
    d->tree->setItemDelegate(delegate);
    d->tree->openEditor = [this](QTreeWidgetItem* item) { d->openEditor(item); };

    // A current row chosen in the tree becomes the browser's current item, unless the change came
    // from the browser.
    connect(d->tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!d->syncingCurrent)
            setCurrentItem(d->treeToItem.value(current));
    });
    // A change of the browser's current item moves the tree. The flag stops the tree's signal from
    // setting it again.
    connect(this, &QtAbstractPropertyBrowser::currentItemChanged, this,
            [this](QtBrowserItem* item) {
                QTreeWidgetItem* treeItem = d->itemToTree.value(item);
                if (d->tree->currentItem() == treeItem)
                    return;
                d->syncingCurrent = true;
                d->tree->setCurrentItem(treeItem);
                d->syncingCurrent = false;
            });
    connect(d->tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* treeItem) {
        // Rows with no browser item, and expansion done during insertion, send no signal.
        if (QtBrowserItem* item = d->treeToItem.value(treeItem); item && !d->inserting)
            emit expanded(item);
    });
    connect(d->tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* treeItem) {
        if (QtBrowserItem* item = d->treeToItem.value(treeItem); item && !d->inserting)
            emit collapsed(item);
    });
}

// The tree is deleted here, before the private data, because its signals reach lambdas that use d.
QtTreePropertyBrowser::~QtTreePropertyBrowser()
{
    // The tree signals into this object; let it go while this object is still whole.
    d->tree->disconnect(this);
    delete d->tree;
    d->tree = nullptr;
}

bool QtTreePropertyBrowser::rootIsDecorated() const
{
    return d->tree->rootIsDecorated();
}

void QtTreePropertyBrowser::setRootIsDecorated(bool show)
{
    d->tree->setRootIsDecorated(show);
}

bool QtTreePropertyBrowser::alternatingRowColors() const
{
    return d->tree->alternatingRowColors();
}

void QtTreePropertyBrowser::setAlternatingRowColors(bool enable)
{
    d->tree->setAlternatingRowColors(enable);
}

bool QtTreePropertyBrowser::isHeaderVisible() const
{
    return !d->tree->isHeaderHidden();
}

void QtTreePropertyBrowser::setHeaderVisible(bool visible)
{
    d->tree->setHeaderHidden(!visible);
}

bool QtTreePropertyBrowser::propertiesWithoutValueMarked() const
{
    return d->markWithoutValue;
}

// Redraws every row, since marking changes the look of each row without a value.
void QtTreePropertyBrowser::setPropertiesWithoutValueMarked(bool mark)
{
    if (d->markWithoutValue == mark)
        return;
    d->markWithoutValue = mark;
    const QList<QtBrowserItem*> items = d->itemToTree.keys();
    for (QtBrowserItem* item : items)
        d->updateItem(item);
}

// Items with no row are ignored.
void QtTreePropertyBrowser::setExpanded(QtBrowserItem* item, bool expand)
{
    if (QTreeWidgetItem* treeItem = d->itemToTree.value(item))
        treeItem->setExpanded(expand);
}

bool QtTreePropertyBrowser::isExpanded(QtBrowserItem* item) const
{
    QTreeWidgetItem* treeItem = d->itemToTree.value(item);
    return treeItem && treeItem->isExpanded();
}

// Makes the row current at its value cell, then opens its editor as a click would.
void QtTreePropertyBrowser::editItem(QtBrowserItem* item)
{
    QTreeWidgetItem* treeItem = d->itemToTree.value(item);
    if (!treeItem)
        return;
    d->tree->setCurrentItem(treeItem, kValueColumn);
    d->openEditor(treeItem);
}

// A parent with no row puts the new row at the top level. An after item with no row, or none,
// gives a null preceding row, and the row goes first among its siblings.
void QtTreePropertyBrowser::itemInserted(QtBrowserItem* item, QtBrowserItem* afterItem)
{
    QTreeWidgetItem* parentTree = d->itemToTree.value(item->parent());
    QTreeWidgetItem* afterTree = d->itemToTree.value(afterItem);
    QTreeWidgetItem* treeItem = parentTree ? new QTreeWidgetItem(parentTree, afterTree)
                                           : new QTreeWidgetItem(d->tree, afterTree);
    d->itemToTree.insert(item, treeItem);
    d->treeToItem.insert(treeItem, item);
    // The row is drawn from its property before it is shown expanded.
    d->updateItem(item);
    // New rows start expanded; that is their initial state, not an operator's action.
    d->inserting = true;
    treeItem->setExpanded(true);
    d->inserting = false;
}

void QtTreePropertyBrowser::itemRemoved(QtBrowserItem* item)
{
    // take both finds and removes the entry; items with no row are ignored.
    QTreeWidgetItem* treeItem = d->itemToTree.take(item);
    if (!treeItem)
        return;
    // Both maps drop the row before it is deleted, so neither holds a dangling pointer.
    d->treeToItem.remove(treeItem);
    delete treeItem;
}

void QtTreePropertyBrowser::itemChanged(QtBrowserItem* item)
{
    // The property changed; redraw its row from it.
    d->updateItem(item);
}
