// What the grid's place says until the first fill shows the grid: where the packages go and what to
// press, what a run that found nothing found, and that the chart comes with the report.
#include "app/formmain.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include "app/formmain_internal.h"
#include "store/storefiles.h"

namespace kv::app {
namespace {

const QString kPackages = QStringLiteral("\"A.txt\" и \"B.txt\" (или \"A1.txt\" и \"A2.txt\")");
const QString kGuideLine = QStringLiteral(
    "<p>Как работать с программой, рассказывает руководство пользователя: кнопка справки справа вверху окна "
    "(F1).</p>");

QString title(const QString& text) { return QStringLiteral("<p style=\"font-size:14pt\"><b>%1</b></p>").arg(text); }

}  // namespace

QString TFormMain::gridHintText() const {
    const QString folder = QStringLiteral("<b>%1</b>").arg(QDir::toNativeSeparators(folder_).toHtmlEscaped());
    const bool stored = (store_ && !store_->table.empty()) || QFile::exists(folder_ + QLatin1String(kMovementFile));
    QString text;
    if (noPackagesFound_) {
        text = title(QStringLiteral("Пакеты 1С не найдены")) +
               QStringLiteral("<p>В папке программы<br>%1<br>нет ни пакетов, ни базы данных.</p>"
                              "<p>Выгрузите из 1С пакеты %2 в эту папку<br>"
                              "и снова нажмите \"Рассчитать OLAP\" (F5).</p>")
                   .arg(folder, kPackages);
    } else if (stored) {
        text = title(QStringLiteral("Данные загружены")) +
               QStringLiteral("<p>Нажмите \"Рассчитать OLAP\" (F5): себестоимость будет рассчитана,<br>"
                              "а выручка, себестоимость и рентабельность за период появятся здесь.</p>"
                              "<p>Новые пакеты 1С из папки программы<br>%1<br>загружаются при каждом расчете.</p>")
                   .arg(folder);
    } else {
        text = title(QStringLiteral("Данных для анализа пока нет")) +
               QStringLiteral("<p>Выгрузите из 1С пакеты %1 в папку программы<br>%2</p>"
                              "<p>и нажмите \"Рассчитать OLAP\" (F5): пакеты будут загружены, себестоимость "
                              "рассчитана,<br>а выручка, себестоимость и рентабельность появятся здесь.</p>")
                   .arg(kPackages, folder);
    }
    if (DiagramShown) text += QStringLiteral("<p>Диаграмма появится под таблицей после расчета.</p>");
    return text + kGuideLine;
}

void TFormMain::updateGridHint() { GridHint->setText(gridHintText()); }

void TFormMain::noteNoPackages() {
    noPackagesFound_ = importState_.outcome == ImportOutcome::NoPackages && store_ && store_->table.empty();
    // the window shows it in the grid's place; an unattended run, which nobody watches, says it in its log
    if (noPackagesFound_ && unattended())
        notice(QStringLiteral("Пакеты 1С не найдены. Выгрузите из 1С пакеты %1 в папку программы:\r%2\r"
                              "и снова нажмите \"Рассчитать OLAP\".")
                   .arg(kPackages, QDir::toNativeSeparators(folder_)),
               {}, MsgIcon::Information);
}

}  // namespace kv::app
