// The close of the main window: when it may close (not in the middle of a run, nor with a date half
// typed), and what it keeps then (FormClose): the settings file and the user's working layout. A logout
// that ends the program without closing its window keeps them too.
#include "app/formmain.h"

#include <QCloseEvent>
#include <QDir>
#include <QTimer>

#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "olap/view_file.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"
#include "store/syserror.h"

namespace kv::app {

bool TFormMain::FormClose() {
    const bool written = keepState();
    calc_.reset();
    store_.reset();
    return written;
}

bool TFormMain::keepState() {
    bool written = true;
    int reason = 0;  // the system's code of the first write that failed
    {
        ProfileFile ini(corePath(settingsPath()));
        auto note = [&](bool ok) {
            if (!ok && reason == 0) reason = ini.lastError();
            written = written && ok;
        };
        std::vector<std::string> lines;
        for (const QString& user : users()) lines.push_back(qW(user));
        note(ini.WriteList(W(settings::kUsersSection), lines));
        const std::string section = W(settings::kSection);
        // An emptied editor stores an empty value, which reads back as the default.
        auto dateText = [](std::optional<double> value) { return value ? DateToStr(*value) : std::string(); };
        note(ini.WriteString(section, W(settings::kPeriodStart), dateText(period1_->value())));
        note(ini.WriteString(section, W(settings::kPeriodEnd), dateText(period2_->value())));
        note(writeRemembered(ini));
    }
    if (!written)
        showMessage(QStringLiteral("Не удалось записать файл настроек \"%1\"%2.\rПериод и список пользователей не сохранены.")
                        .arg(QDir::toNativeSeparators(settingsPath()),
                             reason != 0 ? QStringLiteral(": ") + qU(PlatformErrorText(reason)) : QString()),
                    kFileErrorCaption, MsgIcon::Error);
    // the layout arranged in the grid, saved as a view or not, comes back at the next start; an unattended
    // run showed nobody a layout and keeps none
    if (unattended()) return written;
    std::string error;
    const bool layout = olap::SaveWorkingView(coreFolder(), corePath(WindowUser()), captureView(), error);
    if (!layout) showMessage(qU(error), kFileErrorCaption, MsgIcon::Error);
    return written && layout;
}

void TFormMain::sessionEnding() {
    // the system ends the session: on Windows the process goes right after, without the window's close
    if (closed_ || ending_ || unattended() || StartupFlag == 1) return;
    keepState();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    if (ending_ || closed_) {
        event->accept();
        return;
    }
    if (busy_) {
        // The run's own stack still uses the store; the window closes when the run is over.
        closePending_ = true;
        event->ignore();
        return;
    }
    if (!takeTypedPeriod()) {
        event->ignore();  // the editor shows the date that a second close stores
        return;
    }
    Timer1->stop();
    FormClose();
    closed_ = true;
    // the window "Анализ на сервере" goes with the main window
    serverWindow_.reset();
    event->accept();
}

}  // namespace kv::app
