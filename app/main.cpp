// The program entry: the application, its title, the main window, the message loop.
#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QRect>
#include <QTimer>

#include "app/application.h"
#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "platform/os.h"

int main(int argc, char** argv) {
    // The arguments as the program was given them, counted before Qt takes its own options out
    // ("-reverse", "-platform ..."): exactly one of whatever kind selects the unattended mode.
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    const int arguments = static_cast<int>(args.size());
    kv::os::FailWritesPastTheSizeLimit();
    // Unattended on a machine without a display (on Windows: a task run while its user is not logged on):
    // no screen is needed.
    if (arguments == 1 && !kv::os::HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
        // there Qt's offscreen platform takes its fonts from a folder: Windows' own
        if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
            qputenv("QT_QPA_FONTDIR", (qEnvironmentVariable("WINDIR") + QStringLiteral("\\Fonts")).toLocal8Bit());
#endif
    }

    QApplication application(argc, argv);
    kv::app::SetUpApplication();

    kv::app::TFormMain form(args);
    form.showAtStart();
    if (const QByteArray shot = qgetenv("KALVERA_SCREENSHOT"); !shot.isEmpty()) {
        // A picture of the window after its first paint, then the end. With KALVERA_SCREENSHOT_RUN set,
        // after one analysis run, with the chart of ten counterparties shown; with KALVERA_SCREENSHOT_VIEW
        // naming a saved view, after the run in that view instead (the user guide's pictures).
        const QString view = qEnvironmentVariable("KALVERA_SCREENSHOT_VIEW");
        const bool afterRun = qEnvironmentVariableIsSet("KALVERA_SCREENSHOT_RUN") || !view.isEmpty();
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, shot, afterRun, view, poll] {
            if (afterRun && (form.busy() || form.runsPerformed() == 0)) return;
            poll->stop();
            if (!view.isEmpty()) {
                form.openView(view);
            } else if (afterRun) {
                // the chart of the revenue and cost of the first ten counterparties with sales
                form.BarLBDiagramClick();
                kv::app::PivotGrid& grid = *form.pivotGrid();
                grid.clearSelection();
                const int deepest = std::max<int>(0, static_cast<int>(grid.result().Fields(kv::olap::Axis::Rows).size()) - 1);
                for (int row = 0, chosen = 0; row < grid.rowCount() && chosen < 10; ++row) {
                    const kv::olap::PivotLine line = grid.rowLine(row);
                    if (line.kind != kv::olap::LineKind::Value || grid.result().Node(kv::olap::Axis::Rows, line.node).level != deepest ||
                        grid.cellValue(row, 0) <= 0)
                        continue;
                    grid.selectCells(QRect(0, row, 2, 1), kv::app::PivotGrid::SelectMode::Add);
                    if (chosen++ == 0) grid.scrollToCell(row, 0);
                }
            }
            QTimer::singleShot(1000, &form, [&form, shot] {
                // KALVERA_SCREENSHOT_RECT="x,y,width,height": that part of the window only
                const QStringList part = qEnvironmentVariable("KALVERA_SCREENSHOT_RECT").split(QLatin1Char(','));
                const QRect rect = part.size() == 4 ? QRect(part[0].toInt(), part[1].toInt(), part[2].toInt(), part[3].toInt())
                                                    : QRect(QPoint(0, 0), QSize(-1, -1));
                form.grab(rect).save(QString::fromLocal8Bit(shot));
                QCoreApplication::exit(0);
            });
        });
        poll->start(500);
        if (afterRun) QTimer::singleShot(300, &form, [&form] { form.BarLBDocCopyClick(); });
    }
    return application.exec();
}
