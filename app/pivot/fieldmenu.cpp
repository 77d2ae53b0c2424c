/*
 * Fills a field's context menu with engine actions and opens the two dialogs those actions need.
 * Each entry reads the engine's field when the menu is built, to set its check mark, and writes
 * through an engine setter when triggered. The lambdas hold the engine by reference and the field
 * by number, so the engine must outlive the menus and dialogs made here. The dialogs don't block:
 * their result reaches the engine in the handler of accepted.
 */
#include "app/pivot/fieldmenu.h"

#include <QActionGroup>
#include <QMenu>

#include "app/pivot/thresholdsdialog.h"
#include "app/pivot/topndialog.h"
#include "olap/pivot.h"
#include "store/text1251.h"

namespace kv::app {

using olap::Area;
using olap::ShowAs;

namespace {

QString caption(const olap::PivotEngine& engine, int field) { return QString::fromStdString(U(engine.Field(field).caption)); }

}  // namespace

void AddDataFieldEntries(QMenu& menu, olap::PivotEngine& engine, int field, QWidget* parent) {
    const olap::PivotField& f = engine.Field(field);
    // A field with no data field bound to it gets neither the show-as nor the comparison submenu,
    // only the thresholds entry added after this block.
    if (f.dataField != olap::kUnboundField) {
        QMenu* show = menu.addMenu(QStringLiteral("Показать как"));
        show->setObjectName(QStringLiteral("ShowAsMenu"));
        // One group, exclusive by default, takes the entries of the main list and of the nested
        // submenus, so choosing one clears the mark of another wherever it sits.
        auto* group = new QActionGroup(show);
        auto add = [&](QMenu* into, const QString& text, ShowAs kind, int base) {
            QAction* a = into->addAction(text, into, [&engine, field, kind, base] { engine.SetShowAs(field, kind, base); });
            a->setCheckable(true);
            // The base field counts only for kinds that need one. With ShowAs::Value in force the
            // entry is marked whatever showAsField holds, while a Difference entry also needs its
            // own base to match.
            a->setChecked(f.showAs == kind && (!olap::ShowAsNeedsField(kind) || f.showAsField == base));
            group->addAction(a);
        };
        add(show, QStringLiteral("Значение"), ShowAs::Value, -1);
        show->addSeparator();
        add(show, QStringLiteral("% от общего итога"), ShowAs::PercentOfGrandTotal, -1);
        add(show, QStringLiteral("% от итога строки"), ShowAs::PercentOfRowTotal, -1);
        add(show, QStringLiteral("% от итога столбца"), ShowAs::PercentOfColumnTotal, -1);
        add(show, QStringLiteral("% от итога родительской строки"), ShowAs::PercentOfParentRow, -1);
        add(show, QStringLiteral("% от итога родительского столбца"), ShowAs::PercentOfParentColumn, -1);
        show->addSeparator();
        // the kinds along a field: one entry per row and column field
        std::vector<int> along = engine.AreaFields(Area::Row);
        // Row fields come first, then column fields, and every submenu below lists them in this
        // order.
        for (int c : engine.AreaFields(Area::Column)) along.push_back(c);
        const std::pair<const char*, ShowAs> kinds[] = {{"Разница с предыдущим", ShowAs::Difference},
                                                         {"Разница с предыдущим, %", ShowAs::PercentDifference},
                                                         {"Нарастающий итог по полю", ShowAs::RunningTotal}};
        for (const auto& [text, kind] : kinds) {
            QMenu* sub = show->addMenu(QString::fromUtf8(text));
            for (int base : along) add(sub, caption(engine, base), kind, base);
            // With no row or column field there is no base to offer, so the submenu stays visible
            // but disabled.
            if (along.empty()) sub->setEnabled(false);
        }

        QMenu* compare = menu.addMenu(QStringLiteral("Сравнение с периодом"));
        compare->setObjectName(QStringLiteral("CompareMenu"));
        // Qt menus don't show the tooltips of their actions unless told to, and the entries below
        // rely on theirs.
        compare->setToolTipsVisible(true);
        const std::pair<const char*, uint8_t> parts[] = {{"Значение периода сравнения", olap::kCompareValue},
                                                          {"Изменение", olap::kCompareChange},
                                                          {"Изменение, %", olap::kCompareChangePercent}};
        for (const auto& [text, bit] : parts) {
            QAction* a = compare->addAction(QString::fromUtf8(text), compare, [&engine, field, bit = bit] {
                // Each part is a bit toggled on its own: with value and change on, triggering
                // change leaves value alone. The bits are read from the engine at that moment, not
                // from when the menu was built.
                engine.SetCompareParts(field, engine.Field(field).compareParts ^ bit);
            });
            a->setCheckable(true);
            a->setChecked(f.compareParts & bit);
            a->setToolTip(QStringLiteral("Показывается, когда рядом с периодом выбрано «Сравнить с»"));
        }
    }
    menu.addAction(QStringLiteral("Пороги и цвета…"), &menu, [&engine, field, parent] { OpenThresholdsDialog(engine, field, parent); });
    menu.addSeparator();
}

void AddTopNEntries(QMenu& menu, olap::PivotEngine& engine, int field, QWidget* parent) {
    const olap::PivotField& f = engine.Field(field);
    QAction* first = menu.addAction(QStringLiteral("Первые N по …"), &menu,
                                    [&engine, field, parent] { OpenTopNDialog(engine, field, false, parent); });
    QAction* last = menu.addAction(QStringLiteral("Последние N по …"), &menu,
                                   [&engine, field, parent] { OpenTopNDialog(engine, field, true, parent); });
    first->setCheckable(true);
    last->setCheckable(true);
    // A count of zero means no limit, so neither entry is marked. A count of 5 with bottom false
    // marks the first entry, with bottom true the last.
    first->setChecked(f.top.count > 0 && !f.top.bottom);
    last->setChecked(f.top.count > 0 && f.top.bottom);
    if (f.top.count > 0)
        menu.addAction(QStringLiteral("Показать все группы"), &menu, [&engine, field] { engine.SetTopN(field, olap::TopN{}); });
}

void OpenTopNDialog(olap::PivotEngine& engine, int field, bool bottom, QWidget* parent) {
    auto* dialog = new TopNDialog(engine, field, bottom, parent);
    // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, dialog, [&engine, field, dialog] {
        const olap::TopN top = dialog->topN();
        // A dialog accepted with a count of zero leaves the field's present limit as it was.
        if (top.count > 0) engine.SetTopN(field, top);
    });
    dialog->open();
}

void OpenThresholdsDialog(olap::PivotEngine& engine, int field, QWidget* parent) {
    auto* dialog = new ThresholdsDialog(engine, field, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is also the context of the connection, so the handler goes away together with it.
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [&engine, field, dialog] { engine.SetThresholds(field, dialog->thresholds()); });
    dialog->open();
}

}  // namespace kv::app
