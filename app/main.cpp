// The program entry: the application, its title, the main window, the message loop.
#include <cstdlib>

#include <QApplication>
#include <QRect>
#include <QTimer>

#include "app/application.h"
#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"

int main(int argc, char** argv) {
    const int arguments = argc - 1;
    // Unattended on a machine without a display: no screen is needed.
    if (arguments == 1 && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    kv::app::SetUpApplication();

    QStringList args = QApplication::arguments();
    args.removeFirst();
    kv::app::TFormMain form(args);
    form.showAtStart();
    if (const QByteArray shot = qgetenv("KALVERA_SCREENSHOT"); !shot.isEmpty()) {
        // A picture of the window after its first paint, then the end. With KALVERA_SCREENSHOT_RUN set,
        // after one analysis run, with the chart of the first rows shown.
        const bool afterRun = qEnvironmentVariableIsSet("KALVERA_SCREENSHOT_RUN");
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, shot, afterRun, poll] {
            if (afterRun && (form.busy() || form.runsPerformed() == 0)) return;
            poll->stop();
            if (afterRun) {
                form.BarLBDiagramClick();
                form.pivotGrid()->selectCells(QRect(0, 0, 2, 12));
            }
            QTimer::singleShot(1000, &form, [&form, shot] {
                form.grab().save(QString::fromLocal8Bit(shot));
                QCoreApplication::exit(0);
            });
        });
        poll->start(500);
        if (afterRun) QTimer::singleShot(300, &form, [&form] { form.BarLBDocCopyClick(); });
    }
    return application.exec();
}
