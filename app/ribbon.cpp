/*
 * Builds and runs a ribbon of tabs, groups and commands. Items and tabs are added by name, groups
 * go into a tab and links into a group, so a tab has to exist before its groups. makeView turns an
 * item into a widget and marks it with that item; through this mark the context menu and the size
 * fitting get from widgets to items and back. Tab changes, resizes and unfolding end in
 * fitButtons, which picks the button size for the current page. Whether the groups show depends on
 * minimized_ and droppedDown_ together.
 */
#include "app/ribbon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::app {
namespace {

// Small items stack this deep before the next column opens: seven in a row stand as 3, 3 and 1.
constexpr int kSmallRowsPerColumn = 3;
// Set by makeView on the outermost widget of a view: the first property leads back to the item,
// the second tells quick-access views from group views.
constexpr const char* kItemProperty = "ribbonItem";
constexpr const char* kQuickProperty = "ribbonQuick";

// The tip is rich text, so both strings are escaped; an ampersand or angle bracket in them would
// otherwise be read as markup.
QString screenTip(const QString& header, const QString& description) {
    return QStringLiteral("<b>%1</b><br>%2").arg(header.toHtmlEscaped(), description.toHtmlEscaped());
}

}  // namespace

RibbonItem::RibbonItem(const QString& name, Kind kind, QObject* parent)
    : QObject(parent), kind_(kind), action_(new QAction(this)) {
    setObjectName(name);
    action_->setObjectName(name + QStringLiteral("Action"));
}

RibbonGroup::RibbonGroup(const QString& name, const QString& caption, Ribbon* ribbon, QWidget* parent)
    : QWidget(parent), ribbon_(ribbon) {
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 1);
    layout->setSpacing(1);
    columns_ = new QHBoxLayout;
    columns_->setSpacing(3);
    layout->addLayout(columns_, 1);
    captionLabel_ = new QLabel(caption, this);
    captionLabel_->setObjectName(QStringLiteral("RibbonGroupCaption"));
    captionLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(captionLabel_);
}

QString RibbonGroup::caption() const { return captionLabel_->text(); }

// Fills columns_ from left to right. Small buttons and widget items stack in smallColumn_, while a
// large button or a separator clears that pointer, so the next small item opens a new column to
// the right. Small, small, large, small thus gives a column of two, the large button and a column
// of one.
void RibbonGroup::addLink(RibbonItem* item, bool beginGroup) {
    items_.push_back(item);
    // The item is already in items_ here, so a size of 1 means it is the group's first and there
    // is nothing to separate it from.
    if (beginGroup && !items_.empty() && items_.size() > 1) {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("RibbonSeparator"));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        columns_->addWidget(line);
        smallColumn_ = nullptr;
    }
    QWidget* view = ribbon_->makeView(item, false, this);
    if (item->kind() == RibbonItem::Kind::LargeButton) {
        columns_->addWidget(view, 0, Qt::AlignTop);
        smallColumn_ = nullptr;
        return;
    }
    if (!smallColumn_ || smallRows_ == kSmallRowsPerColumn) {
        smallColumn_ = new QVBoxLayout;
        smallColumn_->setSpacing(2);
        smallColumn_->addStretch(1);  // kept last: rows gather at the top
        columns_->addLayout(smallColumn_);
        smallRows_ = 0;
    }
    // The stretch holds the last index, so count() - 1 is the place just above it: with two rows
    // present count() is 3 and the new row goes to index 2.
    smallColumn_->insertWidget(smallColumn_->count() - 1, view, 0, Qt::AlignLeft);
    ++smallRows_;
}

// The application button stands at the left; body_ beside it holds the top row, the tab headers
// and the pages from top to bottom. The stretch that ends tabRow_ must stay last, because addTab
// inserts headers just before it.
Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(4);

    appButton_ = new QToolButton(this);
    appButton_->setObjectName(QStringLiteral("RibbonApplicationButton"));
    appButton_->setAutoRaise(true);
    appButton_->setIconSize(QSize(38, 38));
    // The ribbon's buttons refuse focus, so a click on one leaves the keyboard focus in the editor
    // being used.
    appButton_->setFocusPolicy(Qt::NoFocus);
    connect(appButton_, &QToolButton::clicked, this, &Ribbon::applicationButtonClicked);
    outer->addWidget(appButton_, 0, Qt::AlignTop);

    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(1);
    outer->addLayout(body_, 1);

    topRow_ = new QHBoxLayout;
    topRow_->setSpacing(4);
    body_->addLayout(topRow_);
    quickBar_ = new QWidget(this);
    quickBar_->setObjectName(QStringLiteral("BarQuickMenu"));
    quickBar_->setAttribute(Qt::WA_StyledBackground);
    quickLayout_ = new QHBoxLayout(quickBar_);
    quickLayout_->setContentsMargins(3, 1, 3, 1);
    quickLayout_->setSpacing(2);
    topRow_->addWidget(quickBar_);
    topRow_->addStretch(1);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("RibbonTitle"));
    topRow_->addWidget(title_);
    topRow_->addStretch(1);
    helpButton_ = new QToolButton(this);
    helpButton_->setObjectName(QStringLiteral("RibbonHelpButton"));
    helpButton_->setAutoRaise(true);
    helpButton_->setFocusPolicy(Qt::NoFocus);
    connect(helpButton_, &QToolButton::clicked, this, &Ribbon::helpButtonClicked);
    topRow_->addWidget(helpButton_);

    tabRow_ = new QHBoxLayout;
    tabRow_->setSpacing(2);
    tabRow_->addStretch(1);
    body_->addLayout(tabRow_);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("RibbonPages"));
    // An ignored width lets the ribbon become narrower than its groups ask for; otherwise the page
    // would hold the window wide and fitButtons would have no shortage of room to react to.
    pages_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    body_->addWidget(pages_);
}

// The filter may still be installed if the groups are dropped down; removing one that is not
// installed does nothing.
Ribbon::~Ribbon() { qApp->removeEventFilter(this); }

// The ribbon owns the item, which shows nowhere until it is linked to a group or put on the quick
// bar. An empty hint falls back to the caption. Names need to be unique, since items_ keeps one
// item for each.
RibbonItem* Ribbon::addItem(const QString& name, RibbonItem::Kind kind, const QString& caption, const QString& hint,
                            int category, int smallImage, int largeImage) {
    auto* item = new RibbonItem(name, kind, this);
    item->action()->setText(caption);
    item->action()->setToolTip(hint.isEmpty() ? caption : hint);
    item->category = category;
    item->smallImage = smallImage;
    item->largeImage = largeImage;
    items_.insert(name, item);
    return item;
}

RibbonItem* Ribbon::item(const QString& name) const { return items_.value(name); }

// The first tab added becomes active at once, without tabChanging being asked or tabChanged
// emitted.
void Ribbon::addTab(const QString& name, const QString& caption) {
    Tab tab;
    tab.name = name;
    tab.header = new QToolButton(this);
    tab.header->setObjectName(name);
    tab.header->setText(caption);
    tab.header->setCheckable(true);
    tab.header->setAutoRaise(true);
    tab.header->setFocusPolicy(Qt::NoFocus);
    tab.header->setProperty("ribbonTab", true);
    // The handler keeps the name and looks the tab up at each click, since a pointer into tabs_
    // can go stale when the vector grows.
    connect(tab.header, &QToolButton::clicked, this, [this, name] { clickTab(name); });
    tabRow_->insertWidget(tabRow_->count() - 1, tab.header);
    tab.page = new QWidget(pages_);
    tab.page->setObjectName(name + QStringLiteral("Page"));
    tab.groups = new QHBoxLayout(tab.page);
    tab.groups->setContentsMargins(2, 2, 2, 2);
    tab.groups->setSpacing(3);
    tab.groups->addStretch(1);
    pages_->addWidget(tab.page);
    tabs_.push_back(tab);
    if (activeTab_.isEmpty()) setActiveTab(name);
    else tab.header->setChecked(false);
}

Ribbon::Tab* Ribbon::findTab(const QString& name) {
    for (Tab& tab : tabs_)
        if (tab.name == name) return &tab;
    return nullptr;
}

const Ribbon::Tab* Ribbon::findTab(const QString& name) const {
    for (const Tab& tab : tabs_)
        if (tab.name == name) return &tab;
    return nullptr;
}

// An unknown tab gives null and nothing is built. Groups keep the order in which they are added,
// both on the page and in groupNames.
RibbonGroup* Ribbon::addGroup(const QString& tabName, const QString& name, const QString& caption) {
    Tab* tab = findTab(tabName);
    if (!tab) return nullptr;
    auto* group = new RibbonGroup(name, caption, this, tab->page);
    tab->groups->insertWidget(tab->groups->count() - 1, group);
    tab->groupNames.append(name);
    groups_.insert(name, group);
    return group;
}

RibbonGroup* Ribbon::group(const QString& name) const { return groups_.value(name); }

QStringList Ribbon::tabs() const {
    QStringList names;
    for (const Tab& tab : tabs_) names.append(tab.name);
    return names;
}

QStringList Ribbon::groupsOf(const QString& name) const {
    const Tab* tab = findTab(name);
    return tab ? tab->groupNames : QStringList();
}

QToolButton* Ribbon::tabHeader(const QString& name) const {
    const Tab* tab = findTab(name);
    return tab ? tab->header : nullptr;
}

// An unknown name changes nothing. The buttons are fitted again because the size in force was
// chosen for the page shown before.
void Ribbon::setActiveTab(const QString& name) {
    Tab* tab = findTab(name);
    if (!tab) return;
    activeTab_ = name;
    for (Tab& t : tabs_) t.header->setChecked(t.name == name);
    pages_->setCurrentWidget(tab->page);
    fitButtons();
}

// On the active tab a click drops or folds the groups of a minimised ribbon and otherwise changes
// nothing. On another tab it first folds dropped groups, then asks tabChanging, and switches and
// emits tabChanged only if allowed. A minimised ribbon therefore needs a second click on the new
// tab to drop its groups.
void Ribbon::clickTab(const QString& name) {
    if (!findTab(name)) return;
    if (name == activeTab_) {
        // A checkable button toggles itself when clicked, so the active header has just lost its
        // mark and needs it back.
        findTab(name)->header->setChecked(true);
        if (minimized_ && !droppedDown_) {
            droppedDown_ = true;
            // Installed on the application to see presses outside the ribbon too, and only while
            // the groups are dropped, since the events of the whole program then pass through
            // eventFilter.
            qApp->installEventFilter(this);
            updateGroupsShown();
        } else if (droppedDown_) {
            foldDroppedGroups();
        }
        return;
    }
    foldDroppedGroups();
    bool allow = true;
    if (tabChanging) tabChanging(name, allow);
    if (!allow) {
        // The clicked header has already checked itself; a refusal has to move the mark back to
        // the tab that stays active.
        for (Tab& t : tabs_) t.header->setChecked(t.name == activeTab_);
        return;
    }
    setActiveTab(name);
    emit tabChanged(name);
}

// Restoring the ribbon also ends a drop-down, so droppedDown_ and the application's filter do not
// outlast the minimised state.
void Ribbon::setMinimized(bool minimized) {
    minimized_ = minimized;
    if (!minimized_) foldDroppedGroups();
    updateGroupsShown();
}

// isVisibleTo tells whether the pages would show once the ribbon does, so the answer also holds
// before the window is on screen.
bool Ribbon::groupsVisible() const { return pages_->isVisibleTo(const_cast<Ribbon*>(this)); }

// The groups are hidden only when minimised and not dropped down. They are fitted on appearing, as
// the width may have changed while they were hidden.
void Ribbon::updateGroupsShown() {
    pages_->setVisible(!minimized_ || droppedDown_);
    if (pages_->isVisibleTo(this)) fitButtons();
}

void Ribbon::foldDroppedGroups() {
    if (!droppedDown_) return;
    droppedDown_ = false;
    qApp->removeEventFilter(this);
    updateGroupsShown();
}

// This only watches: the base class returns false, so the press still reaches its target. Presses
// in other windows, open menus among them, leave the groups dropped.
bool Ribbon::eventFilter(QObject* watched, QEvent* event) {
    if (droppedDown_ && event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press outside the dropped groups folds them, unless it opens a popup of their own.
        if (widget && widget->window() == window() && widget != pages_ && !pages_->isAncestorOf(widget)) {
            // Tab headers are left to clickTab. Folding on the press would clear droppedDown_
            // before the click arrives, and clickTab would then drop the groups again instead of
            // folding them.
            bool onTabHeader = false;
            for (const Tab& tab : tabs_) onTabHeader = onTabHeader || widget == tab.header;
            if (!onTabHeader) foldDroppedGroups();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Ribbon::setQuickAccessName(const QString& name) { quickBar_->setObjectName(name); }

// A null item or one already on the bar is ignored, so an item stands there once and
// quickAccessChanged is not emitted for nothing.
void Ribbon::addQuickAccess(RibbonItem* item) {
    if (!item || inQuickAccess(item)) return;
    quickItems_.push_back(item);
    rebuildQuickBar();
}

void Ribbon::removeQuickAccess(RibbonItem* item) {
    const auto it = std::find(quickItems_.begin(), quickItems_.end(), item);
    if (it == quickItems_.end()) return;
    quickItems_.erase(it);
    rebuildQuickBar();
}

bool Ribbon::inQuickAccess(RibbonItem* item) const {
    return std::find(quickItems_.begin(), quickItems_.end(), item) != quickItems_.end();
}

QStringList Ribbon::quickAccessItems() const {
    QStringList names;
    for (RibbonItem* item : quickItems_) names.append(item->name());
    return names;
}

// Makes the quick views anew in the order of quickItems_. takeAt hands over the layout entry but
// leaves the widget with its parent, so the two are released separately; deleteLater lets a widget
// finish an event it may be handling.
void Ribbon::rebuildQuickBar() {
    while (QLayoutItem* entry = quickLayout_->takeAt(0)) {
        if (QWidget* w = entry->widget()) w->deleteLater();
        delete entry;
    }
    for (RibbonItem* item : quickItems_) quickLayout_->addWidget(makeView(item, true, quickBar_));
    emit quickAccessChanged();
}

void Ribbon::setQuickAccessBelow(bool below) {
    if (below == quickBelow_) return;
    quickBelow_ = below;
    if (below) {
        topRow_->removeWidget(quickBar_);
        body_->addWidget(quickBar_, 0, Qt::AlignLeft);
    } else {
        body_->removeWidget(quickBar_);
        topRow_->insertWidget(0, quickBar_);
    }
    quickBar_->setProperty("below", below);
    // Style sheet rules that test a property are not applied again when it changes; unpolish and
    // polish make the style look at "below" afresh.
    quickBar_->style()->unpolish(quickBar_);
    quickBar_->style()->polish(quickBar_);
}

// Buttons share the item's action, so a new text, icon or enabled state reaches every one of them.
// A Widget item calls its factory for each view, and quick views leave out the caption label.
QWidget* Ribbon::makeView(RibbonItem* item, bool quick, QWidget* parent) {
    QWidget* view = nullptr;
    if (item->kind() == RibbonItem::Kind::Widget) {
        auto* box = new QWidget(parent);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        if (item->captionLabel && !quick) {
            auto* label = new QLabel(item->caption(), box);
            label->setObjectName(item->name() + QStringLiteral("Caption"));
            label->setToolTip(item->hint());
            layout->addWidget(label);
        }
        if (item->factory) {
            QWidget* editor = item->factory(box);
            // The factory must return a widget, as its tip is read at once. A tip set by the
            // factory is kept; the item's hint only fills an empty one.
            if (!editor->toolTip().size()) editor->setToolTip(item->hint());
            layout->addWidget(editor);
        }
        view = box;
    } else {
        auto* button = new QToolButton(parent);
        button->setDefaultAction(item->action());
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        // Has to follow setDefaultAction, which picks another popup mode by itself when the action
        // brings a menu. The menu is checked once, so it should be on the action before the view
        // is made.
        if (item->action()->menu()) button->setPopupMode(QToolButton::InstantPopup);
        if (quick) {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setIconSize(QSize(16, 16));
        } else if (item->kind() == RibbonItem::Kind::LargeButton) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(32, 32));
            button->setMinimumHeight(62);
            button->setProperty("ribbonLarge", true);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setIconSize(QSize(16, 16));
        }
        view = button;
    }
    view->setObjectName(quick ? item->name() + QStringLiteral("Quick") : item->name());
    view->setProperty(kItemProperty, QVariant::fromValue<QObject*>(item));
    view->setProperty(kQuickProperty, quick);
    return view;
}

// Searches the whole widget tree on each call, so there is no list to keep in step as views come
// and go.
QList<QWidget*> Ribbon::views(RibbonItem* item) const {
    QList<QWidget*> found;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property(kItemProperty).value<QObject*>() == item) found.append(w);
    }
    return found;
}

// Climbs to the nearest marked widget, because the one under the pointer may be a label or editor
// inside a view. A null widget, or a walk that reaches the ribbon itself, gives null.
RibbonItem* Ribbon::itemOfWidget(QWidget* widget) const {
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (auto* item = qobject_cast<RibbonItem*>(w->property(kItemProperty).value<QObject*>())) return item;
    }
    return nullptr;
}

// Builds a new menu on each call and leaves showing it to the caller. A target that belongs to no
// item, or null, gets the menu without the add or remove entry.
QMenu* Ribbon::contextMenuAt(QWidget* target, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("RibbonContextMenu"));
    if (RibbonItem* item = itemOfWidget(target)) {
        if (inQuickAccess(item)) {
            QAction* remove = menu->addAction(QStringLiteral("Удалить с панели быстрого доступа"));
            remove->setObjectName(QStringLiteral("ribbonRemoveQuick"));
            connect(remove, &QAction::triggered, this, [this, item] { removeQuickAccess(item); });
        } else {
            QAction* add = menu->addAction(QStringLiteral("Добавить на панель быстрого доступа"));
            add->setObjectName(QStringLiteral("ribbonAddQuick"));
            connect(add, &QAction::triggered, this, [this, item] { addQuickAccess(item); });
        }
        menu->addSeparator();
    }
    QAction* position = menu->addAction(quickBelow_ ? QStringLiteral("Показать панель быстрого доступа над лентой")
                                                    : QStringLiteral("Показать панель быстрого доступа под лентой"));
    position->setObjectName(QStringLiteral("ribbonQuickPosition"));
    connect(position, &QAction::triggered, this, [this] { setQuickAccessBelow(!quickBelow_); });
    menu->addSeparator();
    QAction* minimize = menu->addAction(QStringLiteral("Свернуть ленту"));
    minimize->setObjectName(QStringLiteral("ribbonMinimize"));
    minimize->setCheckable(true);
    minimize->setChecked(minimized_);
    connect(minimize, &QAction::triggered, this, [this](bool on) { setMinimized(on); });
    return menu;
}

void Ribbon::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenuAt(childAt(event->pos()), this);
    // popup returns at once, so the menu has to outlive this function and is deleted when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void Ribbon::setApplicationButton(const QPixmap& picture, const QString& header, const QString& description) {
    appButton_->setIcon(QIcon(picture));
    appButton_->setToolTip(screenTip(header, description));
}

void Ribbon::setHelpButton(const QIcon& icon, const QString& header, const QString& description) {
    helpButton_->setIcon(icon);
    helpButton_->setToolTip(screenTip(header, description));
}

void Ribbon::setTitle(const QString& title) { title_->setText(title); }
QString Ribbon::title() const { return title_->text(); }

void Ribbon::setColorScheme(const QString& name) { colorScheme_ = name; }

void Ribbon::registerScheme(const QString& name, const QColor& formColor) { schemes_.insert(name, formColor); }

QColor Ribbon::formColor() const { return schemes_.value(colorScheme_); }

void Ribbon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitButtons();
}

// Restyles the group views of threeSizes items on all tabs, not just the current one, so
// buttonSize_ is one state for the whole ribbon. Quick views keep their icon-only look.
void Ribbon::applyButtonSize(ButtonSize size) {
    buttonSize_ = size;
    for (RibbonItem* item : items_) {
        if (!item->threeSizes) continue;
        for (QWidget* view : views(item)) {
            auto* button = qobject_cast<QToolButton*>(view);
            if (!button || view->property(kQuickProperty).toBool()) continue;
            switch (size) {
            case ButtonSize::Large:
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                button->setIconSize(QSize(32, 32));
                button->setMinimumHeight(62);
                break;
            case ButtonSize::Small:
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                button->setIconSize(QSize(16, 16));
                // The large style set a minimum height of 62, which would keep a shrunken button
                // tall.
                button->setMinimumHeight(0);
                break;
            case ButtonSize::IconOnly:
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
                button->setIconSize(QSize(16, 16));
                button->setMinimumHeight(0);
                break;
            }
        }
    }
}

// Tries the sizes from the largest down and keeps the first that fits, so buttons also grow back
// when room returns. With a room of 750 and page widths of 900, 700 and 500, Large fails and Small
// stays. IconOnly is the last resort and remains even if it is too wide.
void Ribbon::fitButtons() {
    QWidget* page = pages_->currentWidget();
    if (!page || !page->layout()) return;
    const int room = pages_->width();
    for (ButtonSize size : {ButtonSize::Large, ButtonSize::Small, ButtonSize::IconOnly}) {
        applyButtonSize(size);
        // A layout caches its size hint; this drops the width measured for the previous button
        // size.
        page->layout()->invalidate();
        if (page->layout()->sizeHint().width() <= room) break;
    }
}

}  // namespace kv::app
