/*
 * Builds a tabbed command bar with a quick access bar, a title and groups of commands that can be
 * folded away. Each command is an item holding one action, and makeView turns it into a widget for
 * every place that shows it, so a group button and its quick access twin share text, state and
 * trigger. Build in order: tabs, then groups in a tab, then links in a group. The active tab, the
 * minimised flag and the dropped-down flag together decide which page shows and whether it shows.
 * Whenever the page or the width changes, the buttons are fitted to the room again.
 */
#include "app/ribbon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace kv::app {
namespace {

constexpr int kSmallRowsPerColumn = 3;
// Holds the item on each view that makeView builds; views() and itemOfWidget() find their way back
// through it.
constexpr const char* kItemProperty = "ribbonItem";
// Marks the views of the quick access bar, which keep their icon-only look when the group buttons
// change size.
constexpr const char* kQuickProperty = "ribbonQuick";

// Tool tips with tags are shown as rich text, so both parts are escaped: a "<" or "&" in them
// stays a plain character.
QString screenTip(const QString& header, const QString& description) {
    return QStringLiteral("<b>%1</b><br>%2").arg(header.toHtmlEscaped(), description.toHtmlEscaped());
}

// A button of the ribbon: the keyboard reaches it with Tab (a click leaves the focus where it was), and
// Enter presses it as Space does; a button with a menu opens it.
class RibbonButton : public QToolButton {
public:
    explicit RibbonButton(QWidget* parent) : QToolButton(parent) { setFocusPolicy(Qt::TabFocus); }

protected:
    bool event(QEvent* event) override {
        // Only an action with a shortcut needs the text put together here; other tool tips take
        // the normal way.
        if (event->type() == QEvent::ToolTip && defaultAction() && !defaultAction()->shortcut().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), ShownToolTip(this), this);
            return true;
        }
        return QToolButton::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            if (menu() || (defaultAction() && defaultAction()->menu())) showMenu();
            else animateClick();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

}  // namespace

// Adds the shortcut to a button's tool tip, as in "Print (Ctrl+P)". A view that is not a tool
// button, or whose action has no shortcut, gives its tool tip unchanged. The view must not be
// null.
QString ShownToolTip(const QWidget* view) {
    const auto* button = qobject_cast<const QToolButton*>(view);
    const QAction* action = button ? button->defaultAction() : nullptr;
    if (!action || action->shortcut().isEmpty()) return view->toolTip();
    return QStringLiteral("%1 (%2)").arg(view->toolTip(), action->shortcut().toString(QKeySequence::NativeText));
}

namespace {

// The widget of a view that takes the focus from the keyboard; nullptr for none.
QWidget* focusTarget(QWidget* view) {
    if (view->focusPolicy() & Qt::TabFocus) return view;
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QWidget* target = focusTarget(child)) return target;
    return nullptr;
}

}  // namespace

RibbonItem::RibbonItem(const QString& name, Kind kind, QObject* parent)
    : QObject(parent), kind_(kind), action_(new QAction(this)) {
    setObjectName(name);
    // The suffix keeps the action's name apart from the item's, which the group view also bears.
    action_->setObjectName(name + QStringLiteral("Action"));
}

RibbonGroup::RibbonGroup(const QString& name, const QString& caption, Ribbon* ribbon, QWidget* parent)
    : QWidget(parent), ribbon_(ribbon) {
    setObjectName(name);
    // A plain QWidget subclass paints a style sheet background only with this attribute.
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

// Places the view of an item: a large button takes a column of its own, small ones are stacked in
// columns of up to three.
void RibbonGroup::addLink(RibbonItem* item, bool beginGroup) {
    items_.push_back(item);
    // The item is already in the list, so a size above 1 means that it is not the first, and no
    // separator ever opens a group.
    if (beginGroup && !items_.empty() && items_.size() > 1) {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("RibbonSeparator"));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        columns_->addWidget(line);
        // Forgetting the column makes the next small item start a new one to the right of the
        // line.
        smallColumn_ = nullptr;
    }
    QWidget* view = ribbon_->makeView(item, false, this);
    if (item->kind() == RibbonItem::Kind::LargeButton) {
        columns_->addWidget(view, 0, Qt::AlignTop);
        smallColumn_ = nullptr;
        views_.push_back(view);
            return;
    }
    // Five small items in a row give a column of three and a column of two.
    if (!smallColumn_ || smallRows_ == kSmallRowsPerColumn) {
        smallColumn_ = new QVBoxLayout;
        smallColumn_->setSpacing(2);
        smallColumn_->addStretch(1);  // kept last: rows gather at the top
        columns_->addLayout(smallColumn_);
        smallRows_ = 0;
    }
    // Goes in just before the stretch, which must stay the last entry of the column.
    smallColumn_->insertWidget(smallColumn_->count() - 1, view, 0, Qt::AlignLeft);
    ++smallRows_;
    views_.push_back(view);
}

// The application button stands at the left, and beside it three rows are stacked: quick access
// bar, title and help button; tab headers; pages. The title sits between two stretches, which keep
// it in the middle of the free space.
Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(4);

    appButton_ = new RibbonButton(this);
    appButton_->setObjectName(QStringLiteral("RibbonApplicationButton"));
    appButton_->setAutoRaise(true);
    appButton_->setIconSize(QSize(38, 38));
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
    helpButton_ = new RibbonButton(this);
    helpButton_->setObjectName(QStringLiteral("RibbonHelpButton"));
    helpButton_->setAutoRaise(true);
    connect(helpButton_, &QToolButton::clicked, this, &Ribbon::helpButtonClicked);
    topRow_->addWidget(helpButton_);

    tabRow_ = new QHBoxLayout;
    tabRow_->setSpacing(2);
    // addTab inserts each header before this stretch, which keeps the headers at the left.
    tabRow_->addStretch(1);
    body_->addLayout(tabRow_);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("RibbonPages"));
    // With the width ignored, a wide page does not force the window to be wide; fitButtons shrinks
    // the buttons to the room instead.
    pages_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    body_->addWidget(pages_);
    // Watches the focus of the whole application, because dropped-down groups must fold when the
    // focus goes to a widget outside the ribbon as well.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

// The application-wide filter is in place only while groups are dropped down; removing it when it
// is not installed does no harm. The application object must still exist here.
Ribbon::~Ribbon() { qApp->removeEventFilter(this); }

// The ribbon owns the item and finds it by name, so names must be unique: a second item of the
// same name would take the first one's place in the lookup. Without a hint the caption serves as
// the tool tip.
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

void Ribbon::addTab(const QString& name, const QString& caption) {
    Tab tab;
    tab.name = name;
    tab.header = new RibbonButton(this);
    tab.header->setObjectName(name);
    tab.header->setText(caption);
    tab.header->setCheckable(true);
    tab.header->setAutoRaise(true);
    tab.header->setProperty("ribbonTab", true);
    // Stays installed for good so that eventFilter sees the header's keys, whether or not groups
    // are dropped down.
    tab.header->installEventFilter(this);
    // Captures the name and not the local tab, which is copied into tabs_ and gone when this
    // function returns.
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
    // The tab must be in tabs_ by now, since setActiveTab looks it up there. The first tab added
    // becomes the active one.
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

// Gives nullptr for an unknown tab. The new group goes before the page's trailing stretch, so
// groups stand in the order they were added.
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

// Switches from code: it neither asks tabChanging nor emits tabChanged, which clickTab does for
// the user's clicks. An unknown name changes nothing.
void Ribbon::setActiveTab(const QString& name) {
    Tab* tab = findTab(name);
    if (!tab) return;
    activeTab_ = name;
    // The headers are checkable but not exclusive by themselves, so each one is set here.
    for (Tab& t : tabs_) t.header->setChecked(t.name == name);
    pages_->setCurrentWidget(tab->page);
    fitButtons();
}

// Handles a user's press on a header. On the active tab of a minimised ribbon it drops the groups
// down or folds them again. On another tab it folds, asks and switches; with the ribbon minimised
// the new tab's groups stay hidden until its header is pressed once more.
void Ribbon::clickTab(const QString& name) {
    if (!findTab(name)) return;
    if (name == activeTab_) {
        // The click has just toggled the checkable header off, so it is checked again.
        findTab(name)->header->setChecked(true);
        if (minimized_ && !droppedDown_) {
            droppedDown_ = true;
            // Needed to see mouse presses anywhere in the window; foldDroppedGroups takes it away
            // again.
            qApp->installEventFilter(this);
            updateGroupsShown();
        } else if (droppedDown_) {
            foldDroppedGroups();
        }
        return;
    }
    foldDroppedGroups();
    bool allow = true;
    // The callback is optional and can refuse the switch by clearing allow.
    if (tabChanging) tabChanging(name, allow);
    if (!allow) {
        // Undoes the toggle the click made, so that the tab still active is the one that looks
        // pressed.
        for (Tab& t : tabs_) t.header->setChecked(t.name == activeTab_);
        return;
    }
    setActiveTab(name);
    emit tabChanged(name);
}

// The flag has to be set first, as both calls below go by it. Folding returns at once when nothing
// is dropped down, so the last call is what shows or hides the pages in that case.
void Ribbon::setMinimized(bool minimized) {
    minimized_ = minimized;
    if (!minimized_) foldDroppedGroups();
    updateGroupsShown();
}

// Asked relative to the ribbon, so the answer is right even while the window itself is not shown.
bool Ribbon::groupsVisible() const { return pages_->isVisibleTo(const_cast<Ribbon*>(this)); }

void Ribbon::updateGroupsShown() {
    pages_->setVisible(!minimized_ || droppedDown_);
    // The width may have changed while the pages were hidden, so the buttons are fitted again on
    // showing.
    if (pages_->isVisibleTo(this)) fitButtons();
}

void Ribbon::foldDroppedGroups() {
    if (!droppedDown_) return;
    // Cleared before the pages are hidden: hiding them can move the focus and bring focusChanged
    // back here, which then finds nothing left to do.
    droppedDown_ = false;
    qApp->removeEventFilter(this);
    updateGroupsShown();
}

// Serves two installations: the one on each tab header, for its keys, and the one on the whole
// application while groups are dropped down, for presses elsewhere. A key that tabHeaderKey uses
// is swallowed, so the button does not also click on Space or Enter. Mouse presses are passed on,
// so the click that folds the groups still reaches its target.
bool Ribbon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (const Tab& tab : tabs_)
            if (watched == tab.header && tabHeaderKey(tab.header, static_cast<QKeyEvent*>(event)->key())) return true;
    }
    if (droppedDown_ && event->type() == QEvent::MouseButtonPress) {
        // The application filter also sees events of objects that are not widgets; the cast gives
        // null for them and they are skipped.
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press outside the dropped groups folds them, unless it opens a popup of their own.
        if (widget && widget->window() == window() && widget != pages_ && !pages_->isAncestorOf(widget)) {
            // A header's press is left to clickTab. Folding here on the press would let the click
            // that follows drop the same groups down again.
            bool onTabHeader = false;
            for (const Tab& tab : tabs_) onTabHeader = onTabHeader || widget == tab.header;
            if (!onTabHeader) foldDroppedGroups();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The keys of a focused tab header: Left and Right go to the other tabs; Enter, Space or Down on the active
// tab of a minimised ribbon drop its groups down and move the focus into them.
bool Ribbon::tabHeaderKey(QToolButton* header, int key) {
    int index = 0;
    while (index < static_cast<int>(tabs_.size()) && tabs_[static_cast<size_t>(index)].header != header) ++index;
    // Not one of the tab headers, so the key goes its normal way.
    if (index == static_cast<int>(tabs_.size())) return false;
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Moves the focus only; the active tab stays. At either end nothing moves, yet the key
        // still counts as used.
        const int next = index + (key == Qt::Key_Left ? -1 : 1);
        if (next >= 0 && next < static_cast<int>(tabs_.size())) tabs_[static_cast<size_t>(next)].header->setFocus(Qt::TabFocusReason);
        return true;
    }
    const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Down;
    if (!press) return false;
    const QString name = tabs_[static_cast<size_t>(index)].name;
    // The click is left out when this tab's groups are already dropped down, because it would fold
    // them instead of letting the focus in.
    if (name != activeTab_ || !minimized_ || !droppedDown_) clickTab(name);
    if (pages_->isVisible()) {
        // the first command of the groups shown takes the focus
        for (QWidget* w : tabChain())
            if (pages_->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled()) {
                // tabChain lists the views of all tabs, and the visibility test above has left out
                // those on pages not shown.
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    }
    return true;
}

// A key that the focused child leaves unused climbs to its parents, so Escape pressed inside a
// group arrives here.
void Ribbon::keyPressEvent(QKeyEvent* event) {
    // Escape in the dropped-down groups folds them and gives the focus back to the tab's header
    if (event->key() == Qt::Key_Escape && droppedDown_) {
        foldDroppedGroups();
        focusTabs();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Ribbon::focusTabs() {
    if (const Tab* tab = findTab(activeTab_)) tab->header->setFocus(Qt::ShortcutFocusReason);
}

// Dropped-down groups fold when the focus goes elsewhere than into them (a menu or a calendar of their
// own excepted), as they do for a click elsewhere.
void Ribbon::focusChanged(QWidget* now) {
    // now is null when the application loses the focus altogether; the groups then stay down.
    if (!droppedDown_ || !now) return;
    if (now->window() != window()) return;  // a popup of the groups, a message box
    if (now == pages_ || pages_->isAncestorOf(now)) return;
    // On a header, clickTab and tabHeaderKey decide whether to fold.
    for (const Tab& tab : tabs_)
        if (now == tab.header) return;
    foldDroppedGroups();
}

// The order of the keyboard: application button, quick access bar, help button, tab headers, then
// the groups tab by tab. Views on hidden pages are included, so a caller must test visibility,
// while views that cannot take the focus are left out.
QList<QWidget*> Ribbon::tabChain() const {
    QList<QWidget*> chain{appButton_};
    for (int i = 0; i < quickLayout_->count(); ++i)
        if (QWidget* view = quickLayout_->itemAt(i)->widget())
            if (QWidget* target = focusTarget(view)) chain.append(target);
    chain.append(helpButton_);
    for (const Tab& tab : tabs_) chain.append(tab.header);
    for (const Tab& tab : tabs_)
        for (const QString& name : tab.groupNames)
            for (QWidget* view : groups_.value(name)->views())
                if (QWidget* target = focusTarget(view)) chain.append(target);
    return chain;
}

void Ribbon::setQuickAccessName(const QString& name) { quickBar_->setObjectName(name); }

// Null and an item already on the bar are ignored, so an item appears once at most, in the order
// of adding.
void Ribbon::addQuickAccess(RibbonItem* item) {
    if (!item || inQuickAccess(item)) return;
    quickItems_.push_back(item);
    rebuildQuickBar();
}

void Ribbon::removeQuickAccess(RibbonItem* item) {
    const auto it = std::find(quickItems_.begin(), quickItems_.end(), item);
    // An item that is not on the bar causes neither a rebuild nor a signal.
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

// Builds the bar anew from quickItems_. An item with a factory has its editor made again, so
// whatever the old editor alone held is lost.
void Ribbon::rebuildQuickBar() {
    while (QLayoutItem* entry = quickLayout_->takeAt(0)) {
        // takeAt hands over only the layout entry, so the widget is disposed of separately.
        // deleteLater lets it finish an event it may be handling; until then views() can still
        // find it.
        if (QWidget* w = entry->widget()) w->deleteLater();
        delete entry;
    }
    for (RibbonItem* item : quickItems_) quickLayout_->addWidget(makeView(item, true, quickBar_));
    // Sent after the rebuild, so a listener that reads quickAccessItems gets the new list.
    emit quickAccessChanged();
}

void Ribbon::setQuickAccessBelow(bool below) {
    if (below == quickBelow_) return;
    quickBelow_ = below;
    if (below) {
        topRow_->removeWidget(quickBar_);
        // Added at the end of the body, which puts the bar under the pages.
        body_->addWidget(quickBar_, 0, Qt::AlignLeft);
    } else {
        body_->removeWidget(quickBar_);
        // Index 0 restores its place before the title and the stretches.
        topRow_->insertWidget(0, quickBar_);
    }
    quickBar_->setProperty("below", below);
    // A changed property does not by itself make a style sheet apply again; polishing anew does.
    quickBar_->style()->unpolish(quickBar_);
    quickBar_->style()->polish(quickBar_);
}

// Makes a fresh widget for an item on each call; the parent owns it. A Widget item becomes a box
// with an optional caption and the factory's editor, other kinds become a button tied to the
// item's action.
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
            // The factory gets the box as parent and must return a widget, since the result is
            // used at once. It runs for each view, so group and quick access bar have separate
            // editors.
            QWidget* editor = item->factory(box);
            // A tool tip that the factory has set takes precedence over the item's hint.
            if (!editor->toolTip().size()) editor->setToolTip(item->hint());
            layout->addWidget(editor);
        }
        view = box;
    } else {
        auto* button = new RibbonButton(parent);
        // From here on the button follows the action's text, icon, tool tip and enabled state.
        button->setDefaultAction(item->action());
        button->setAutoRaise(true);
        // The menu must be on the action before the view is made, otherwise a click triggers the
        // action and does not open the menu.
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
    // An item "Save" has its group view named "Save" and its quick access view "SaveQuick".
    view->setObjectName(quick ? item->name() + QStringLiteral("Quick") : item->name());
    // Stored as QObject*, the type by which it is read back; another type here would make the
    // lookups come out null.
    view->setProperty(kItemProperty, QVariant::fromValue<QObject*>(item));
    view->setProperty(kQuickProperty, quick);
    return view;
}

// Goes through all descendants of the ribbon, the quick access bar included. The item must not be
// null, since a widget without the property reads as null and would match.
QList<QWidget*> Ribbon::views(RibbonItem* item) const {
    QList<QWidget*> found;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property(kItemProperty).value<QObject*>() == item) found.append(w);
    }
    return found;
}

RibbonItem* Ribbon::itemOfWidget(QWidget* widget) const {
    // Climbs from the widget clicked to the view that carries the property, so a click on an inner
    // part of an editor still finds its item. A null widget or an empty spot gives nullptr.
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (auto* item = qobject_cast<RibbonItem*>(w->property(kItemProperty).value<QObject*>())) return item;
    }
    return nullptr;
}

// Only builds the menu; showing and disposing of it is up to the caller. Without an item under the
// target, the quick access entry is left out and the two ribbon entries remain.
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
    // The entry is checkable, so triggered brings the state after the toggle, which is the wanted
    // minimised state.
    connect(minimize, &QAction::triggered, this, [this](bool on) { setMinimized(on); });
    return menu;
}

void Ribbon::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenuAt(childAt(event->pos()), this);
    // popup returns at once, so the menu has to live on the heap and delete itself on closing.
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

// The scheme is looked up on each call, so it may be registered after being chosen. An unknown
// name gives an invalid colour.
QColor Ribbon::formColor() const { return schemes_.value(colorScheme_); }

void Ribbon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitButtons();
}

// Restyles the group buttons of items with threeSizes on all tabs, not just the page shown. Boxed
// editors and quick access views are passed over.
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
                // Lifts the minimum height of 62 that the large style sets; otherwise the smaller
                // button would stay as tall.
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

// Tries the sizes from the largest down and stops at the first whose page fits. If the page would
// need 1400, 1100 and 800 pixels in turn and has 1000, it ends with icons only. Starting from
// Large each time lets the buttons grow back when the window widens. When even icons are too wide,
// they stay.
void Ribbon::fitButtons() {
    QWidget* page = pages_->currentWidget();
    // There is no page before the first tab is added.
    if (!page || !page->layout()) return;
    const int room = pages_->width();
    for (ButtonSize size : {ButtonSize::Large, ButtonSize::Small, ButtonSize::IconOnly}) {
        applyButtonSize(size);
        // The layout caches its size hint, so it must be dropped before the new button sizes are
        // measured.
        page->layout()->invalidate();
        if (page->layout()->sizeHint().width() <= room) break;
    }
}

}  // namespace kv::app
