// The main window's commands of the analysis on a server: the group "Сервер" of the tab "Настройки"
// with "Анализ на сервере", "Опубликовать на сервере" and "Настройки сервера…".
#include <QAction>

#include "app/formmain.h"
#include "app/formmain_internal.h"
#include "app/icons.h"
#include "app/ribbon.h"
#include "app/server/serverconnection.h"
#include "app/server/serverdialogs.h"
#include "app/server/serverwindow.h"
#include "app/windowhost.h"
#include "server/publish.h"
#include "store/text1251.h"

namespace kv::app {

// The local add makes a large button whose action runs one of this form's handlers, and the caller
// places the returned item in the group. The settings command is built by hand below because it is
// of the small Button kind and needs only a small icon.
void TFormMain::addServerCommands() {
    auto add = [&](const char* name, const QString& caption, const QString& hint, int small, int large,
                   void (TFormMain::*handler)()) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), RibbonItem::Kind::LargeButton, caption, hint, 1,
                                           small, large);
        // One icon holds both sizes, so a view can draw it large or small without scaling; for
        // BarBServerAnalysis these are small image 47 at 16x16 and large image 34 at 32x32.
        QIcon icon;
        icon.addPixmap(SmallImage(small).pixmap(16, 16));
        icon.addPixmap(LargeImage(large).pixmap(32, 32));
        item->action()->setIcon(icon);
        connect(item->action(), &QAction::triggered, this, handler);
        return item;
    };
    // beside "Операции" with the import: the tab "OLAP-Анализ" has no room left at the design width
    RibbonGroup* group = Ribbon->addGroup(QStringLiteral("RibbonTab3"), QStringLiteral("BarServer"), QStringLiteral("Сервер"));
    group->addLink(add("BarBServerAnalysis", QStringLiteral("Анализ на сервере"),
                       QStringLiteral("Анализ предприятий, опубликованных на сервере ClickHouse: одного или всех"), 47,
                       34, &TFormMain::BarBServerAnalysisClick));
    group->addLink(add("BarBPublish", QStringLiteral("Опубликовать на сервере"),
                       QStringLiteral("Рассчитать всю историю предприятия и опубликовать ее на сервере"), 48, 35,
                       &TFormMain::BarBPublishClick));
    RibbonItem* settings = Ribbon->addItem(QStringLiteral("BarBServerSettings"), RibbonItem::Kind::Button,
                                           QStringLiteral("Настройки сервера…"),
                                           QStringLiteral("Адрес сервера, база данных, кластер, пользователь и имя "
                                                          "предприятия (раздел \"Сервер\" файла Kalvera.ini)"),
                                           1, 49, 36);
    settings->action()->setIcon(SmallImage(49));
    connect(settings->action(), &QAction::triggered, this, &TFormMain::BarBServerSettingsClick);
    group->addLink(settings);
}

// Null until the first analysis click and again after the settings are edited, so a caller must
// check the result.
ServerWindow* TFormMain::serverWindow() const { return serverWindow_.get(); }
// Deleting needs the complete ServerWindow type, which this file includes; code that only
// forward-declares the class can still hold the owning pointer.
void TFormMain::ServerWindowDeleter::operator()(ServerWindow* window) const { delete window; }

void TFormMain::BarBServerAnalysisClick() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    // Must be read before the window is created, since it decides below whether the company list
    // is loaded. A later click reuses the same window, brings it to the front and goes straight to
    // refresh().
    const bool first = !serverWindow_;
    if (first) serverWindow_.reset(new ServerWindow(*this));
    serverWindow_->show();
    serverWindow_->raise();
    serverWindow_->activateWindow();
    if (first && !serverWindow_->loadCompanies()) return;
    serverWindow_->refresh();
}

void TFormMain::BarBPublishClick() {
    // The publishing step dereferences store_ and calc_, so both must exist before anything
    // starts.
    if (StartupFlag == 1 || !store_ || !calc_) return;
    if (busy_) {
        showMessage(QStringLiteral("Дождитесь окончания расчета"), {}, MsgIcon::Information);
        return;
    }
    // Prepared before busy_ is set, so cancelling the settings dialog can simply return with no
    // state to undo.
    ServerConnection connection(this, folder_);
    if (!connection.prepare()) return;
    // Stays set through the whole guarded block, so another publish click during the run ends at
    // the message above.
    busy_ = true;
    server::PublishResult result;
    bool done = false;
    guarded([&] {
        BarLBSpravExitClick(Origin::RunTimer);
        // The step may run twice when the server refuses the password; result is then assigned
        // afresh by the second Publish. done becomes true only if run() returns true, so a
        // cancelled password or an exception leaves it false and skips the report below.
        done = connection.run([&](server::ClickHouse& ch) {
            result = server::Publish(*host_, importState_.folder, *store_, *calc_, ch, connection.settings().company);
        });
    });
    busy_ = false;
    flushLog();
    if (done) {
        const QString company = qU(connection.settings().company);
        const QString text =
            result.superseded
                ? QStringLiteral("Публикация предприятия \"%1\" не вступила в силу: раньше завершилась более поздняя "
                                 "публикация того же предприятия")
                      .arg(company)
                : QStringLiteral("Опубликовано на сервере: предприятие \"%1\", записей %2").arg(company).arg(result.rows);
        PS(text);
        log(text);
        host_->setCursor(Cursor::Default);
        showMessage(text, {}, result.superseded ? MsgIcon::Warning : MsgIcon::Information);
        // A superseded publication did not take effect, so an open window has nothing new to show
        // and is left alone.
        if (serverWindow_ && serverWindow_->isVisible() && !result.superseded) {
            serverWindow_->loadCompanies();
            serverWindow_->refresh();
        }
    }
    // Reached whether the publication succeeded or was cancelled at the password.
    afterJob();
}

void TFormMain::BarBServerSettingsClick() {
    if (StartupFlag == 1) return;
    // The dialog starts from the stored values; cancelling it returns before both the write and
    // the reset, so the file and an open window stay as they were.
    server::ServerSettings settings = server::ReadServerSettings(corePath(folder_));
    if (!EditServerSettings(this, settings)) return;
    if (!server::WriteServerSettings(corePath(folder_), settings))
        showMessage(QStringLiteral("Файл настроек не сохранен!"), kFileErrorCaption, MsgIcon::Error);
    // the window asks the server anew with the new settings
    serverWindow_.reset();
}

}  // namespace kv::app
