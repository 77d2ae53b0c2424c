// The run control of the main window: "Рассчитать OLAP" and its timer, the two steps of an analysis run,
// the import command, what waits for a run's end, the status texts and the log window.
#include "app/formmain.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "app/formmain_internal.h"
#include "app/statuspanel.h"
#include "app/windowhost.h"
#include "olap/fill.h"
#include "olap/run_exit.h"
#include "store/dict.h"
#include "store/error.h"

namespace kv::app {

void TFormMain::PS(std::string_view text1251) { PS(qU(text1251)); }

void TFormMain::PS(const QString& text) {
    flushLog();
    InfoPanel0->setText(text);
    // the totals line says in its tooltip what it counts: not what the grid's grand total counts
    InfoPanel0->setDescription(text.startsWith(QStringLiteral("Выручка: ")) ? kTotalsMeaning : QString());
    echo(text);
    QCoreApplication::processEvents();
}

void TFormMain::PSProgress(const QString& text, int percent) {
    flushLog();
    InfoPanel0->setText(text);
    if (console_) console_->progress(text.toStdString(), percent);
    QCoreApplication::processEvents();
}

void TFormMain::log(const QString& line) {
    echo(line);
    if (busy_) {
        pendingLog_.append(line);
        return;
    }
    Memo->appendPlainText(line);
}

void TFormMain::flushLog() {
    if (pendingLog_.isEmpty()) return;
    Memo->appendPlainText(pendingLog_.join(QLatin1Char('\n')));
    pendingLog_.clear();
}

void TFormMain::echo(const QString& line) const {
    if (console_) console_->line(line.toStdString());
}

void TFormMain::notice(const QString& text, const QString& caption, MsgIcon icon) {
    if (argCount_ != 1) {
        showMessage(text, caption, icon);
        return;
    }
    log(QStringLiteral("[%1] %2").arg(caption.isEmpty() ? kTitle : caption, messageLines(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

bool TFormMain::periodReversed() {
    const auto reversed = olap::ReversedPeriodMessage(*host_);
    if (!reversed) return false;
    notice(qU(*reversed), {}, MsgIcon::Warning);
    return true;
}

int TFormMain::unattendedExitCode() const {
    if (!calc_) return olap::kExitFailed;
    return olap::AnalysisExitCode(importState_.outcome, false, calc_->load, !calc_->work.empty());
}

void TFormMain::armTimer() {
    Timer1->stop();
    Timer1->setInterval(kRunDelayMs);
    Timer1->start();
}

void TFormMain::BarLBDocCopyClick() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    // an unattended run says so when its timer fires, and ends
    if (argCount_ != 1 && periodReversed()) return;
    host_->setCursor(Cursor::HourGlass);
    armTimer();
    host_->setCursor(Cursor::Default);
}

void TFormMain::CSearchChange() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    if (argCount_ != 1 && periodReversed()) return;
    armTimer();
}

void TFormMain::Timer1Timer() {
    if (StartupFlag == 1) return;
    Timer1->stop();
    if (busy_) {
        // A run is pumping messages: the request waits for its end.
        runPending_ = true;
        return;
    }
    performRun();
}

void TFormMain::performRun() {
    // A period that ends before it starts has nothing to show: no run (a user was told so already; an
    // unattended run says it and ends as one without data).
    if (periodReversed()) {
        if (argCount_ == 1) {
            ending_ = true;
            quitRequest(olap::kExitNoData);
            return;
        }
        afterJob();
        return;
    }
    busy_ = true;
    const bool completed = guarded([this] {
        BarLBSpravExitClick(Origin::RunTimer);
        OLAPRefresh(Origin::RunTimer);
    });
    busy_ = false;
    flushLog();
    ++runsPerformed_;
    if (completed) noteNoPackages();
    updateGridHint();
    // An unattended run ends the program with the exit code kalvera-cli would give for the same run. One
    // that ended in an error stays open with its message, unless nobody can answer it (no screen): then,
    // its message printed, it ends with status 1.
    if (argCount_ == 1 && (completed || nobodyToAnswer())) {
        ending_ = true;
        Timer1->stop();
        quitRequest(completed ? unattendedExitCode() : olap::kExitFailed);
        return;
    }
    afterJob();
}

void TFormMain::afterJob() {
    if (closePending_) {
        closePending_ = false;
        runPending_ = importPending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (importPending_) {
        importPending_ = false;
        QTimer::singleShot(0, this, &TFormMain::BarLBSpravExitCommand);
    }
    if (runPending_) {
        runPending_ = false;
        armTimer();
    }
}

void TFormMain::BarLBSpravExitCommand() {
    if (busy_) {
        importPending_ = true;
        return;
    }
    busy_ = true;
    guarded([this] { BarLBSpravExitClick(Origin::ImportCommand); });
    busy_ = false;
    flushLog();
    afterJob();
}

void TFormMain::BarLBSpravExitClick(Origin origin) {
    if (!store_) return;
    importState_.argCount = argCount_;
    kv::BarLBSpravExitClick(*host_, importState_, origin);
}

void TFormMain::OLAPRefresh(Origin) {
    if (!store_ || !calc_) return;
    olap::OLAPRefresh(*host_, importState_.folder, *store_, *calc_, MD, host_.get());
}

bool TFormMain::guarded(const std::function<void()>& step) {
    QString error;
    try {
        step();
        return true;
    } catch (const RunError& e) {
        error = qU(e.text);
    } catch (const DictionaryFull& e) {
        error = qU(DictionaryFullText(e));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    showMessage(error, {}, MsgIcon::Error);
    return false;
}

}  // namespace kv::app
