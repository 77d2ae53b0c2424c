// The start-up of the main window (FormCreate): the skins, the settings file, the period, the view shown
// last, the store, and in unattended mode the run; then its first showing.
#include "app/formmain.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "app/icons.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"
#include "app/statuspanel.h"
#include "app/views.h"
#include "olap/view_file.h"
#include "olap/run_exit.h"
#include "store/parallel.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"

namespace kv::app {

void TFormMain::FormCreate() {
    // 1-2
    StartupFlag = 1;
    DiagramShown = false;
    cxGrid->setVisible(false);
    cxSplitter->setVisible(false);
    Timer1->stop();

    // 3
    if (folder_.isEmpty()) folder_ = QCoreApplication::applicationDirPath();
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    const std::string folder = corePath(folder_);

    // 4: the skin list, then the first skin. A package that cannot be read is reported and the
    // start-up goes on with the design skin, so the close still stores what the window shows.
    const QString skinPath = folder_ + QStringLiteral("Skin.skinres");
    QString skinError;
    skinPackage_ = SkinPackage::read(skinPath, &skinError);
    if (!skinPackage_) {
        notice(QStringLiteral("Пакет скинов \"%1\" не прочитан: %2\rПрограмма работает без скинов.")
                   .arg(QDir::toNativeSeparators(skinPath), skinError),
               kFileErrorCaption, MsgIcon::Error);
    } else {
        const QStringList names = skinPackage_->names();
        for (int i = 0; i < names.size(); ++i) {
            QAction* entry = skinMenu_->addAction(names[i]);
            entry->setCheckable(true);
            skinGroup_->addAction(entry);
            connect(entry, &QAction::triggered, this, [this, i] {
                selectSkin(i);
                BarListSkinsClick();
            });
        }
    }
    BarListSkinsClick();

    // 5
    DBGrid->ApplyBestFit();

    {
        // 6-12
        ProfileFile ini(corePath(settingsPath()));
        const std::string section = W(settings::kSection);
        std::vector<std::string> users{W(settings::kAdministrator)};
        ini.ReadList(W(settings::kUsersSection), users);
        QStringList lines;
        for (const std::string& user : users) lines.append(qU(user));
        MMan->setPlainText(lines.join(QLatin1Char('\n')));
        ReadImportRecord(folder, importState_);  // the import date and what the last import recorded beside it
        const std::string startText = ini.ReadString(section, W(settings::kPeriodStart), "");
        const std::string endText = ini.ReadString(section, W(settings::kPeriodEnd), "");
        const auto start = startText.empty() ? std::nullopt : StrToDate(startText);
        const auto end = endText.empty() ? std::nullopt : StrToDate(endText);
        period1_->setValue(start ? *start : *EncodeDate(2000, 1, 1));
        period2_->setValue(end ? *end : Today());
        helpAddress_ = qU(ini.ReadString(section, W(kHelpAddressKey), ""));
        if (helpAddress_.isEmpty()) helpAddress_ = QUrl::fromLocalFile(folder_ + QLatin1String(kGuideFile)).toString();
        // the threads of the data path; without a valid number, one per core
        SetThreadCount(ThreadCountFromText(ini.ReadString(section, W(settings::kThreads), "")));
        Ribbon->setHelpButton(HelpButtonIcon(), QStringLiteral("Открыть сайт разработчика"), helpAddress_);
        readRemembered(ini);
        readAbcLimits(ini);
        // an unattended run's "--compare=..." holds for that run; the window keeps no setting of it
        if (argumentCompare_) setComparison(*argumentCompare_);
    }
    showComparePeriod();
    // the layout the window closed with (or else the view shown then); an unattended run shows nobody a view
    if (argCount_ != 1 && !openWorkingView() && !startView_.isEmpty()) {
        if (!openView(startView_)) currentView_.clear();
    }

    // 13
    InfoPanel1->setText(importDate());
    GridHint->setText(gridHintText());

    // 14
    store_ = std::make_unique<Store>();
    calc_ = std::make_unique<CalcState>();
    importState_.folder = folder;
    importState_.argCount = argCount_;
    importState_.store = &store_;

    // 15-16
    StartupFlag = 0;
    if (argCount_ == 1 && !badCompareArgument_.isEmpty()) {
        // no run with a comparison that names none: the status says why, as a command line's does
        notice(QStringLiteral("Неверный аргумент --compare=%1: нужно year, previous, none или "
                              "ДД.ММ.ГГГГ-ДД.ММ.ГГГГ. Расчет не выполнен.")
                   .arg(badCompareArgument_),
               {}, MsgIcon::Error);
        ending_ = true;
        quitRequest(olap::kExitUsage);
        return;
    }
    if (argCount_ == 1) BarLBDocCopyClick();
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        // the keyboard starts at "Рассчитать OLAP" (Enter runs it), not at the application button, whose
        // Enter would close the program
        for (QWidget* view : Ribbon->views(item(QStringLiteral("BarLBDocCopy"))))
            if (!view->property("ribbonQuick").toBool()) view->setFocus(Qt::OtherFocusReason);
    }
    shownOnce_ = true;
    if (!event->spontaneous()) FormShow();
}

bool TFormMain::openWorkingView() {
    olap::PivotView view;
    std::vector<std::string> leftOut;
    std::string error;
    if (!olap::LoadWorkingView(coreFolder(), corePath(WindowUser()), view, leftOut, error)) return false;
    applyView(view, leftOut);
    // what a program of another version left out is only logged: the next close writes the layout again
    for (const std::string& line : leftOut) log(QStringLiteral("Рабочий вид: ") + qU(line));
    // the saved view it came from keeps its name for "Сохранить вид…"
    if (!startView_.isEmpty() && !olap::FindViewName(coreFolder(), ViewFileName(startView_)).empty())
        currentView_ = startView_;
    return true;
}

QString TFormMain::WindowUser() {
    for (const char* name : {"USERNAME", "USER", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name).trimmed();
        if (!user.isEmpty()) return user;
    }
    return {};
}

void TFormMain::showAtStart() {
    QRect rect = rememberedGeometry_;
    const QScreen* screen = rect.isEmpty() ? nullptr : QGuiApplication::screenAt(rect.center());
    if (!screen) {
        // the first start, or the screen it stood on is gone
        showMaximized();
        return;
    }
    const QRect room = screen->availableGeometry();
    rect.setSize(rect.size().boundedTo(room.size()));
    setGeometry(rect);
    if (rememberedMaximized_)
        showMaximized();
    else
        show();
}

}  // namespace kv::app
