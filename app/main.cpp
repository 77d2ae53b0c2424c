// The program entry: the application, its title, the main window, the message loop.
#include <cstdlib>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <QTimer>

#include "app/formmain.h"

int main(int argc, char** argv) {
    const int arguments = argc - 1;
    // Unattended on a machine without a display: no screen is needed.
    if (arguments == 1 && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalvera"));
    QApplication::setApplicationDisplayName(QStringLiteral("Тальвеко"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"));

    QStringList args = QApplication::arguments();
    args.removeFirst();
    kv::app::TFormMain form(args);
    form.showMaximized();
    if (const QByteArray shot = qgetenv("KALVERA_SCREENSHOT"); !shot.isEmpty()) {
        // A picture of the window after its first paint, then the end.
        QTimer::singleShot(1500, &form, [&form, shot] {
            form.grab().save(QString::fromLocal8Bit(shot));
            QCoreApplication::exit(0);
        });
    }
    return application.exec();
}
