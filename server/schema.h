#pragma once
// The tables of the published data sets on a cluster:
//   dataset       on every shard: the records of every publication, partitioned by company and publication
//   dataset_all   on every shard: a Distributed table over the cluster's shards of dataset
//   publications  on the first server: one line when a publication starts and one when it is whole; the
//                 whole publication of a company with the greatest number is the one in force
// A record of dataset is a record of MD as the fill over the whole history makes it, with the company,
// the publication, the sums of the calculation without VAT, the record's VAT rate and the revenue that
// the totals line counts.

#include <string>
#include <vector>

#include "server/clickhouse.h"

namespace kv::server {

inline constexpr const char* kRowsTable = "dataset";
inline constexpr const char* kAllRowsTable = "dataset_all";
inline constexpr const char* kPublicationsTable = "publications";

// Where a column's values come from.
enum class Source {
    Company,     // the company's name
    Publication, // the publication's number
    Day,         // DD as a Date (01.01.1900, the date of a damaged value, as 0000-00-00)
    Time,        // DT as a DateTime, whole seconds in UTC
    TimeMs,      // DT's milliseconds
    YearStart,   // 1 January of DT's year, as a Date
    Text,        // a String field of MD
    Number,      // a Float field of MD
    Integer,     // an Int16 or UInt16 field of MD
    Net,         // the Float field `field` of MD as the calculation and the fill without VAT give it
    Rate,        // the VAT rate of the record's last movement
    Revenue,     // the revenue that the totals line counts: SR1 of the record's movements of "Прочее"
    RevenueNet,  // the same without VAT, each movement at its rate
};

struct DataSetColumn {
    std::string name;
    std::string type;   // ClickHouse's type
    Source source;
    std::string field;  // the MD field of Text, Number, Integer and Net
};

// Every column of dataset, in the order of its CREATE TABLE and of the rows published.
const std::vector<DataSetColumn>& DataSetColumns();
// The MD fields whose sums differ without VAT: SS1, SS2, SR1 (the fill), SR2, SR3 and OSS (the calculation).
const std::vector<std::string>& NetFields();
// The name of the Net column of an MD field ("SR1n").
std::string NetColumn(const std::string& field);
// The column list of an INSERT: every column, in order, separated by commas.
std::string ColumnList();

// A table's name qualified by the database: "kalvera.dataset".
std::string Table(const Connection& connection, const char* table);

// Creates what is missing on every server: the database, dataset and dataset_all, and on the first
// server the publications table. Checks first that the cluster the servers define has one shard per
// address given. Throws ServerError.
void CreateTables(ClickHouse& ch);

}  // namespace kv::server
