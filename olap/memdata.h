#pragma once
// The memory data set MD: typed fields stored by column, text fields interned per field, the hidden
// record number "RecId". The pivot engine reads the columns directly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::olap {

enum class FieldType { DateTime, Date, String, Float, Int16, UInt16 };

struct FieldDef {
    std::string name;  // ASCII field code ("SR1", "KG1")
    FieldType type;
    int size = 0;      // String: the most characters kept; longer texts are cut
};

// A value assigned to a field; the field converts it to its own type.
struct Value {
    enum class Kind { Text, Float, DateTime, UInt } kind;
    std::string_view text;
    double number = 0;
    static Value Text(std::string_view t) { return {Kind::Text, t, 0}; }
    static Value Float(double v) { return {Kind::Float, {}, v}; }
    static Value DateTime(double v) { return {Kind::DateTime, {}, v}; }
    static Value UInt(unsigned v) { return {Kind::UInt, {}, static_cast<double>(v)}; }
};

class TMemData {
public:
    TMemData();
    ~TMemData();
    TMemData(const TMemData&) = delete;
    TMemData& operator=(const TMemData&) = delete;

    // Design time: declares a field; returns its index.
    int AddField(std::string name, FieldType type, int size = 0);
    int FieldCount() const;
    const FieldDef& Field(int index) const;
    // Index of a field by name; -1 when there is none. "RecId" is not a declared field.
    int FieldIndex(std::string_view name) const;

    void DisableControls();
    // Ends DisableControls; at the outermost level the listeners are told to rebuild.
    void EnableControls();
    bool ControlsDisabled() const;
    void Open();
    bool Active() const;

    size_t RecordCount() const;
    // Deletes the current record (after Open and after Append the current record is the last one).
    void Delete();
    // Deletes every record, as Delete on each of them would, in one step.
    void DeleteAll();
    // A new empty record at the end becomes current.
    void Append();
    // Assignment to a field of the current record, by name or by index.
    void SetField(std::string_view name, const Value& value);
    void SetField(int index, const Value& value);
    // Interns a text of a String field (cut to the field's size) and returns its id; SetTextId then
    // assigns it, so a caller that maps its own codes to ids interns each text once.
    uint32_t Intern(int index, std::string_view text);
    void SetTextId(int index, uint32_t id);
    // Starts loading what interning this text of a String field will look at, ahead of the Intern call.
    void PrefetchText(int index, std::string_view text) const;
    // Stores the current record.
    void Post();

    // Column access for the pivot engine and the exports (record r of field f).
    double Number(int field, size_t record) const;        // DateTime, Date, Float, Int16, UInt16
    uint32_t TextId(int field, size_t record) const;      // String
    const std::string& TextOf(int field, uint32_t id) const;  // Windows-1251
    uint32_t TextCount(int field) const;                  // distinct texts of a String field
    uint32_t RecId(size_t record) const;                  // 1-based record number

    // Raw columns for hot loops; nullptr when the field is of another type or width.
    const double* Doubles(int field) const;      // DateTime, Date, Float
    const int16_t* Int16s(int field) const;      // Int16
    const uint16_t* UInt16s(int field) const;    // UInt16
    const uint16_t* TextIds16(int field) const;  // String while its pool holds at most 65,536 texts
    const uint32_t* TextIds32(int field) const;  // String once its pool has grown beyond that
    // Changes whenever records are added, changed or deleted, so readers can tell their caches are stale.
    uint64_t Generation() const;
    // Bytes held by the columns and the text pools.
    size_t MemoryUsed() const;

    // Called after the outermost EnableControls (and after changes made while controls are enabled).
    using Listener = std::function<void()>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

    class RecordWriter;
    class BulkWriter;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Appends records for a fill that resolved its field indices and text ids beforehand: values are set by
// index with no check of name, type or range, so each setter must suit its field. The data set tells
// its listeners once per record and once more when the writer ends.
class TMemData::RecordWriter {
public:
    explicit RecordWriter(TMemData& md);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void Reserve(size_t records);             // room for this many records in all, so the columns grow once
    void Append();                            // a new empty record at the end becomes current
    void SetDouble(int field, double value);  // DateTime and Float as given; Date keeps the day only
    void SetInt16(int field, int16_t value);
    void SetUInt16(int field, uint16_t value);
    void SetTextId(int field, uint32_t id);   // an id that Intern returned for this field
    // Several fields at once: fields[i] gets values[i] (ids[i]), as the single setters would set them.
    void SetDoubles(const int* fields, const double* values, size_t n);
    void SetTextIds(const int* fields, const uint32_t* ids, size_t n);

private:
    TMemData& md_;
};

// Appends records for a fill on several threads: Append makes them all at once, with no values yet, and
// every thread then writes whole records of its own straight into the columns, each of which it must set.
// A text field is interned by one thread at a time; different fields may be interned at once. The data
// set tells its listeners once, when a committed writer ends; one that ends uncommitted takes its records
// away again.
class TMemData::BulkWriter {
public:
    explicit BulkWriter(TMemData& md);
    ~BulkWriter();
    BulkWriter(const BulkWriter&) = delete;
    BulkWriter& operator=(const BulkWriter&) = delete;

    // Appends `records` records without values; returns the index of the first.
    size_t Append(size_t records);
    // The records are whole.
    void Commit();

    // Raw columns of the records, for writing; nullptr when the field is of another type or width.
    double* Doubles(int field);      // DateTime, Date (the day only), Float
    int16_t* Int16s(int field);      // Int16
    uint16_t* UInt16s(int field);    // UInt16
    uint16_t* TextIds16(int field);  // String while its ids are 16 bits wide
    uint32_t* TextIds32(int field);  // String once they are 32 bits wide
    // Makes a String field's ids 32 bits wide, as they become when it holds more than 65,536 texts.
    void Widen(int field);

    uint32_t TextCount(int field) const;
    // Interns a text of a String field (cut to the field's size), as TMemData::Intern does.
    uint32_t Intern(int field, std::string_view text);
    // The id of a text the field holds (cut to its size), -1 when it holds none; safe on several
    // threads at once while no thread interns into that field.
    int64_t Find(int field, std::string_view text) const;
    // Appends `count` texts that the field does not hold and that differ from each other (cut to its
    // size), text(0) first, copied on the threads; returns the id of the first.
    uint32_t AddTexts(int field, size_t count, const std::function<std::string_view(size_t index)>& text);

private:
    TMemData& md_;
    size_t before_;
    bool committed_ = false;
};

}  // namespace kv::olap
