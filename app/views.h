#pragma once
// The window's side of saved views: the dialogs of "Сохранить вид…" and "Открыть вид…" (the list of the
// views of the folder "Отчеты" with rename and delete), and what the commands ask of the user, replaceable
// so that tests run them without showing anything. The views themselves are read, written and applied by
// the core (olap/view.h, olap/view_file.h).

#include <functional>
#include <string>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "olap/view.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kv::app {

enum class ChartDiagram;

// The chart's diagram as a view keeps it, and back.
olap::ViewDiagram ToViewDiagram(ChartDiagram diagram);
ChartDiagram ToChartDiagram(olap::ViewDiagram diagram);

// A view name as the core's file calls take it, and back (the file system's encoding).
std::string ViewFileName(const QString& name);
QString ViewDisplayName(const std::string& name);

// "Сохранить вид…": the name of the view, typed or picked from the views there are. A name that cannot
// name a file is refused in the dialog, which then stays open.
class SaveViewDialog : public QDialog {
    Q_OBJECT
  public:
    SaveViewDialog(const QStringList& views, const QString& suggested, QWidget* parent = nullptr);
    QString name() const;
    QComboBox* nameEdit() const { return edit_; }
    QLabel* errorLabel() const { return error_; }
    void accept() override;

  private:
    QComboBox* edit_;
    QLabel* error_;
};

// "Открыть вид…": the views of the folder "Отчеты" in alphabetical order, with "Открыть", "Переименовать…"
// (the name edited in the list), "Удалить" and "Закрыть".
class OpenViewDialog : public QDialog {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<bool(const QString& question)> ask;  // Yes = true
        std::function<void(const QString& error)> reportError;
        std::function<void(const QString& from, const QString& to)> renamed;
        std::function<void(const QString& name)> deleted;
    };
    // folder: the program folder as the core takes it; current: the view shown now, selected first.
    OpenViewDialog(std::string folder, const QString& current, Hooks hooks, QWidget* parent = nullptr);

    // The view chosen to open; empty until "Открыть".
    QString chosen() const { return chosen_; }
    QStringList names() const;
    QListWidget* list() const { return list_; }
    // What the buttons do, for the view selected in the list.
    bool renameSelected(const QString& to);
    bool deleteSelected();
    void openSelected();

  private:
    void reload(const QString& select);
    void updateButtons();
    void itemEdited(QListWidgetItem* item);

    std::string folder_;
    Hooks hooks_;
    QString chosen_;
    QListWidget* list_;
    QLabel* empty_;
    QPushButton* open_;
    QPushButton* rename_;
    QPushButton* delete_;
    bool reloading_ = false;
};

// What the view commands ask of the user.
struct ViewActions {
    std::function<QString(const QStringList& views, const QString& suggested)>
        askSaveName;                                            // empty: cancelled
    std::function<QString(const QString& current)> chooseView;  // the open dialog; empty: cancelled
};
class TFormMain;
// The two dialogs, owned by the window, their questions and errors in the window's message boxes.
ViewActions DefaultViewActions(TFormMain* form);

}  // namespace kv::app
