/*
 * Adds the company and row-count columns to MD and points a pivot engine at them by index, so the
 * columns must be defined before the engine is set up.
 */
#include "olap/company.h"

#include "olap/fill.h"
#include "store/text1251.h"

namespace kv::olap {

void DefineGroupedDataSetFields(TMemData& MD) {
    DefineDataSetFields(MD);
    if (MD.FieldIndex(kCompanyDataField) < 0) MD.AddField(kCompanyDataField, FieldType::String, 60);
    if (MD.FieldIndex(kRowCountDataField) < 0) MD.AddField(kRowCountDataField, FieldType::Float);
}

void AddCompanyField(PivotEngine& engine, const TMemData& MD) {
    // Done before the early return, so an engine that already has the field still gets this MD's
    // row-count index.
    engine.SetRowCountField(MD.FieldIndex(kRowCountDataField));
    if (engine.FieldIndex(kCompanyPivotField) >= 0) return;
    PivotField f;
    f.name = kCompanyPivotField;
    f.caption = W("Предприятие");
    f.dataField = MD.FieldIndex(kCompanyDataField);
    f.area = Area::Filter;
    f.areaIndex = 0;
    f.minWidth = 50;
    engine.AddField(std::move(f));
}

}  // namespace kv::olap
