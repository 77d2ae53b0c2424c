#pragma once
// A small ribbon: an application button, a quick-access toolbar, a title, a help button, tab headers
// and, under them, the groups of the active tab with large and small items. Every item can stand in
// several places at once (a group and the quick-access toolbar); each place gets its own view made
// from the item, and views of one item share its action or its value.
//
// The keyboard reaches every command: Tab and Shift+Tab go through the application button, the
// quick-access toolbar, the help button, the tab headers and the groups in their order on screen, as
// tabChain() lists them for the window's Tab order (a focused button is drawn framed and Enter or Space
// presses it); F10 puts the focus on the active tab's
// header, Left and Right go to the other tabs, and Enter, Space or Down on the active tab of a minimised
// ribbon drops its groups down with the focus on their first command; Escape folds them again.

#include <functional>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kv::app {

class Ribbon;

// The tooltip a view of the ribbon shows: its screen tip, with its command's shortcut key in parentheses
// ("Рассчитать OLAP (F5)").
QString ShownToolTip(const QWidget* view);

// One command or control of the ribbon.
class RibbonItem : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Button,       // a small button
        LargeButton,  // a large button with its text under the icon
        Widget,       // an editor or a check box, made by the item's factory
    };

    RibbonItem(const QString& name, Kind kind, QObject* parent);

    QString name() const { return objectName(); }
    Kind kind() const { return kind_; }
    QAction* action() const { return action_; }  // buttons: caption, hint, icon, enabled, menu
    QString caption() const { return action_->text(); }
    QString hint() const { return action_->toolTip(); }
    int category = 0;
    int smallImage = -1, largeImage = -1;
    // A large button that may shrink to a small one, then to its icon alone, as room requires.
    bool threeSizes = false;
    // Widget items: makes one view; the ribbon puts the caption label before it when captionLabel is set.
    std::function<QWidget*(QWidget* parent)> factory;
    bool captionLabel = false;

private:
    Kind kind_;
    QAction* action_;
};

// One group of a tab, with its caption below its items.
class RibbonGroup : public QWidget {
    Q_OBJECT
public:
    RibbonGroup(const QString& name, const QString& caption, Ribbon* ribbon, QWidget* parent);
    QString caption() const;
    // Adds a view of the item; beginGroup starts a new sub-group with a separator.
    void addLink(RibbonItem* item, bool beginGroup = false);
    const std::vector<RibbonItem*>& items() const { return items_; }
    // The views of the group, in the order of its items.
    const std::vector<QWidget*>& views() const { return views_; }

private:
    Ribbon* ribbon_;
    QLabel* captionLabel_;
    QHBoxLayout* columns_;
    QVBoxLayout* smallColumn_ = nullptr;
    int smallRows_ = 0;
    std::vector<RibbonItem*> items_;
    std::vector<QWidget*> views_;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    // How far the buttons that take three sizes have shrunk.
    enum class ButtonSize { Large, Small, IconOnly };

    explicit Ribbon(QWidget* parent = nullptr);
    ~Ribbon() override;

    // Items, tabs and groups. Names become the object names of their widgets.
    RibbonItem* addItem(const QString& name, RibbonItem::Kind kind, const QString& caption, const QString& hint,
                        int category, int smallImage = -1, int largeImage = -1);
    RibbonItem* item(const QString& name) const;
    void addTab(const QString& name, const QString& caption);
    RibbonGroup* addGroup(const QString& tab, const QString& name, const QString& caption);
    RibbonGroup* group(const QString& name) const;
    QStringList tabs() const;
    QStringList groupsOf(const QString& tab) const;
    void setCategories(const QStringList& names) { categories_ = names; }
    const QStringList& categories() const { return categories_; }

    // The active tab, by name. setActiveTab changes it without asking the handlers.
    QString activeTab() const { return activeTab_; }
    void setActiveTab(const QString& name);
    // A click on a tab header: asks tabChanging, changes the tab and reports tabChanged. A click on the
    // active tab of a minimised ribbon drops its groups down until the next click elsewhere.
    void clickTab(const QString& name);
    QToolButton* tabHeader(const QString& name) const;
    // Asked before the active tab changes; clearing allow keeps the tab.
    std::function<void(const QString& newTab, bool& allow)> tabChanging;

    // Minimised: only the tab headers and the quick-access toolbar are shown.
    bool isMinimized() const { return minimized_; }
    void setMinimized(bool minimized);
    bool groupsVisible() const;

    // The quick-access toolbar, on every tab.
    void setQuickAccessName(const QString& name);
    void addQuickAccess(RibbonItem* item);
    void removeQuickAccess(RibbonItem* item);
    bool inQuickAccess(RibbonItem* item) const;
    QStringList quickAccessItems() const;
    QWidget* quickAccessBar() const { return quickBar_; }
    bool quickAccessBelow() const { return quickBelow_; }
    void setQuickAccessBelow(bool below);

    // The context menu for a point of the ribbon (its position and the item under it).
    QMenu* contextMenuAt(QWidget* target, QWidget* parent);

    void setApplicationButton(const QPixmap& picture, const QString& header, const QString& description);
    void setHelpButton(const QIcon& icon, const QString& header, const QString& description);
    QToolButton* applicationButton() const { return appButton_; }
    QToolButton* helpButton() const { return helpButton_; }
    void setTitle(const QString& title);
    QString title() const;

    // The colour scheme: a name, and the background colour of the ribbon form under each known name.
    void setColorScheme(const QString& name);
    QString colorScheme() const { return colorScheme_; }
    void registerScheme(const QString& name, const QColor& formColor);
    // The ribbon form's background colour of the current scheme; invalid for a scheme never registered.
    QColor formColor() const;

    ButtonSize buttonSize() const { return buttonSize_; }
    // The views of an item in the groups and in the quick-access toolbar.
    QList<QWidget*> views(RibbonItem* item) const;
    QWidget* makeView(RibbonItem* item, bool quick, QWidget* parent);
    // The widgets the keyboard goes through, in their Tab order (hidden ones included).
    QList<QWidget*> tabChain() const;
    // Puts the focus on the active tab's header (F10).
    void focusTabs();

signals:
    void tabChanged(const QString& name);
    void applicationButtonClicked();
    void helpButtonClicked();
    void quickAccessChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tab {
        QString name;
        QToolButton* header;
        QWidget* page;
        QHBoxLayout* groups;
        QStringList groupNames;
    };
    Tab* findTab(const QString& name);
    const Tab* findTab(const QString& name) const;
    void fitButtons();
    void applyButtonSize(ButtonSize size);
    void rebuildQuickBar();
    void updateGroupsShown();
    void foldDroppedGroups();
    RibbonItem* itemOfWidget(QWidget* widget) const;
    void focusChanged(QWidget* now);
    bool tabHeaderKey(QToolButton* header, int key);

    QToolButton* appButton_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* quickBar_ = nullptr;
    QHBoxLayout* quickLayout_ = nullptr;
    QHBoxLayout* topRow_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<Tab> tabs_;
    QMap<QString, RibbonItem*> items_;
    QMap<QString, RibbonGroup*> groups_;
    std::vector<RibbonItem*> quickItems_;
    QStringList categories_;
    QString activeTab_;
    QString colorScheme_;
    QMap<QString, QColor> schemes_;
    bool minimized_ = false;
    bool droppedDown_ = false;
    bool quickBelow_ = false;
    ButtonSize buttonSize_ = ButtonSize::Large;
};

}  // namespace kv::app
