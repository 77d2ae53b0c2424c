#pragma once
// A pivot field of a test's engine, named and captioned by one text (UTF-8), bound to a data-set field.

#include "olap/pivot.h"
#include "store/text1251.h"

namespace kv::olap::test {

inline int AddField(PivotEngine& engine, const char* name, int dataField, Area area, Summary summary = Summary::Sum) {
    PivotField f;
    f.name = name;
    f.caption = W(name);
    f.dataField = dataField;
    f.area = area;
    f.summary = summary;
    return engine.AddField(f);
}

}  // namespace kv::olap::test
