/*
 * Lets the user edit the colour limits of one pivot field. The constructor fills a fixed set of
 * rows from the field's current limits, problem() names the first ticked row whose value cannot be
 * read, and thresholds() turns the ticked rows back into limits. Both of these read the text
 * through ReadValue, so they agree on what counts as a number. The engine is used only while the
 * dialog is built; the result is left for the caller to fetch.
 */
#include "app/pivot/thresholdsdialog.h"

#include <charconv>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialogbuttons.h"
#include "store/text1251.h"

namespace kv::app {

// The table is a function-local static, so the returned reference stays valid. The constructor
// picks default colours by position, so a change of order changes those defaults too.
const std::array<FillColour, 9>& ThresholdColours() {
    static const std::array<FillColour, 9> colours{{
        {"Розовый", 0xFF99CC},
        {"Коралловый", 0xFF8080},
        {"Персиковый", 0xFFCC99},
        {"Желтый", 0xFFFF99},
        {"Зеленый", 0xCCFFCC},
        {"Голубой", 0x99CCFF},
        {"Бирюзовый", 0xCCFFFF},
        {"Сиреневый", 0xCC99FF},
        {"Серый", 0xC0C0C0},
    }};
    return colours;
}

// Blanks are dropped and a comma becomes a point, so "-1 500,5" is read as -1500.5 whatever the
// locale. The whole text must be used up: "12abc" returns false although value has by then become
// 12, so callers must look at the result first.
bool ThresholdsDialog::ReadValue(const QString& text, double& value) {
    std::string s;
    for (QChar c : text.trimmed()) {
        if (c.isSpace()) continue;  // digit groups typed with blanks
        // A character outside Latin-1 becomes a zero byte, at which the parser stops, so the text
        // is refused.
        s += c == QLatin1Char(',') ? '.' : c.toLatin1();
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

ThresholdsDialog::ThresholdsDialog(const olap::PivotEngine& engine, int field, QWidget* parent) : CheckedDialog(parent) {
    setObjectName(QStringLiteral("ThresholdsDialog"));
    const olap::PivotField& f = engine.Field(field);
    setWindowTitle(QStringLiteral("Пороги и цвета: ") + QString::fromStdString(U(f.caption)));
    auto* box = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Ячейка закрашивается цветом первого порога, который выполняется для ее "
                                           "значения. Для процентов порог задается в процентах (10 — это 10%)."),
                            this);
    hint->setWordWrap(true);
    box->addWidget(hint);
    auto* grid = new QGridLayout;
    // The position in this list is cast to and from olap::ThresholdOp, so the order must stay that
    // of the enum.
    const QString ops[] = {QStringLiteral("меньше"), QStringLiteral("не больше"), QStringLiteral("больше"),
                           QStringLiteral("не меньше")};
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const int line = static_cast<int>(i);
        row.on = new QCheckBox(QStringLiteral("Порог %1: значение").arg(line + 1), this);
        row.op = new QComboBox(this);
        for (const QString& op : ops) row.op->addItem(op);
        row.value = new QLineEdit(this);
        row.value->setObjectName(QStringLiteral("ThresholdValue%1").arg(line + 1));
        row.colour = new QComboBox(this);
        for (const FillColour& c : ThresholdColours()) {
            QPixmap swatch(14, 14);
            swatch.fill(QColor::fromRgb(c.rgb));
            // The colour is stored as uint, the type that findData and toUInt use below.
            row.colour->addItem(QIcon(swatch), QString::fromUtf8(c.name), static_cast<uint>(c.rgb));
        }
        grid->addWidget(row.on, line, 0);
        grid->addWidget(row.op, line, 1);
        grid->addWidget(row.value, line, 2);
        grid->addWidget(new QLabel(QStringLiteral("цвет"), this), line, 3);
        grid->addWidget(row.colour, line, 4);
        // Starting colours for a row without a limit: pink for the first, yellow for the second,
        // green after that.
        row.colour->setCurrentIndex(line == 0 ? 0 : line == 1 ? 3 : 4);
        if (i < f.thresholds.size()) {
            const olap::Threshold& t = f.thresholds[i];
            row.on->setChecked(true);
            row.op->setCurrentIndex(static_cast<int>(t.op));
            // Fifteen digits show 0.1 as "0,1" without binary noise. A large value may come out as
            // "1e+15", which ReadValue accepts as well.
            row.value->setText(QString::number(t.value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(',')));
            const int at = row.colour->findData(static_cast<uint>(t.rgb));
            if (at >= 0) {
                row.colour->setCurrentIndex(at);
            } else {
                // a colour the list does not offer (a view written by hand) stays as it was
                QPixmap swatch(14, 14);
                swatch.fill(QColor::fromRgb(t.rgb));
                row.colour->addItem(QIcon(swatch), QColor::fromRgb(t.rgb).name(), static_cast<uint>(t.rgb));
                row.colour->setCurrentIndex(row.colour->count() - 1);
            }
        }
        // textEdited fires for typing only, not for setText, so a row is ticked by the user's own
        // input.
        connect(row.value, &QLineEdit::textEdited, row.on, [on = row.on] { on->setChecked(true); });
    }
    box->addLayout(grid);
    box->addWidget(problemLine(QStringLiteral("ThresholdProblem")));
    QDialogButtonBox* buttons = OkCancelButtons(this);
    QPushButton* clear = buttons->addButton(QStringLiteral("Убрать все"), QDialogButtonBox::ResetRole);
    connect(clear, &QPushButton::clicked, this, [this] {
        // Only the ticks go; values and colours stay in place, and ticking a row again brings its
        // limit back.
        for (Row& row : rows_) row.on->setChecked(false);
    });
    box->addWidget(buttons);
}

// Rows that are not ticked may hold any text. The typed text is put in by the last arg, so a "%1"
// within it is not replaced.
QString ThresholdsDialog::problem() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        double value = 0;
        if (rows_[i].on->isChecked() && !ReadValue(rows_[i].value->text(), value))
            return QStringLiteral("Порог %1: «%2» — не число. Введите число, например 1000 или -5,5.")
                .arg(i + 1)
                .arg(rows_[i].value->text());
    }
    return {};
}

// Limits come out in row order, which matters because the first one that holds decides the colour.
// Gaps close up: with rows 1 and 3 ticked the result has two entries, and row 3 becomes the
// second.
std::vector<olap::Threshold> ThresholdsDialog::thresholds() const {
    std::vector<olap::Threshold> out;
    for (const Row& row : rows_) {
        double value = 0;
        if (!row.on->isChecked() || !ReadValue(row.value->text(), value)) continue;
        out.push_back({static_cast<olap::ThresholdOp>(row.op->currentIndex()), value, row.colour->currentData().toUInt()});
    }
    return out;
}

}  // namespace kv::app
