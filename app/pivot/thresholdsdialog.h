#pragma once
// "Пороги и цвета…" of a data field: up to three limits, each with a comparison, a value and a fill
// colour; the first limit a cell passes fills it. The colours are those an Excel 97-2003 workbook has
// too, light enough for black text, so that a filled cell reads the same in every skin and in the export.

#include <array>
#include <cstdint>
#include <vector>

#include <QString>

#include "app/checkeddialog.h"
#include "olap/pivot.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kv::app {

// The fill colours offered: a Russian name and 0xRRGGBB.
struct FillColour {
    const char* name;
    uint32_t rgb;
};
const std::array<FillColour, 9>& ThresholdColours();

class ThresholdsDialog : public CheckedDialog {
    Q_OBJECT
public:
    ThresholdsDialog(const olap::PivotEngine& engine, int field, QWidget* parent = nullptr);

    // The limits as the dialog stands: the rows switched on whose value reads as a number.
    std::vector<olap::Threshold> thresholds() const;
    // A value as typed ("-1 500,5"): false when it is no number.
    static bool ReadValue(const QString& text, double& value);

    struct Row {
        QCheckBox* on;
        QComboBox* op;
        QLineEdit* value;
        QComboBox* colour;
    };
    const std::array<Row, olap::kMaxThresholds>& rows() const { return rows_; }
    // What is wrong with a row switched on whose value is no number; empty when nothing.
    QString problem() const override;

private:
    std::array<Row, olap::kMaxThresholds> rows_{};
};

}  // namespace kv::app
