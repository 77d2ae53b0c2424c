#pragma once
// What a field's context menu offers an analyst: for a data field "Показать как", the comparison
// period's parts and "Пороги и цвета…"; for a row or column field "Первые N по …" and "Последние N по …".
// The entries act on the engine; their dialogs open over the parent given.

class QMenu;
class QWidget;

namespace kv::olap {
class PivotEngine;
}

namespace kv::app {

void AddDataFieldEntries(QMenu& menu, olap::PivotEngine& engine, int field, QWidget* parent);
void AddTopNEntries(QMenu& menu, olap::PivotEngine& engine, int field, QWidget* parent);

// Opens the dialogs of those entries (the tests call them directly); each applies what it is left with.
void OpenTopNDialog(olap::PivotEngine& engine, int field, bool bottom, QWidget* parent);
void OpenThresholdsDialog(olap::PivotEngine& engine, int field, QWidget* parent);

}  // namespace kv::app
