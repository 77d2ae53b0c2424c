/*
 * Exercises the in-memory data set through its public calls: fields are added first, Open makes
 * the set ready, Append starts a record and SetField converts a value into the current one. Texts
 * are held as ids per field, so they are read back in two steps, TextId and then TextOf, while
 * numbers come from Number. The quicker routes, RecordWriter and DeleteAll, are checked by
 * building twin data sets, treating one the plain way, and asking for equal contents. Listener
 * calls and the generation number are watched along the way.
 */
#include <gtest/gtest.h>

#include <string>

#include "olap/memdata.h"
#include "store/error.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Holds one data set for tests that need a single field and a single open record. Tests that run
// through several field types build a TMemData per case instead.
struct OneField : ::testing::Test {
    TMemData md;
    // The field has to exist before Open, and the record before any assignment, so the three calls
    // keep this order. The record appended is number 0, the one text() reads.
    int add(FieldType type, int size = 0) {
        int f = md.AddField("F", type, size);
        md.Open();
        md.Append();
        return f;
    }
    // Gives Windows-1251 bytes, so an expected literal with Russian letters has to pass through W
    // before it is compared.
    std::string text(int f) { return md.TextOf(f, md.TextId(f, 0)); }
};

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Text numbers may
// use a comma or a point and may have blanks around them. Day 44197 is 1 January 2021, and .75 of
// a day is 18:00; a Date field drops that part, a DateTime field keeps it, and a String field
// shows the time only when there is one.
TEST_F(OneField, ConvertsAssignedValuesToTheFieldsType) {
    struct Case {
        FieldType type;
        int size;
        Value value;
        double number;       // for numeric fields
        const char* text;    // for String fields (UTF-8)
    } cases[] = {
        {FieldType::Float, 0, Value::Text("12,5"), 12.5, nullptr},
        {FieldType::Float, 0, Value::Text(" 3.25 "), 3.25, nullptr},
        {FieldType::Float, 0, Value::Text(""), 0, nullptr},
        {FieldType::Float, 0, Value::UInt(255), 255, nullptr},
        {FieldType::Int16, 0, Value::Float(2.5), 2, nullptr},
        {FieldType::Int16, 0, Value::Float(3.5), 4, nullptr},
        {FieldType::Int16, 0, Value::Float(-2.5), -2, nullptr},
        {FieldType::Int16, 0, Value::Float(-32768), -32768, nullptr},
        {FieldType::Int16, 0, Value::Text("17"), 17, nullptr},
        {FieldType::UInt16, 0, Value::UInt(65535), 65535, nullptr},
        {FieldType::UInt16, 0, Value::Text("40,5"), 40, nullptr},
        {FieldType::Date, 0, Value::DateTime(44197.75), 44197, nullptr},
        {FieldType::Date, 0, Value::Text("01.01.2021"), 44197, nullptr},
        {FieldType::DateTime, 0, Value::Text("01.01.2021 18:00:00"), 44197.75, nullptr},
        {FieldType::DateTime, 0, Value::DateTime(44197.75), 44197.75, nullptr},
        {FieldType::String, 20, Value::Float(18.9), 0, "18,9"},
        {FieldType::String, 20, Value::Float(20), 0, "20"},
        {FieldType::String, 20, Value::UInt(7), 0, "7"},
        {FieldType::String, 20, Value::DateTime(44197.75), 0, "01.01.2021 18:00:00"},
        {FieldType::String, 20, Value::DateTime(44197), 0, "01.01.2021"},
        {FieldType::String, 4, Value::Text(""), 0, ""},
    };
    for (const auto& c : cases) {
        TMemData data;
        int f = data.AddField("F", c.type, c.size);
        data.Open();
        data.Append();
        data.SetField("F", c.value);
        data.Post();
        // A null text marks a numeric case. The String case that expects "" has a non-null
        // pointer, so it is compared as a text too.
        if (c.text)
            EXPECT_EQ(U(data.TextOf(f, data.TextId(f, 0))), c.text) << c.text;
        else
            EXPECT_DOUBLE_EQ(data.Number(f, 0), c.number) << static_cast<int>(c.type) << " " << c.number;
    }
}

// The size counts Windows-1251 characters, one byte each, so the ten letters of "Реализация" are
// cut to "Реал". In UTF-8 each of these letters takes two bytes, which is why the literals go
// through W first. Intern cuts before it looks a text up, so "Реалист" finds the id that "Реал"
// already has.
TEST_F(OneField, CutsTextsToTheFieldsSizeInWindows1251Characters) {
    int f = add(FieldType::String, 4);
    md.SetField(f, Value::Text(W("Реализация")));
    EXPECT_EQ(text(f), W("Реал"));
    // Texts equal in their first four characters share one id.
    uint32_t id = md.TextId(f, 0);
    EXPECT_EQ(md.Intern(f, W("Реалист")), id);
    EXPECT_EQ(md.Intern(f, W("Реал")), id);
    // "Рея" differs in its third letter, inside the four that are kept, so it needs an id of its
    // own.
    EXPECT_NE(md.Intern(f, W("Рея")), id);
}

// Two kinds of refusal: texts that cannot be read to their end ("1,5x" starts well but has a
// letter left over, and January has no day 32), and numbers outside the 16-bit range of the field.
// The record must not be touched until the conversion has succeeded.
TEST_F(OneField, RejectsValuesTheFieldCannotHoldAndKeepsTheOldValue) {
    struct Case {
        FieldType type;
        Value value;
    } cases[] = {
        {FieldType::Float, Value::Text("abc")},      {FieldType::Float, Value::Text("1,5x")},
        {FieldType::Int16, Value::Float(40000)},     {FieldType::Int16, Value::Text("-40000")},
        {FieldType::UInt16, Value::Float(-1)},       {FieldType::UInt16, Value::Float(65536)},
        {FieldType::Date, Value::Text("32.01.2021")}, {FieldType::DateTime, Value::Text("вчера")},
    };
    for (const auto& c : cases) {
        TMemData data;
        int f = data.AddField("F", c.type);
        data.Open();
        data.Append();
        // 5 fits each of the types tried. As it is not zero, it also tells a kept value from a
        // cleared one.
        data.SetField(f, Value::Float(5));
        EXPECT_THROW(data.SetField(f, c.value), RunError) << static_cast<int>(c.type);
        EXPECT_EQ(data.Number(f, 0), 5);
    }
}

TEST(MemData, AssignsByNameAndReportsUnknownNames) {
    TMemData md;
    md.AddField("SR1", FieldType::Float);
    int k = md.AddField("K", FieldType::String, 40);
    EXPECT_EQ(md.FieldIndex("K"), k);
    // The record number is reached through RecId(record) and is not a field, so looking it up by
    // name gives -1 like an unknown name.
    EXPECT_EQ(md.FieldIndex("RecId"), -1);
    EXPECT_EQ(md.FieldIndex("X"), -1);
    md.Open();
    EXPECT_THROW(md.SetField("SR1", Value::Float(1)), RunError);  // no current record yet
    md.Append();
    EXPECT_THROW(md.SetField("NOPE", Value::Float(1)), RunError);
    md.SetField("K", Value::Text("abc"));
    EXPECT_EQ(md.TextOf(k, md.TextId(k, 0)), "abc");
    EXPECT_EQ(md.Number(0, 0), 0);  // a new record starts empty
}

TEST(MemData, DeletingRecordCountTimesEmptiesItAndRecIdNumbersFromOne) {
    TMemData md;
    int v = md.AddField("V", FieldType::Float);
    int t = md.AddField("T", FieldType::String, 10);
    md.Open();
    for (int i = 0; i < 1000; ++i) {
        md.Append();
        md.SetField(v, Value::Float(i));
        // Only the seven texts "0" to "6" occur, so the "3" assigned after the set is emptied is a
        // text the field already knows.
        md.SetField(t, Value::Text(std::to_string(i % 7)));
        md.Post();
    }
    ASSERT_EQ(md.RecordCount(), 1000u);
    EXPECT_EQ(md.RecId(0), 1u);
    EXPECT_EQ(md.RecId(999), 1000u);
    // Delete takes the current record, the last one after Append: the first records stay.
    md.Delete();
    EXPECT_EQ(md.RecordCount(), 999u);
    EXPECT_EQ(md.Number(v, 998), 998);
    md.Open();
    // RecordCount is read once and counted down. A rising index compared with the live count would
    // stop halfway, since each Delete lowers that count. The Delete after the last record throws.
    for (size_t n = md.RecordCount(); n > 0; --n) md.Delete();
    EXPECT_EQ(md.RecordCount(), 0u);
    EXPECT_THROW(md.Delete(), RunError);
    // The data set is usable again, ids of known texts unchanged.
    md.Append();
    md.SetField(t, Value::Text("3"));
    EXPECT_EQ(md.TextOf(t, md.TextId(t, 0)), "3");
    // Numbering starts over once the set is empty: the new record gets 1, not 1001.
    EXPECT_EQ(md.RecId(0), 1u);
}

// Of the two column getters just one gives a pointer: the 16-bit one turns null once the ids no
// longer fit, so a reader has to test which of them to use. Ids handed out before the widening
// must still lead to their texts.
TEST(MemData, WidensTheIdColumnWhenAFieldHoldsMoreThan65536Texts) {
    TMemData md;
    int t = md.AddField("T", FieldType::String, 10);
    md.Open();
    const int n = 70000;
    for (int i = 0; i < n; ++i) {
        md.Append();
        md.SetField(t, Value::Text(std::to_string(i)));
    }
    EXPECT_EQ(md.TextIds16(t), nullptr);
    ASSERT_NE(md.TextIds32(t), nullptr);
    EXPECT_EQ(md.TextCount(t), static_cast<uint32_t>(n + 1));  // with the empty text
    // The empty text takes id 0, so text i has id i + 1. Record 65534 therefore holds id 65535,
    // the last that fits 16 bits, and record 65535 holds 65536, the first that does not.
    for (int i : {0, 1, 65534, 65535, 65536, n - 1}) EXPECT_EQ(md.TextOf(t, md.TextId(t, static_cast<size_t>(i))), std::to_string(i));
}

// DisableControls nests, and each EnableControls undoes one level. The changes made in between are
// folded into a single call at the outermost level, and the surplus EnableControls adds no call.
TEST(MemData, ListenersAreToldOnceAfterTheOutermostEnableControls) {
    TMemData md;
    int v = md.AddField("V", FieldType::Float);
    int told = 0;
    int id = md.AddListener([&] { ++told; });
    md.DisableControls();
    md.DisableControls();
    md.Open();
    md.Append();
    md.SetField(v, Value::Float(1));
    md.Post();
    md.EnableControls();
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(md.ControlsDisabled());
    md.EnableControls();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(md.ControlsDisabled());
    md.EnableControls();  // unbalanced: ignored
    EXPECT_EQ(told, 1);
    // Changes while enabled are told as they happen.
    md.SetField(v, Value::Float(2));
    EXPECT_EQ(told, 2);
    md.RemoveListener(id);
    md.SetField(v, Value::Float(3));
    EXPECT_EQ(told, 2);
}

// A reader that keeps the number can compare it later to learn that its copy is out of date. It is
// read again before each step, so that each comparison covers one kind of change: append, assign,
// delete.
TEST(MemData, GenerationChangesWithEveryChangeOfRecords) {
    TMemData md;
    int v = md.AddField("V", FieldType::Float);
    md.Open();
    uint64_t g = md.Generation();
    md.Append();
    EXPECT_NE(md.Generation(), g);
    g = md.Generation();
    md.SetField(v, Value::Float(1));
    EXPECT_NE(md.Generation(), g);
    g = md.Generation();
    md.Delete();
    EXPECT_NE(md.Generation(), g);
}

}  // namespace
}  // namespace kv::olap

namespace kv::olap {
namespace {

// The bulk writer of a fill gives the same records as assignment field by field, and tells the listeners.
TEST(RecordWriter, GivesTheSameRecordsAsSetField) {
    // Both sets get the same fields in the same order, because the writer below addresses them by
    // position, 0 for DT up to 5 for U.
    auto define = [](TMemData& md) {
        md.AddField("DT", FieldType::DateTime);
        md.AddField("DD", FieldType::Date);
        md.AddField("S", FieldType::String, 5);
        md.AddField("F", FieldType::Float);
        md.AddField("I", FieldType::Int16);
        md.AddField("U", FieldType::UInt16);
        md.Open();
    };
    // The rows hold edge values: days with a time part, which the Date field drops (44197.75
    // becomes 44197), "abcdefg", which is cut to the "abcde" of the third row, both ends of the
    // 16-bit ranges, and a very large Float.
    struct Row {
        double dt, dd;
        const char* s;
        double f;
        int16_t i;
        uint16_t u;
    } rows[] = {
        {44197.75, 44197.75, "abcdefg", 1.5, -32768, 65535},
        {0, 0, "", -0.25, 32767, 0},
        {45000.5, 45000.999, "abcde", 1e300, 0, 17},
    };
    TMemData bySetField, byWriter;
    define(bySetField);
    define(byWriter);
    for (const Row& r : rows) {
        bySetField.Append();
        bySetField.SetField("DT", Value::DateTime(r.dt));
        bySetField.SetField("DD", Value::DateTime(r.dd));
        bySetField.SetField("S", Value::Text(r.s));
        bySetField.SetField("F", Value::Float(r.f));
        bySetField.SetField("I", Value::Float(r.i));
        bySetField.SetField("U", Value::UInt(r.u));
        bySetField.Post();
    }
    int told = 0;
    byWriter.AddListener([&] { ++told; });
    const uint64_t before = byWriter.Generation();
    {
        // The writer gets a block of its own because its end brings the last of the four
        // notifications; told is checked after the closing brace.
        TMemData::RecordWriter out(byWriter);
        for (const Row& r : rows) {
            out.Append();
            out.SetDouble(0, r.dt);
            out.SetDouble(1, r.dd);
            // The writer takes a ready id, so the text is interned first, in the same data set and
            // the same field. Intern also does the cutting to five characters.
            out.SetTextId(2, byWriter.Intern(2, r.s));
            out.SetDouble(3, r.f);
            out.SetInt16(4, r.i);
            out.SetUInt16(5, r.u);
        }
    }
    EXPECT_EQ(told, 4);  // once per record and once at the end
    EXPECT_GT(byWriter.Generation(), before);
    ASSERT_EQ(byWriter.RecordCount(), bySetField.RecordCount());
    for (size_t rec = 0; rec < std::size(rows); ++rec) {
        for (int f : {0, 1, 3, 4, 5}) EXPECT_EQ(byWriter.Number(f, rec), bySetField.Number(f, rec)) << rec << " " << f;
        EXPECT_EQ(byWriter.TextOf(2, byWriter.TextId(2, rec)), bySetField.TextOf(2, bySetField.TextId(2, rec)));
    }
}

// Whole numbers take a path of their own into the integer fields: the range checks stay as they were.
TEST(IntegerFields, WholeNumbersOutOfRangeAreRefused) {
    // Each limit is tried together with the next whole number beyond it, such as 32767 and 32768.
    // 1e300 fits no integer type, and converting such a double in C++ is undefined, so the range
    // has to be checked before the conversion.
    struct Case {
        FieldType type;
        double value;
        bool accepted;
    } cases[] = {
        {FieldType::Int16, 32767, true},  {FieldType::Int16, -32768, true}, {FieldType::Int16, 32768, false},
        {FieldType::Int16, -32769, false}, {FieldType::UInt16, 0, true},    {FieldType::UInt16, 65535, true},
        {FieldType::UInt16, -1, false},    {FieldType::UInt16, 65536, false}, {FieldType::Int16, 1e300, false},
    };
    for (const Case& c : cases) {
        TMemData md;
        md.AddField("N", c.type);
        md.Open();
        md.Append();
        if (c.accepted) {
            md.SetField("N", Value::Float(c.value));
            EXPECT_EQ(md.Number(0, 0), c.value);
        } else {
            EXPECT_THROW(md.SetField("N", Value::Float(c.value)), RunError) << c.value;
        }
    }
}

}  // namespace
}  // namespace kv::olap

namespace kv::olap {
namespace {

// Emptying in one step leaves the data set as deleting record by record does, the writer's rows included.
TEST(DeleteAll, LeavesTheSameDataSetAsDeletingEachRecord) {
    // DeleteAll empties one and repeated Delete calls empty each; the checks that follow are the
    // same for both. The writer lives inside the loop body, so it has ended before records are
    // removed.
    TMemData one, each;
    for (TMemData* md : {&one, &each}) {
        md->AddField("S", FieldType::String, 5);
        md->AddField("F", FieldType::Float);
        md->Open();
        TMemData::RecordWriter out(*md);
        for (int i = 0; i < 5000; ++i) {  // past the writer's first step of rows
            out.Append();
            out.SetTextId(0, md->Intern(0, std::to_string(i % 7)));
            out.SetDouble(1, i);
        }
    }
    const uint64_t before = one.Generation();
    one.DeleteAll();
    for (size_t left = each.RecordCount(); left > 0; --left) each.Delete();
    EXPECT_GT(one.Generation(), before);
    for (TMemData* md : {&one, &each}) {
        EXPECT_EQ(md->RecordCount(), 0u);
        md->Append();
        EXPECT_EQ(md->Number(1, 0), 0);
        // Id 0 belongs to the empty text, which is what a new record holds.
        EXPECT_EQ(md->TextId(0, 0), 0u);
        EXPECT_EQ(md->TextCount(0), 8u);  // the empty text and the seven numbers stay interned
        EXPECT_EQ(md->RecordCount(), 1u);
    }
    // A data set that was never opened refuses the call; it is not treated as an empty one.
    EXPECT_THROW(TMemData().DeleteAll(), RunError);
}

}  // namespace
}  // namespace kv::olap

namespace kv::olap {
namespace {

// Short and long texts of one field, texts that become short only when cut, and enough short texts to
// make the pool's tables grow: every text keeps one id in first-seen order and reads back as itself.
TEST(TextPool, ShortAndLongTextsKeepTheirIdsInFirstSeenOrder) {
    TMemData md;
    const int f = md.AddField("NN", FieldType::String, 20);
    const int cut = md.AddField("D2", FieldType::String, 4);
    md.Open();
    // "A-1" and "A-1 " differ only in a trailing blank and must stay two texts. The 12-digit text
    // is the beginning of the 13-digit one, so the length has to count in comparisons. "a long
    // document number" has 22 characters and reads back as "a long document numb".
    std::vector<std::string> texts = {"", "A-1", "a long document number", "A-1 ", "123456789012",
                                      "1234567890123"};
    for (int i = 0; i < 3000; ++i) texts.push_back("N" + std::to_string(i * 7919));
    std::vector<uint32_t> ids;
    for (const std::string& t : texts) ids.push_back(md.Intern(f, t));
    for (size_t i = 0; i < texts.size(); ++i) {
        // This second pass runs after the tables have grown, so an id changed by the growth would
        // show here.
        EXPECT_EQ(md.Intern(f, texts[i]), ids[i]) << texts[i];
        EXPECT_EQ(md.TextOf(f, ids[i]), texts[i].substr(0, 20)) << texts[i];
    }
    // distinct texts, distinct ids, handed out in order of first appearance
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]) << texts[i];

    // two texts that are one once cut to the field's four characters
    const uint32_t a = md.Intern(cut, W("Кв1 длинный"));
    const uint32_t b = md.Intern(cut, W("Кв1 "));
    EXPECT_EQ(a, b);
    EXPECT_EQ(U(md.TextOf(cut, a)), "Кв1 ");
}

}  // namespace
}  // namespace kv::olap
