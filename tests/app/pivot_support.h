#pragma once
// Helpers of the pivot grid tests: a small MD filled with named records, rows found by their labels, and a
// main window shown with them in its grid.

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <QTest>
#include <QWidget>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "olap/fill.h"
#include "olap/memdata.h"
#include "store/text1251.h"

namespace kv::apptest {

struct SaleRecord {
    const char* kg1;  // UTF-8 texts
    const char* kg2;
    const char* kg3;
    const char* k;
    double sr1, sr2;
    std::string nn;
};

// Four sales in two customer groups: Опт (А: Альфа, Бета; Б: Гамма) and Розница (А: Дельта).
inline std::vector<SaleRecord> Sales() {
    return {
        {"Опт", "А", "X", "Альфа", 1000, 800, "1"},
        {"Опт", "А", "X", "Бета", 500, 400, "2"},
        {"Опт", "Б", "X", "Гамма", 200, 100, "3"},
        {"Розница", "А", "X", "Дельта", 1234.56, 1000, "4"},
    };
}

// Declares MD's 60 fields and replaces its records by these, as the fill does; the records fall on
// consecutive days from 15.03.2023, or dayStep days apart.
inline void FillSales(olap::TMemData& md, const std::vector<SaleRecord>& records, double dayStep = 1) {
    olap::DefineDataSetFields(md);
    md.Open();
    md.DisableControls();
    for (size_t n = md.RecordCount(); n > 0; --n) md.Delete();
    double day = 45000;
    for (const SaleRecord& r : records) {
        md.Append();
        md.SetField("KG1", olap::Value::Text(W(r.kg1)));
        md.SetField("KG2", olap::Value::Text(W(r.kg2)));
        md.SetField("KG3", olap::Value::Text(W(r.kg3)));
        md.SetField("K", olap::Value::Text(W(r.k)));
        md.SetField("NN", olap::Value::Text(r.nn));
        md.SetField("SR1", olap::Value::Float(r.sr1));
        md.SetField("SR2", olap::Value::Float(r.sr2));
        md.SetField("DD", olap::Value::DateTime(day));
        md.SetField("DT", olap::Value::DateTime(day + 0.5));
        day += dayStep;
        md.Post();
    }
    md.EnableControls();
}

// The row whose labels read so ("Опт / А / X / Альфа"); -1 when there is none.
inline int FindRow(app::PivotGrid& grid, const QString& labels) {
    for (int row = 0; row < grid.rowCount(); ++row)
        if (grid.rowHeaderText(row) == labels) return row;
    return -1;
}

// The rows' labels, one string per row.
inline QStringList RowLabels(app::PivotGrid& grid) {
    QStringList rows;
    for (int row = 0; row < grid.rowCount(); ++row) rows << grid.rowHeaderText(row);
    return rows;
}

// Types a text key by key, as the keyboard does; unlike QTest::keyClicks, Cyrillic letters too.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const Qt::Key key = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

// A main window on its own folder, shown at a size, with the sales of Sales() in its grid as after a fill;
// start() makes it again on the same folder (after a close).
struct FilledWindow {
    ProgramFolder folder;
    MessageRecorder boxes;
    std::unique_ptr<app::TFormMain> form;
    QSize size;
    explicit FilledWindow(QSize shown = QSize(1030, 791), bool filled = true) : size(shown) { start(filled); }
    void start(bool filled = true) {
        form = std::make_unique<app::TFormMain>(QStringList(), folder.path());
        form->resize(size);
        form->show();
        if (filled) {
            FillSales(form->dataSet(), Sales());
            dynamic_cast<olap::IOlapView*>(&form->host())->showGrid();
        }
        if (!QTest::qWaitForWindowExposed(form.get())) qWarning("the window is not shown");
        QCoreApplication::processEvents();
    }
    app::PivotGrid& grid() { return *form->pivotGrid(); }
};

inline int FieldOf(app::PivotGrid& grid, const char* name) { return grid.engine().FieldIndex(name); }

}  // namespace kv::apptest
